// Windows path rules of the simulated PC: both separators, drive letters,
// relative paths against the current folder, "." and ".." pieces, and the
// dot that Windows drops at the end of a folder name ("C:\\TLXTool.\\x"
// names C:\\TLXTool\\x).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace os::sim::winpath {

struct Path {
  wchar_t drive = L'C';             // upper case
  std::vector<std::wstring> parts;  // pieces below the drive's root, in the case given

  bool IsRoot() const { return parts.empty(); }
  // "C:\\a\\b"; the root is "C:\\".
  std::wstring Text() const;
  Path Parent() const;
  std::wstring Name() const { return parts.empty() ? std::wstring() : parts.back(); }
};

// Resolves `path` against `currentDir` (an absolute "C:\\..." text). Answers
// nullopt with *error = 3 (path not found) for paths the machine has no drive
// for (UNC, device names, empty text) and 123 (invalid name) for pieces with
// characters Windows refuses in names.
std::optional<Path> Resolve(const std::wstring& path, const std::wstring& currentDir, uint32_t* error);

// Characters Windows refuses in a file name (wildcards included).
bool HasInvalidNameChars(const std::wstring& piece);

}  // namespace os::sim::winpath
