// The OS surface: every service of the operating system the tool uses, in the
// tool's own words. Code above this header never includes a platform header.
// Two backends implement it: the real Windows API (os/win32) and the simulated
// PC (os/sim). The backend is chosen once at start-up (os::Install) and reached
// through os::Env(), like LevelDB's Env::Default().
//
// Conventions: Windows semantics throughout. Operations that can fail answer a
// Windows error number (0 = success). Paths are Windows paths; the simulated PC
// accepts both separators and ignores letter case.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace os {

using Bytes = std::vector<uint8_t>;

// Windows error numbers the tool looks at.
namespace err {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kDirNotEmpty = 145;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kNoMoreItems = 259;
inline constexpr uint32_t kOperationAborted = 995;
inline constexpr uint32_t kIoPending = 997;
inline constexpr uint32_t kNoSuchDevice = 433;
inline constexpr uint32_t kNotAllAssigned = 1300;
}  // namespace err

// ---------------------------------------------------------------- registry
enum class RegType : uint32_t { kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7 };

struct RegValue {
  RegType type = RegType::kNone;
  Bytes data;  // raw bytes as Windows stores them (UTF-16LE for text kinds)
};

// ---------------------------------------------------------------- version
struct WindowsVersion {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t platformId = 2;  // VER_PLATFORM_WIN32_NT
};

// ---------------------------------------------------------------- processes
struct ProcessEntry {
  uint32_t pid = 0;
  std::wstring baseName;  // base name of the first module, e.g. "7316FWUpgradeTool.exe"
  bool canOpen = true;    // false: OpenProcess with query rights is refused
};

struct ProcessLaunch {
  std::wstring application;  // empty: taken from the command line
  std::wstring commandLine;
  std::wstring workingDir;   // empty: the current folder
  bool hidden = false;       // SW_HIDE
  bool viaShell = false;     // ShellExecuteEx instead of CreateProcessW
  bool inheritHandles = false;
  // The calling thread goes on dispatching its windows' messages while it
  // waits (MsgWaitForMultipleObjects), so its window stays responsive.
  bool pumpMessages = false;
};

struct ProcessResult {
  uint32_t startError = 0;  // 0 when the process was started
  bool finished = false;    // ended within the wait
  uint32_t exitCode = 0;
};

// ---------------------------------------------------------------- devices
// Result of one DeviceIoControl issued with an overlapped record and waited
// for with GetOverlappedResult(wait = true).
struct IoResult {
  enum class Stage { kNoEvent, kStartFailed, kCompletionFailed, kDone };
  Stage stage = Stage::kDone;
  uint32_t error = 0;  // start error (never 997) or completion error
  uint32_t bytes = 0;  // bytes returned on success
};

class Device {
 public:
  virtual ~Device() = default;
  // METHOD_BUFFERED control: `in` is sent, up to out.size() bytes come back.
  virtual IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
};

struct DeviceInterface {
  std::wstring devicePath;  // "\\\\?\\usb#vid_3a9e&pid_0570#...#{guid}"
  std::wstring instanceId;  // stable key of the device node for property and state calls
};

// SPDRP_* property numbers the tool reads.
namespace spdrp {
inline constexpr uint32_t kDeviceDesc = 0x00;
inline constexpr uint32_t kHardwareId = 0x01;
inline constexpr uint32_t kDriver = 0x09;
inline constexpr uint32_t kPhysicalDeviceObjectName = 0x0E;
inline constexpr uint32_t kBusNumber = 0x15;
inline constexpr uint32_t kAddress = 0x1C;
}  // namespace spdrp

// Device state change through DIF_PROPERTYCHANGE.
struct StateChangeResult {
  uint32_t setParamsError = 0;   // SetupDiSetClassInstallParams
  uint32_t installerError = 0;   // SetupDiCallClassInstaller
  // The installer succeeded but Windows only marked the device DI_NEEDRESTART
  // or DI_NEEDREBOOT (a device below it has open handles): not restarted.
  bool needsReboot = false;
};

// ---------------------------------------------------------------- threads
// A critical section. The simulated PC's locks are seen by the virtual clock.
class Lock {
 public:
  virtual ~Lock() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

class LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

// A Windows event object.
class Event {
 public:
  virtual ~Event() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // Answers true when signalled within timeoutMs (kInfinite waits for ever).
  virtual bool Wait(uint32_t timeoutMs) = 0;
};

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

class Thread {
 public:
  virtual ~Thread() = default;  // joins a thread still running
  // Waits for the thread to end; answers true when it ended within timeoutMs.
  virtual bool Join(uint32_t timeoutMs) = 0;
  virtual bool Finished() const = 0;
};

// Raised by the simulated PC's ExitProcess when a test traps process ends.
struct ProcessExit {
  int code;
};

// ---------------------------------------------------------------- the surface
class Surface {
 public:
  virtual ~Surface() = default;

  // ---- files and folders
  // _waccess: mode 0 exists, 2 write, 4 read, 6 read and write. Answers 0 or
  // the C runtime's errno (ENOENT 2, EACCES 13).
  virtual int Access(const std::wstring& path, int mode) = 0;
  virtual bool IsDirectory(const std::wstring& path) = 0;
  // Whole-file read; nullopt with *error set when the file cannot be read.
  virtual std::optional<Bytes> ReadFile(const std::wstring& path, uint32_t* error) = 0;
  // CreateFileW + one WriteFile. createNew: CREATE_NEW (fails with 80 when the
  // file exists); otherwise CREATE_ALWAYS.
  virtual uint32_t WriteFile(const std::wstring& path, std::span<const uint8_t> data, bool createNew) = 0;
  virtual uint32_t AppendFile(const std::wstring& path, std::span<const uint8_t> data) = 0;
  virtual uint32_t DeleteFile(const std::wstring& path) = 0;
  virtual uint32_t CreateDirectory(const std::wstring& path) = 0;
  virtual uint32_t RemoveDirectory(const std::wstring& path) = 0;
  // FindFirstFileW/FindNextFileW: names (not paths) matching a pattern with * and ?.
  virtual std::vector<std::wstring> FindFiles(const std::wstring& pattern) = 0;
  virtual std::wstring CurrentDirectory() = 0;
  virtual uint32_t SetCurrentDirectory(const std::wstring& path) = 0;
  virtual std::wstring ModuleFileName() = 0;   // GetModuleFileNameW(NULL)
  virtual std::wstring TempPath() = 0;         // GetTempPathW, with trailing backslash
  virtual std::wstring SystemDirectory() = 0;  // GetSystemDirectoryW
  // The fixed file version of a file's version resource, most significant first.
  virtual std::optional<std::array<uint16_t, 4>> FileVersion(const std::wstring& path) = 0;

  // ---- registry, below HKEY_LOCAL_MACHINE
  virtual uint32_t RegOpenKey(const std::wstring& key, bool write) = 0;
  virtual uint32_t RegCreateKey(const std::wstring& key) = 0;
  virtual uint32_t RegQueryValue(const std::wstring& key, const std::wstring& name, RegValue* value) = 0;
  virtual uint32_t RegSetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) = 0;
  virtual uint32_t RegDeleteValue(const std::wstring& key, const std::wstring& name) = 0;
  virtual uint32_t RegFlushKey(const std::wstring& key) = 0;
  virtual std::vector<std::wstring> RegSubKeys(const std::wstring& key) = 0;

  // ---- system
  virtual WindowsVersion GetVersionEx() = 0;
  virtual bool HasIsWow64Process() = 0;  // GetProcAddress(kernel32, "IsWow64Process")
  virtual bool IsWow64Process() = 0;
  // Switches file-system redirection for the calling thread; answer 0 or error.
  virtual uint32_t DisableFsRedirection() = 0;
  virtual uint32_t RevertFsRedirection() = 0;
  virtual std::string ToAnsi(const std::wstring& text) = 0;    // WideCharToMultiByte(CP_ACP)
  virtual std::wstring FromAnsi(const std::string& text) = 0;  // MultiByteToWideChar(CP_ACP)
  // The program's embedded resource (type name, number), nullopt when missing.
  virtual std::optional<Bytes> FindResource(const std::wstring& type, uint32_t id) = 0;
  // Shutdown privilege + ExitWindowsEx(EWX_REBOOT | EWX_FORCE); answers 0 or error.
  virtual uint32_t RestartMachine() = 0;
  // While a run goes on (`running`), nothing of the system may end it: the
  // machine does not go to sleep by itself (SetThreadExecutionState on the
  // calling thread, ES_CONTINUOUS | ES_SYSTEM_REQUIRED) and Ctrl+C and
  // Ctrl+Break of the console are ignored. Afterwards both work again.
  virtual void HoldForRun(bool running) = 0;
  [[noreturn]] virtual void ExitProcess(int code) = 0;

  // ---- processes
  // EnumProcesses; nullopt with *error when enumeration fails.
  virtual std::optional<std::vector<ProcessEntry>> EnumProcesses(uint32_t* error) = 0;
  virtual uint32_t TerminateProcess(uint32_t pid, uint32_t exitCode) = 0;
  virtual uint32_t CurrentProcessId() = 0;
  virtual ProcessResult RunProcess(const ProcessLaunch& launch, uint32_t waitMs) = 0;

  // ---- user-visible channels
  virtual void DebugOutput(const std::wstring& line) = 0;  // OutputDebugStringW
  // MessageBoxW; answers the pressed button (1 OK, 2 Cancel, ...).
  virtual int MessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style) = 0;
  virtual void AttachConsole() = 0;                        // AllocConsole + unbuffered stdout
  virtual void DetachConsole() = 0;                        // FreeConsole
  virtual void ConsoleWrite(const std::string& text) = 0;  // 8-bit text, unbuffered
  // 8-bit text to standard error, unbuffered (console mode's failure reasons).
  virtual void ConsoleErrorWrite(const std::string& text) = 0;

  // ---- USB devices and the filter driver
  // CreateFileW(path, 0, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL).
  virtual std::unique_ptr<Device> OpenDevice(const std::wstring& path, uint32_t* error) = 0;
  // SetupDiGetClassDevsW(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) + enumeration.
  virtual std::optional<std::vector<DeviceInterface>> DeviceInterfaces(const std::wstring& classGuid,
                                                                       uint32_t* error) = 0;
  virtual uint32_t DeviceProperty(const std::wstring& instanceId, uint32_t property, RegValue* value) = 0;
  virtual StateChangeResult ChangeDeviceState(const std::wstring& instanceId, uint32_t newState) = 0;
  // CancelIoEx on every device object this process has open: each pending
  // request completes at once with ERROR_OPERATION_ABORTED (995). Frees the
  // threads of requests a driver would never complete. The cancellation
  // holds for the rest of the process: every request started later fails
  // at once with 995, and a request that started just as the cancellation
  // came is cancelled again while it waits.
  virtual void CancelDeviceRequests() = 0;

  // ---- time, threads and locks
  virtual uint64_t NowMs() = 0;  // monotonic milliseconds (virtual in the simulated PC)
  virtual void Sleep(uint32_t ms) = 0;
  virtual std::unique_ptr<Lock> NewLock() = 0;
  virtual std::unique_ptr<Event> NewEvent(bool manualReset) = 0;
  virtual std::unique_ptr<Thread> StartThread(std::function<void()> body) = 0;
};

// The backend the process uses. Installed once at start-up; tests install a
// fresh simulated PC per test.
Surface& Env();
void Install(std::shared_ptr<Surface> surface);

}  // namespace os
