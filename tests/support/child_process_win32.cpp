// RunChild for the Windows build of the tests (run under wine): the child
// gets its standard output and error through pipes read by two threads, and
// NUL as standard input. The program's arguments are joined with single
// blanks, the same command tail the Linux build makes of its arguments.
#include <windows.h>

#include <thread>

#include "tests/support/child_process.h"

namespace testsupport {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A path of the build folder as the build system wrote it: under wine a
// POSIX path, reached through drive Z:.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (!wide.empty() && wide[0] == L'/') {
    for (auto& c : wide) c = c == L'/' ? L'\\' : c;
    wide = L"Z:" + wide;
  }
  return wide;
}

// This process's environment without TLX_SIM_* and the overridden names,
// then the extra variables; as a sorted-enough double-NUL block.
std::wstring EnvironmentBlock(const EnvVars& extra) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* e = strings; e && *e; e += wcslen(e) + 1) {
    std::wstring entry = e;
    if (entry.rfind(L"TLX_SIM_", 0) == 0) continue;
    bool overridden = false;
    for (const auto& [name, value] : extra) overridden |= entry.rfind(Wide(name) + L"=", 0) == 0;
    if (!overridden) block += entry + L'\0';
  }
  if (strings) ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : extra) block += Wide(name) + L"=" + Wide(value) + L'\0';
  block += L'\0';
  return block;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~Pipe() {
    if (read) ::CloseHandle(read);
    if (write) ::CloseHandle(write);
  }
  bool Open() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
    return ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
  }
  void CloseWrite() {
    if (write) ::CloseHandle(write);
    write = nullptr;
  }
};

void Drain(HANDLE from, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const EnvVars& env,
                     std::chrono::seconds timeout) {
  ChildResult result;
  Pipe out, err;
  if (!out.Open() || !err.Open()) return result;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);

  std::wstring application = WindowsPath(program);
  std::wstring commandLine = L"\"" + application + L"\"";
  for (const auto& arg : args) commandLine += L" " + Wide(arg);
  std::wstring environment = EnvironmentBlock(env);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION info{};
  BOOL created = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!created) return result;
  result.started = true;
  ::CloseHandle(info.hThread);
  out.CloseWrite();
  err.CloseWrite();

  std::thread outReader(Drain, out.read, &result.out);
  std::thread errReader(Drain, err.read, &result.err);
  DWORD waitMs = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
  if (::WaitForSingleObject(info.hProcess, waitMs) != WAIT_OBJECT_0) {
    result.timedOut = true;
    ::TerminateProcess(info.hProcess, 0xFF);
    ::WaitForSingleObject(info.hProcess, INFINITE);
  }
  outReader.join();
  errReader.join();
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  result.exited = !result.timedOut;
  if (result.exited) result.shellStatus = static_cast<int>(code & 0xFF);
  return result;
}

}  // namespace testsupport
