// The fixed file version of a Windows program or driver file: read from the
// RT_VERSION resource of a PE file (PE32 and PE32+), and a writer of minimal
// PE files carrying such a resource (the simulated PC's driver and program
// files). The reader checks every offset against the file's size, so a
// truncated or corrupted file yields "no version", never a read outside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace os::sim {

// Most significant part first, e.g. {1, 0, 7, 0}.
using FileVersionParts = std::array<uint16_t, 4>;

std::optional<FileVersionParts> ReadPeFileVersion(std::span<const uint8_t> file);

// A minimal valid PE image (PE32+ when `pe64`, else PE32) whose only section
// holds a version resource with the given file and product version.
std::vector<uint8_t> MakePeWithVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision,
                                       bool pe64 = true);

}  // namespace os::sim
