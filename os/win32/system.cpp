// System services of the real Windows backend: version, WOW64, code page,
// restart and process end.
#include <cstdio>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
HMODULE Kernel32() { return ::GetModuleHandleW(L"kernel32"); }

template <typename Function>
Function KernelFunction(const char* name) {
  HMODULE kernel = Kernel32();
  return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name))) : nullptr;
}

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Redirection is a per-thread switch: each thread keeps the state its
// disable call returned until it reverts.
thread_local PVOID redirectionState = nullptr;

// A planned restart to finish an installation (the hubs' new firmware), as
// the event log and the shutdown tracker show it: "Application: Installation
// (Planned)", one of the documented reason codes.
constexpr DWORD kRestartReason = SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                 SHTDN_REASON_FLAG_PLANNED;
static_assert(kRestartReason == 0x80040002);

// Console control handler of a run: Ctrl+C and Ctrl+Break are taken (and so
// ignored); closing the console or the session end go on to the default.
BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }
}  // namespace

WindowsVersion WindowsSurface::GetVersionEx() {
  // GetVersionExW, not RtlGetVersion: the tool recognises Windows 10 by its
  // registry values because this call reports 6.2 to a program without a
  // compatibility manifest.
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  WindowsVersion version;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return version;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  version.platformId = info.dwPlatformId;
  return version;
}

bool WindowsSurface::HasIsWow64Process() { return KernelFunction<IsWow64ProcessFn>("IsWow64Process") != nullptr; }

bool WindowsSurface::IsWow64Process() {
  auto isWow64 = KernelFunction<IsWow64ProcessFn>("IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(::GetCurrentProcess(), &wow64) && wow64;
}

uint32_t WindowsSurface::DisableFsRedirection() {
  auto disable = KernelFunction<Wow64DisableFn>("Wow64DisableWow64FsRedirection");
  if (!disable) return static_cast<uint32_t>(ERROR_PROC_NOT_FOUND);
  return disable(&redirectionState) ? err::kSuccess : LastError();
}

uint32_t WindowsSurface::RevertFsRedirection() {
  auto revert = KernelFunction<Wow64RevertFn>("Wow64RevertWow64FsRedirection");
  if (!revert) return static_cast<uint32_t>(ERROR_PROC_NOT_FOUND);
  return revert(redirectionState) ? err::kSuccess : LastError();
}

std::string WindowsSurface::ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring WindowsSurface::FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

uint32_t WindowsSurface::RestartMachine() {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &rawToken))
    return LastError();
  Handle token(rawToken);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return LastError();
  // AdjustTokenPrivileges succeeds without granting the privilege when the
  // account does not hold it; only the last error tells (1300).
  ::SetLastError(ERROR_SUCCESS);
  ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  if (DWORD error = ::GetLastError()) return static_cast<uint32_t>(error);
  if (!::ExitWindowsEx(EWX_REBOOT | EWX_FORCE, kRestartReason)) return LastError();
  return err::kSuccess;
}

void WindowsSurface::HoldForRun(bool running) {
  // ES_CONTINUOUS keeps the state until the next call; the thread that sets
  // it (the dialog's) lives as long as the process.
  ::SetThreadExecutionState(running ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
  // A "/DOS" run in a console: Ctrl+C would end the process in the middle
  // of a flash write, with the filter driver on every hub.
  ::SetConsoleCtrlHandler(IgnoreInterrupt, running ? TRUE : FALSE);
}

void WindowsSurface::ExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace os::win32
