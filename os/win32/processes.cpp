// Processes of the real Windows backend: the process list (PSAPI), ending a
// process, and starting one (CreateProcessW, or the shell) with a wait.
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
// The base name of a process's first module; nullopt when the process cannot
// be opened with query and read rights (other users' and system processes).
std::optional<std::wstring> FirstModuleName(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  std::wstring name = L"unknown";
  HMODULE module = nullptr;
  DWORD needed = 0;
  if (::K32EnumProcessModules(process.get(), &module, sizeof(module), &needed)) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = ::K32GetModuleBaseNameW(process.get(), module, buffer, MAX_PATH);
    if (length) name.assign(buffer, length);
  }
  return name;
}

// The process list, growing the id buffer until the whole list fits.
std::optional<std::vector<DWORD>> ProcessIds(uint32_t* error) {
  std::vector<DWORD> ids(1024);
  for (;;) {
    DWORD bytes = 0;
    if (!::K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) {
      if (error) *error = LastError();
      return std::nullopt;
    }
    if (bytes < ids.size() * sizeof(DWORD)) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
    ids.resize(ids.size() * 2);
  }
}

// Waits for the process while dispatching the calling thread's window
// messages; true when it ended within waitMs. A quit request is put back for
// the thread's own message loop.
bool WaitPumping(HANDLE process, uint32_t waitMs) {
  const ULONGLONG start = ::GetTickCount64();
  bool quit = false;
  int quitCode = 0;
  bool ended = false;
  for (;;) {
    const ULONGLONG spent = ::GetTickCount64() - start;
    if (waitMs != INFINITE && spent >= waitMs) break;
    const DWORD left = waitMs == INFINITE ? INFINITE : static_cast<DWORD>(waitMs - spent);
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (woke != WAIT_OBJECT_0 + 1) break;  // time is up, or the wait failed
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (quit) ::PostQuitMessage(quitCode);
  return ended;
}

// The wait of RunProcess: the process's end within waitMs, and its exit code.
ProcessResult WaitForEnd(HANDLE process, uint32_t waitMs, bool pumpMessages) {
  ProcessResult result;
  result.finished = pumpMessages ? WaitPumping(process, waitMs) : ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
  DWORD code = 0;
  if (result.finished && ::GetExitCodeProcess(process, &code)) result.exitCode = code;
  return result;
}

ProcessResult RunThroughShell(const ProcessLaunch& launch, uint32_t waitMs) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = launch.application.c_str();
  info.lpParameters = launch.commandLine.empty() ? nullptr : launch.commandLine.c_str();
  info.lpDirectory = launch.workingDir.empty() ? nullptr : launch.workingDir.c_str();
  info.nShow = launch.hidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return ProcessResult{LastError(), false, 0};
  if (!info.hProcess) return ProcessResult{0, true, 0};  // handed to a running program: nothing to wait for
  Handle process(info.hProcess);
  return WaitForEnd(process.get(), waitMs, launch.pumpMessages);
}

ProcessResult RunCreated(const ProcessLaunch& launch, uint32_t waitMs) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (launch.hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK;
    startup.wShowWindow = SW_HIDE;
  }
  // CreateProcessW may write into the command line: it gets its own copy.
  std::wstring commandLine = launch.commandLine;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(launch.application.empty() ? nullptr : launch.application.c_str(),
                        commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr,
                        launch.inheritHandles ? TRUE : FALSE, 0, nullptr,
                        launch.workingDir.empty() ? nullptr : launch.workingDir.c_str(), &startup, &started))
    return ProcessResult{LastError(), false, 0};
  Handle thread(started.hThread);
  Handle process(started.hProcess);
  thread.Reset();
  return WaitForEnd(process.get(), waitMs, launch.pumpMessages);
}
}  // namespace

std::optional<std::vector<ProcessEntry>> WindowsSurface::EnumProcesses(uint32_t* error) {
  auto ids = ProcessIds(error);
  if (!ids) return std::nullopt;
  std::vector<ProcessEntry> entries;
  entries.reserve(ids->size());
  for (DWORD pid : *ids) {
    auto name = FirstModuleName(pid);
    entries.push_back(ProcessEntry{static_cast<uint32_t>(pid), name.value_or(std::wstring()), name.has_value()});
  }
  if (error) *error = 0;
  return entries;
}

uint32_t WindowsSurface::TerminateProcess(uint32_t pid, uint32_t exitCode) {
  Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process.valid()) return LastError();
  return ::TerminateProcess(process.get(), exitCode) ? err::kSuccess : LastError();
}

uint32_t WindowsSurface::CurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

ProcessResult WindowsSurface::RunProcess(const ProcessLaunch& launch, uint32_t waitMs) {
  return launch.viaShell ? RunThroughShell(launch, waitMs) : RunCreated(launch, waitMs);
}

}  // namespace os::win32
