/*
 * Converts between wide strings and the byte forms the simulated machine keeps: UTF-16LE for
 * Windows text, hex and base64 for scenario and state files, and UTF-8 host paths. It also folds
 * letter case and matches FindFirstFileW wildcards. The functions keep no state. Fold, EqualNoCase
 * and WildcardMatch all compare through FoldChar, so they agree on which names are equal.
 */
#include "os/sim/sim_text.h"

#include <cctype>

#include "base/utf8.h"

namespace os::sim::text {

namespace {

// Appends one code point as UTF-16LE units.
void PutUtf16(std::vector<uint8_t>& out, uint32_t cp) {
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  // Code points above the BMP become a surrogate pair, e.g. U+1F600: 0xF600 splits into
  // 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00. Anything else is written as its low 16 bits.
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp & 0xFFFF);
  }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::vector<uint8_t> ToUtf16le(const std::wstring& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  // NextWideCodePoint advances i itself, one or two wchar_t at a time, so the loop has no
  // increment.
  for (size_t i = 0; i < text.size();) PutUtf16(out, utf8::NextWideCodePoint(text, i));
  return out;
}

std::wstring FromUtf16le(const uint8_t* data, size_t size) {
  std::wstring out;
  size_t units = size / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = data[2 * i] | (data[2 * i + 1] << 8);
    // A high surrogate followed by a low one joins into one code point. A lone or last high
    // surrogate falls through and is kept as its raw unit.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      uint32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        utf8::AppendWide(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

wchar_t FoldChar(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 32);
  // Latin-1 lower-case letters (except the division sign and y-diaeresis).
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 32);
  return c;
}

std::wstring Fold(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) c = FoldChar(c);
  return out;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& name) {
  // The special case is needed because the general loop would demand a literal dot in the name.
  if (pattern == L"*.*") return true;
  // Iterative match with back-tracking to the last '*'.
  size_t p = 0, n = 0, starP = std::wstring::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring::npos) {
      // On a mismatch after a '*', the star swallows one more name character and matching resumes
      // just past it. For example, "a*c" against "abbc" retries at n=2, then n=3, then matches
      // 'c'.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

std::string ToHex(const std::vector<uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<std::vector<uint8_t>> FromHex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    // Blanks may fall even between the two digits of one byte, since only digits advance `high`.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // An odd number of digits leaves half a byte and is rejected.
  if (high >= 0) return std::nullopt;
  return out;
}

std::string ToBase64(const std::vector<uint8_t>& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = data[i] << 16;
    if (i + 1 < data.size()) v |= data[i + 1] << 8;
    if (i + 2 < data.size()) v |= data[i + 2];
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    // A short last group pads with '=': one byte gives two characters plus "==", two bytes give
    // three plus "=".
    out.push_back(i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kBase64[v & 63] : '=');
  }
  return out;
}

std::optional<std::vector<uint8_t>> FromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int d = Base64Digit(c);
    // Any digit after an '=' fails. Bits left over at the end (fewer than 8) are dropped without
    // error.
    if (d < 0 || padding) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::filesystem::path HostPathFromUtf8(const std::string& text) {
  // Building from std::u8string makes the bytes read as UTF-8 whatever the host's narrow encoding
  // is.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string HostPathToUtf8(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace os::sim::text
