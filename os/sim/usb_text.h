// Small text codecs the USB world uses for its scenario and saved state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace os::sim::usbtext {

// "0a1B2c" or "0a 1b 2c" -> bytes; nullopt on an odd digit count or a non-hex character.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text);
std::string ToHex(const std::vector<uint8_t>& bytes);
std::string Base64(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> FromBase64(const std::string& text);
// A number given as a JSON number or as text ("0x5820", "5820" read as hex
// when `hexText`, "17").
std::optional<uint32_t> Number(const nlohmann::json& value, bool hexText);
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
std::wstring Upper(std::wstring text);
std::wstring Lower(std::wstring text);

}  // namespace os::sim::usbtext
