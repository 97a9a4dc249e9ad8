/*
 * Reads the JSON state a simulated run saved and answers questions about it: files by Windows
 * path, registry values by key and name, and the USB chips' images, versions and reset counts.
 * Paths, keys and value names are compared after lower-casing, so they match without regard to
 * ASCII case. File contents and chip images are read as base64, and registry data as hex.
 */
#include "tests/support/saved_state.h"

#include <algorithm>
#include <fstream>

namespace testsupport {

namespace {

std::string Folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Two hex digits make one byte, so "1a2b" gives 0x1A 0x2B; an odd last digit is dropped, and a
  // pair not starting with a hex digit makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

std::vector<uint8_t> FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    size_t digit = kDigits.find(c);
    if (digit == std::string::npos) continue;  // padding and line breaks
    // Each digit adds six bits, and once eight are waiting the top eight form a byte. For "TWE=",
    // the digits T, W and E are 19, 22 and 4. After T and W, 12 bits give 0x4D with 4 left over,
    // then E brings 10 bits and gives 0x61. Older bits shift out of the 32-bit word without harm.
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

SavedState::SavedState(const std::filesystem::path& file) {
  std::ifstream in(file);
  // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object, so a
  // missing or broken file leaves an empty state.
  if (in) state_ = nlohmann::json::parse(in, nullptr, false);
  if (!state_.is_object()) state_ = nlohmann::json::object();
}

std::optional<std::vector<uint8_t>> SavedState::File(const std::string& windowsPath) const {
  for (const auto& item : state_.value("files", nlohmann::json::array())) {
    // Directory entries with the path are skipped, and the first matching file wins.
    if (Folded(item.value("path", "")) != Folded(windowsPath) || item.value("directory", false)) continue;
    return FromBase64(item.value("base64", ""));
  }
  return std::nullopt;
}

bool SavedState::Exists(const std::string& windowsPath) const {
  for (const auto& item : state_.value("files", nlohmann::json::array()))
    if (Folded(item.value("path", "")) == Folded(windowsPath)) return true;
  return false;
}

const nlohmann::json* SavedState::RegistryValue(const std::string& key, const std::string& value) const {
  auto registry = state_.find("registry");
  if (registry == state_.end()) return nullptr;
  for (const auto& [name, values] : registry->items()) {
    if (Folded(name) != Folded(key)) continue;
    for (const auto& [valueName, data] : values.items())
      if (Folded(valueName) == Folded(value)) return &data;
  }
  return nullptr;
}

std::optional<uint32_t> SavedState::Dword(const std::string& key, const std::string& value) const {
  const nlohmann::json* data = RegistryValue(key, value);
  if (!data) return std::nullopt;
  auto bytes = FromHex(data->value("hex", ""));
  if (bytes.size() < 4) return std::nullopt;
  // Only the first four bytes are used, little-endian: hex "78563412" gives 0x12345678. The top
  // byte is cast first so its shift is done unsigned.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::vector<std::string> SavedState::MultiSz(const std::string& key, const std::string& value) const {
  std::vector<std::string> strings;
  const nlohmann::json* data = RegistryValue(key, value);
  if (!data) return strings;
  auto bytes = FromHex(data->value("hex", ""));
  std::string current;
  // Each character takes two bytes and only the first of each pair is kept. A NUL ends a string,
  // empty strings are dropped, and text after the last NUL is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char c = static_cast<char>(bytes[i]);  // the tests' texts are ASCII
    if (c == 0) {
      if (!current.empty()) strings.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return strings;
}

std::vector<uint8_t> SavedState::Image(const std::string& hub, int image) const {
  // at() throws when the usb section, the chip, its images or that index is missing.
  return FromBase64(state_.at("usb").at("chips").at(hub).at("images").at(image).get<std::string>());
}

std::string SavedState::RunningVersion(const std::string& hub) const {
  return Folded(state_.at("usb").at("chips").at(hub).value("runningVersion", ""));
}

uint32_t SavedState::ResetCount(const std::string& hub) const {
  // A chip without resetCount gives 0.
  return state_.at("usb").at("chips").at(hub).value("resetCount", 0u);
}

std::vector<std::string> SavedState::RefusedRequests() const {
  auto usb = state_.find("usb");
  if (usb == state_.end()) return {};
  return usb->value("refusedRequests", std::vector<std::string>());
}

}  // namespace testsupport
