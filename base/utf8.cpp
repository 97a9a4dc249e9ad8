/*
 * Converts between the tool's wide text and UTF-8 one code point at a time. Encode reads each code
 * point from the wide text with NextWideCodePoint, joining surrogate pairs, and writes it with
 * Append. Decode does the reverse: it counts the continuation bytes a lead byte announces, checks
 * that they are all present and well formed, builds the code point, and writes it with AppendWide.
 * Any byte that fails these checks becomes one U+FFFD, and decoding resumes at the next byte.
 */
#include "base/utf8.h"

#include <cstdint>
#include <type_traits>

namespace utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// Continuation bytes after a lead byte, or -1 for a byte that cannot lead.
int ContinuationBytes(uint8_t lead) {
  if (lead < 0x80) return 0;
  // 110xxxxx leads two bytes, 1110xxxx three and 11110xxx four. A continuation byte (10xxxxxx) and
  // 0xF8 and above match none of these tests and return -1.
  if ((lead >> 5) == 0x6) return 1;
  if ((lead >> 4) == 0xE) return 2;
  if ((lead >> 3) == 0x1E) return 3;
  return -1;
}

}  // namespace

void AppendWide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // For example, U+1F600 leaves 0xF600 after the subtraction, which gives the pair 0xD83D,
      // 0xDE00.
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(cp));
}

char32_t NextWideCodePoint(const std::wstring& text, size_t& i) {
  // The unit is read as unsigned first, so that a signed 32-bit wchar_t is never sign-extended
  // into a huge code point.
  auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i++]));
  if constexpr (sizeof(wchar_t) == 2) {
    // A high surrogate at the end of the text, or one not followed by a low surrogate, is returned
    // as it stands.
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
      auto low = static_cast<char32_t>(static_cast<uint16_t>(text[i]));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  return c;
}

void Append(std::string& out, char32_t cp) {
  if (cp > kLastCodePoint) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Encode(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) Append(out, NextWideCodePoint(text, i));
  return out;
}

std::wstring Decode(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<uint8_t>(text[i]);
    int extra = ContinuationBytes(lead);
    // The sequence's last byte sits at i + extra, so that index must lie inside the text.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      AppendWide(out, kReplacement);  // a byte that cannot lead, or a cut sequence
      ++i;
      continue;
    }
    // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes. For example, C3 A9
    // gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
    bool whole = true;
    for (int k = 1; k <= extra && whole; ++k) {
      auto next = static_cast<uint8_t>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!whole) {
      AppendWide(out, kReplacement);
      ++i;
      continue;
    }
    AppendWide(out, cp > kLastCodePoint ? kReplacement : cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace utf8
