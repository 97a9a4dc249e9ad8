// The backend's construction and the process facts the entry point needs.
#include "os/win32/windows_surface.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwctype>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

void UseBinaryStandardStreams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::shared_ptr<Surface> MakeWindowsSurface() { return std::make_shared<WindowsSurface>(); }

bool HasAdministratorRights() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
    return false;
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

void ShowStartFailure(const std::wstring& text) {
  ::MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool ReleaseOwnConsoleUnlessAsked(const std::wstring& commandTail) {
  DWORD processes[2] = {};
  if (::GetConsoleProcessList(processes, 2) != 1) return false;  // none, or shared with its starter
  std::wstring upper = commandTail;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  if (upper.find(L"/DOS") != std::wstring::npos) return false;
  return ::FreeConsole() != FALSE;
}

void SetMessageBoxOwner(Surface& surface, void* window) {
  if (auto* windows = dynamic_cast<WindowsSurface*>(&surface)) windows->SetMessageBoxOwner(static_cast<HWND>(window));
}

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
