// The simulated PC's ANSI code page, Windows-1252 (Western European), as
// WideCharToMultiByte / MultiByteToWideChar with CP_ACP use it.
#pragma once

#include <string>

namespace os::sim {

// Characters the code page cannot represent become '?'.
std::string WideToCp1252(const std::wstring& text);
std::wstring Cp1252ToWide(const std::string& text);

}  // namespace os::sim
