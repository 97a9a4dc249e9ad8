// The filter driver's command table as the simulated driver enforces it: for
// each command, the fields it names may take their values, every field it
// leaves unnamed must be 0, and the input and output lengths are exact. A
// request outside the table is refused as a stalled device refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/sim/usb_faults.h"

namespace os::sim {

struct CommandBlock;

// What is wrong with the request; nullopt when the table allows it.
std::optional<std::string> CommandTableViolation(RequestKind kind, const CommandBlock& block, size_t inSize,
                                                 size_t outSize);

}  // namespace os::sim
