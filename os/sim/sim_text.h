// Text helpers of the simulated PC: UTF-16LE as Windows stores it, UTF-8 for
// host file names and JSON, letter-case folding for Windows' case-insensitive
// names, and the wildcard match of FindFirstFileW.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace os::sim::text {

// UTF-16LE code units of a wide text (surrogate pairs where wchar_t is 32-bit).
std::vector<uint8_t> ToUtf16le(const std::wstring& text);
// Decodes UTF-16LE bytes up to the end (an odd last byte is ignored).
std::wstring FromUtf16le(const uint8_t* data, size_t size);

inline std::string ToUtf8(const std::wstring& text) { return utf8::Encode(text); }
inline std::wstring FromUtf8(const std::string& text) { return utf8::Decode(text); }

// Folds letter case the way name comparisons of the machine need it (ASCII
// and Latin-1 letters), so two names equal ignoring case fold to one key.
wchar_t FoldChar(wchar_t c);
std::wstring Fold(const std::wstring& text);
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

// FindFirstFileW-style match of a name against a pattern with '*' and '?',
// ignoring case. "*.*" matches every name, with or without a dot.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name);

// Hexadecimal and base64 texts of byte strings (scenario and state files).
// The digit values answer -1 for a character that is no digit.
int HexDigit(char c);  // either letter case
int Base64Digit(char c);
std::string ToHex(const std::vector<uint8_t>& data);
// Accepts upper or lower case and ignores blanks; nullopt when malformed.
std::optional<std::vector<uint8_t>> FromHex(const std::string& text);
std::string ToBase64(const std::vector<uint8_t>& data);
std::optional<std::vector<uint8_t>> FromBase64(const std::string& text);

// Host paths from and to UTF-8 text, the same on every host system.
std::filesystem::path HostPathFromUtf8(const std::string& text);
std::string HostPathToUtf8(const std::filesystem::path& path);

}  // namespace os::sim::text
