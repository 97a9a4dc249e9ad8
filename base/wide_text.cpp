/*
 * Holds the formatting helpers and the small string tools declared with them. Every wide formatter
 * first passes its format through TranslateWideFormat, which rewrites the Windows reading of %s,
 * %S, %c, %C, %ws and %hs into the C99 reading, and then hands it to vswprintf. The narrow
 * formatter uses its format unchanged. The case changes act only on ASCII letters, and Wtoi
 * saturates instead of overflowing.
 */
#include "base/wide_text.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace wtext {

bool TranslateWideFormat(const wchar_t* format, wchar_t* out, size_t capacity) {
  if (capacity == 0) return false;
  size_t n = 0;
  auto put = [&](wchar_t c) {
    // One slot is always kept for the terminator, so the output is terminated even when it is cut.
    if (n + 1 >= capacity) return false;
    out[n++] = c;
    return true;
  };
  bool whole = true;
  for (const wchar_t* p = format; *p && whole; ++p) {
    if (*p != L'%') {
      whole = put(*p);
      continue;
    }
    // Both "%%" and an unknown conversion fall through to the final else branch, which copies
    // their letter unchanged.
    whole = put(*p++);
    if (!*p) break;
    // flags, width, precision
    while (*p && std::wcschr(L"-+ #0123456789.*", *p)) {
      if (!(whole = put(*p++))) break;
    }
    if (!whole || !*p) break;
    // Microsoft's "%ws"/"%wc" are always wide and "%hs"/"%hc" always narrow.
    if ((*p == L'w' || *p == L'h') && (p[1] == L's' || p[1] == L'c')) {
      // After this, p points at the s or c. The for loop's ++p then steps past it, so "%ws"
      // becomes "%ls" and "%hs" becomes "%s".
      bool wide = *p++ == L'w';
      if (wide) whole = put(L'l');
      whole = whole && put(*p);
      continue;
    }
    bool hasLength = false;
    while (*p && std::wcschr(L"hlLqjzt", *p)) {
      hasLength = true;
      if (!(whole = put(*p++))) break;
    }
    if (!whole || !*p) break;
    // An explicit length such as "%ls" or "%hs" is already read the same way on every platform, so
    // it is kept as it is.
    if (*p == L's' && !hasLength) {
      whole = put(L'l') && put(L's');  // wide string
    } else if (*p == L'S' && !hasLength) {
      whole = put(L's');  // narrow string
    } else if (*p == L'c' && !hasLength) {
      whole = put(L'l') && put(L'c');
    } else if (*p == L'C' && !hasLength) {
      whole = put(L'c');
    } else {
      whole = put(*p);
    }
  }
  out[n] = 0;
  return whole;
}

namespace {
size_t FormatIntoV(wchar_t* out, size_t capacity, const wchar_t* format, va_list args) {
  if (capacity == 0) return 0;
  wchar_t translated[1024];
  // If the translated format would be cut, nothing is printed and the result is an empty string of
  // length 0.
  if (!TranslateWideFormat(format, translated, std::size(translated))) {
    out[0] = 0;
    return 0;
  }
  int written = std::vswprintf(out, capacity, translated, args);
  out[capacity - 1] = 0;  // cut safely when the text did not fit
  // When vswprintf reports failure, the length is counted from what the buffer holds after the
  // terminator above.
  if (written < 0) return std::wcslen(out);
  return static_cast<size_t>(written);
}
}  // namespace

size_t FormatInto(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatIntoV(out, capacity, format, args);
  va_end(args);
  return n;
}

std::wstring WFormatV(const wchar_t* format, ...) {
  // Translation at most doubles each character ("%s" becomes "%ls"), so this buffer is always
  // large enough and the result need not be checked.
  std::vector<wchar_t> translated(std::wcslen(format) * 2 + 16);
  TranslateWideFormat(format, translated.data(), translated.size());
  // The capacity grows as 512, 2048, 8192 and so on, up to 2^23. vswprintf fails rather than
  // truncating, so a text that fits none of these sizes comes back empty.
  for (size_t capacity = 512; capacity <= (1u << 24); capacity *= 4) {
    std::vector<wchar_t> buffer(capacity);
    va_list args;
    va_start(args, format);
    int written = std::vswprintf(buffer.data(), capacity, translated.data(), args);
    va_end(args);
    if (written >= 0 && static_cast<size_t>(written) < capacity) return std::wstring(buffer.data(), written);
  }
  return {};
}

std::string AFormatV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The size is measured on a copy, because a va_list consumed by one vsnprintf cannot be used
  // again. Space is reserved for the terminator and then trimmed off.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (size > 0) {
    result.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return result;
}

std::wstring Upper(std::wstring text) {
  for (auto& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

std::wstring Lower(std::wstring text) {
  for (auto& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

std::wstring Trim(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  // This branch also covers an empty text.
  if (first == std::wstring::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with) {
  // An empty pattern would match at every position and the loop would never advance, so the text
  // is returned unchanged.
  if (what.empty()) return text;
  size_t at = text.find(what);
  if (at == std::wstring::npos) return text;
  // One pass into a new text: replacing in place would cost a copy of the
  // tail per occurrence, far too slow for long texts full of matches.
  std::wstring result;
  result.reserve(text.size());
  size_t from = 0;
  for (; at != std::wstring::npos; at = text.find(what, from)) {
    result.append(text, from, at - from);
    result.append(with);
    // Scanning resumes after the match, so matches never overlap and the replacement is never
    // searched again: replacing "aa" in "aaa" gives one replacement.
    from = at + what.size();
  }
  result.append(text, from, std::wstring::npos);
  return result;
}

int32_t Wtoi(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // The clamp stops the int64 from overflowing on long digit runs, while still letting
    // "-2147483648" reach INT32_MIN. A positive value at the clamp is brought back to INT32_MAX
    // below.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;  // keeps -2147483648 reachable
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  // Only the low byte is kept, so for example 0x20AC becomes 0xAC.
  for (wchar_t c : text) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

}  // namespace wtext
