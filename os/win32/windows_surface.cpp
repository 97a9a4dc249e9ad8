// The backend's construction and the process facts the entry point needs.
#include "os/win32/windows_surface.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

void UseBinaryStandardStreams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::shared_ptr<Surface> MakeWindowsSurface() { return std::make_shared<WindowsSurface>(); }

std::wstring CommandTail() { return CommandTailOf(::GetCommandLineW()); }

std::wstring CommandTailOf(const std::wstring& commandLine) {
  // The C runtime's rule for WinMain's command line: the program name ends at
  // the closing quote when it starts with one, else at the first blank; the
  // blanks (and control characters) after it are skipped.
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    while (at < commandLine.size() && commandLine[at] > L' ') ++at;
  }
  while (at < commandLine.size() && commandLine[at] <= L' ') ++at;
  return commandLine.substr(at);
}

std::optional<std::wstring> EnvironmentValue(const std::wstring& name) {
  DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed between the two calls
  value.resize(length);
  return value;
}

}  // namespace os::win32
