/*
 * Converts between the USB world's text forms and bytes or numbers. Hex and Base64 images go
 * through the machine's text codecs with extra checks on spacing and padding, and JSON values
 * become 32-bit numbers. UTF-8 is widened to UTF-16 units, while Narrow keeps only the low byte of
 * each unit. The functions share no state and can be called in any order.
 */
#include "os/sim/usb_text.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "os/sim/sim_text.h"

namespace os::sim::usbtext {

using text::HexDigit;

// Blanks, tabs and line feeds may stand between the digits, nothing else.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& digits) {
  // Carriage returns, vertical tabs and form feeds are refused here, before the machine's decoder
  // sees the digits.
  if (digits.find_first_of("\r\v\f") != std::string::npos) return std::nullopt;
  return text::FromHex(digits);
}

// The machine's own codecs; the USB world keeps its names for them.
std::string ToHex(const std::vector<uint8_t>& bytes) { return text::ToHex(bytes); }

std::string Base64(const std::vector<uint8_t>& bytes) { return text::ToBase64(bytes); }

// A saved image ends at its first '=' and holds no blanks; the machine's
// decoder reads the rest.
std::optional<std::vector<uint8_t>> FromBase64(const std::string& encoded) {
  // Everything from the first '=' on is cut, so padding and anything after it are ignored; with no
  // '=' at all, find gives npos and substr keeps the whole text.
  std::string data = encoded.substr(0, encoded.find('='));
  if (std::any_of(data.begin(), data.end(), [](unsigned char c) { return std::isspace(c); })) return std::nullopt;
  return text::FromBase64(data);
}

std::optional<uint32_t> Number(const nlohmann::json& value, bool hexText) {
  // Only JSON integers in 0..0xFFFFFFFF are taken; floating values, booleans and other types fall
  // through to the string check and give nullopt.
  if (value.is_number_unsigned() || value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v < 0 || v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<uint32_t>(v);
  }
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  bool hex = hexText;
  // A "0x" prefix forces hex whatever hexText says; the text "0x" alone, being only two
  // characters, is not stripped.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = text.substr(2);
    hex = true;
  }
  // Eight digits keep a hex value within 32 bits; decimal text is held to eight digits too, so
  // "123456789" is refused.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    // A digit above 9 is allowed only in hex: "5820" with hexText gives 0x5820 = 22560, and
    // without it gives 5820.
    if (d < 0 || (!hex && d > 9)) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  return v;
}

std::wstring Widen(const std::string& text) {
  // UTF-8 (as JSON carries text) to UTF-16 units; a malformed byte stands for itself.
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    // The lead byte sets the count of continuation bytes: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives
    // 3; bytes below 0xC0, stray continuation bytes included, stand alone.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    // A sequence that runs past the end of the text, or that has a byte not of the form 10xxxxxx,
    // falls back to its lead byte as one unit.
    bool ok = i + extra < text.size() || extra == 0;
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<uint8_t>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      cp = b;
      extra = 0;
    }
    // Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Only the low byte of each unit is kept, so characters above U+00FF do not survive a Widen and
  // Narrow round trip.
  for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// Only the ASCII letters change case; every other character stays as it is.
std::wstring Upper(std::wstring text) {
  for (auto& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return text;
}

std::wstring Lower(std::wstring text) {
  for (auto& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return text;
}

}  // namespace os::sim::usbtext
