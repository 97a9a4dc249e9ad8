// printf-style formatting with the Windows convention for wide formats: in a
// wide format "%s" takes a wide string and "%S" a narrow one. glibc (and
// mingw with C99 stdio) read them the other way round, so the format is
// translated to the C99 reading ("%ls" / "%s") before it is used; the same
// call prints the same text on Linux and on Windows.
//
// std::wstring and std::string arguments may be passed directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace wtext {

// Translates a wide format into C99 conversions. Writes at most `capacity`
// characters including the terminator; answers false when it had to cut.
bool TranslateWideFormat(const wchar_t* format, wchar_t* out, size_t capacity);

// vswprintf into out[capacity] with the translated format; always terminates
// the text, cutting it when it does not fit. Answers the length written.
size_t FormatInto(wchar_t* out, size_t capacity, const wchar_t* format, ...);

namespace detail {
inline const wchar_t* Arg(const std::wstring& s) { return s.c_str(); }
inline const char* Arg(const std::string& s) { return s.c_str(); }
template <typename T>
T Arg(T value) requires std::is_scalar_v<T> {
  return value;
}
}  // namespace detail

// Formats into a new string (any length).
std::wstring WFormatV(const wchar_t* format, ...);
template <typename... Args>
std::wstring WFormat(const wchar_t* format, const Args&... args) {
  return WFormatV(format, detail::Arg(args)...);
}

// Narrow formats (console lines, files): "%s" narrow and "%S" wide on both
// platforms already, so no translation is needed.
std::string AFormatV(const char* format, ...);
template <typename... Args>
std::string AFormat(const char* format, const Args&... args) {
  return AFormatV(format, detail::Arg(args)...);
}

// ASCII-only case changes, as the tool's texts need (CString::MakeUpper on
// the ASCII letters the tool compares).
std::wstring Upper(std::wstring text);
std::wstring Lower(std::wstring text);
std::wstring Trim(const std::wstring& text);
// Replaces every occurrence of `what` by `with` (CString::Replace).
std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with);
// _wtoi: optional blanks and sign, then decimal digits (0 when none),
// saturating at the 32-bit limits.
int32_t Wtoi(const std::wstring& text);
// Text of 8-bit characters, each widened (Latin-1) / narrowed (low byte).
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace wtext
