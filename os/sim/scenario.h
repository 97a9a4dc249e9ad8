// Reading the parts of a scenario file (the format is described in
// os/sim/SCENARIO.md).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "os/os.h"

namespace os::sim {

// "1.0.7.0" -> {1, 0, 7, 0}; nullopt unless four numbers of 16 bits.
std::optional<std::array<uint16_t, 4>> ParseVersionText(const std::string& text);

// The bytes an entry of "files" or "resources" describes: "text" (UTF-8),
// "hex", "base64", "version" (a PE file with that version resource; "pe32":
// true for a 32-bit image) or "host" (a file of the host). No content: empty.
Bytes ContentOf(const nlohmann::json& entry);

// A scenario file's sections over the built-in machine's: each section the
// file gives replaces the built-in one whole, the sections it leaves out stay.
nlohmann::json WithBuiltInSections(nlohmann::json builtIn, const nlohmann::json& given);

// Makes relative "host" paths of "files" and "resources" entries relative to
// `base` (the scenario file's folder).
void ResolveHostPaths(nlohmann::json& scenario, const std::filesystem::path& base);

}  // namespace os::sim
