// UTF-8, the one conversion between the wide text of the tool and the UTF-8
// of a Linux command line, a terminal and the simulated PC's files. A
// malformed or cut sequence reads as U+FFFD for its first byte; where wchar_t
// is 16-bit, code points above U+FFFF are surrogate pairs.
#pragma once

#include <cstddef>
#include <string>

namespace utf8 {

std::string Encode(const std::wstring& text);
std::wstring Decode(const std::string& text);
// Appends one code point (U+FFFD for one beyond U+10FFFF).
void Append(std::string& out, char32_t codePoint);

// Wide text as code points, whatever the width of wchar_t: appends one code
// point (a surrogate pair where wchar_t is 16-bit), and reads the code point
// at text[i], joining a surrogate pair, and advances i past it.
void AppendWide(std::wstring& out, char32_t codePoint);
char32_t NextWideCodePoint(const std::wstring& text, size_t& i);

}  // namespace utf8
