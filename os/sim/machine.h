// The simulated PC: a behavioural model of a Windows PC described by a JSON
// scenario. Files live below a host folder (drive letters as sub-folders),
// the registry, processes, message boxes, the console and the restart are
// modelled in memory, hardware comes from DeviceProviders, and time from the
// Scheduler. It never restarts, powers off or changes the host.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/os.h"
#include "os/device_recording.h"
#include "os/sim/device_host.h"
#include "os/sim/scheduler.h"

namespace os::sim {

struct ShownMessageBox {
  std::wstring text;
  std::wstring caption;
  uint32_t style = 0;
  int answer = 0;
};

// One process started through RunProcess, as the machine saw it.
struct ProcessRun {
  std::wstring application;
  std::wstring commandLine;
  std::wstring workingDir;  // as given (empty: the current folder)
  bool hidden = false;
  bool viaShell = false;
  bool pumpMessages = false;
  // The file Windows runs: a path as given, or where CreateProcessW's search
  // finds a bare name (the program's folder and the current folder come
  // before System32, so a copy planted there is the one that runs).
  std::wstring image;
  uint32_t startError = 0;
  bool finished = false;
  uint32_t exitCode = 0;
};

class SimMachine : public Surface {
 public:
  // `root`: the host folder holding the machine's drives ("C:\\x" lives in
  // root/C/x). `savedState`: the state an earlier run saved, applied over the
  // scenario.
  SimMachine(const nlohmann::json& scenario, std::filesystem::path root, const nlohmann::json* savedState = nullptr);
  ~SimMachine() override;

  // The built-in default machine.
  static nlohmann::json DefaultScenario();
  // The machine the environment asks for: TLX_SIM_MACHINE (scenario file;
  // the built-in machine when unset), TLX_SIM_STATE (state file, loaded when
  // it exists and written when the process ends), TLX_SIM_SPEED (0 or unset:
  // virtual time; otherwise real time at that speed). The machine's drives
  // live in a fresh temporary host folder that is removed when the process
  // ends. Answers nullptr, after printing the reason on stderr, when the
  // scenario or state file cannot be read.
  static std::shared_ptr<SimMachine> FromEnvironment();

  Scheduler& Clock();
  std::shared_ptr<Scheduler> ClockPtr();

  // ---- for tests and simulated hardware
  // ExitProcess throws os::ProcessExit instead of ending the host process.
  void TrapProcessExit(bool trap);
  // The host path where a Windows path of this machine lives (its real
  // place: WOW64 redirection does not apply; empty for an unusable path).
  std::filesystem::path HostPath(const std::wstring& windowsPath);
  std::vector<ShownMessageBox> MessageBoxes();
  void SetMessageBoxAnswers(std::vector<int> answers);  // consumed in order; then OK
  // Lets a view answer message boxes (the terminal view asks the user).
  void SetMessageBoxPresenter(std::function<int(const std::wstring&, const std::wstring&, uint32_t)> presenter);
  // Runs just before ExitProcess ends the process (a view gives the terminal
  // back); not when process ends are trapped.
  void SetExitHook(std::function<void()> hook);
  std::vector<std::wstring> DebugLines();  // everything sent to the debug channel
  // Forgets the message boxes shown, the debug lines and the console texts
  // so far (a long run of many inputs on one machine).
  void ClearOutputs();
  std::string ConsoleText();               // everything written to the console
  std::string ConsoleErrorText();          // everything written to standard error
  bool ConsoleAttached();
  int RestartCount();
  bool RunHeld();  // the last HoldForRun asked for it
  void AddProvider(std::shared_ptr<DeviceProvider> provider);
  // Every I/O control sent to a device of this machine, in order.
  std::vector<DeviceRequestRecord> DeviceRequests();
  void ClearDeviceRequests();
  // A new process of the program on this machine (tests that run the
  // program's objects again in their own process): the last process's
  // cancellation of its device requests went with its handles.
  void BeginProcess();
  bool DeviceRequestsCancelled();  // by this process, CancelDeviceRequests
  // A program the machine can run (RunProcess), found by the base name of the
  // command's first word, ignoring case. Answers the program it replaces
  // (empty if none), so a test can wrap one.
  using Program = std::function<ProcessResult(SimMachine&, const ProcessLaunch&)>;
  Program RegisterProgram(const std::wstring& baseName, Program program);
  uint32_t AddProcess(const std::wstring& baseName);  // answers its pid
  std::vector<ProcessRun> ProcessRuns();             // every RunProcess call, in order
  // What the device console program's "Restart <hardware id>" does: asks
  // every DeviceProvider; answers the number of devices restarted.
  int RestartDevicesByHardwareId(const std::wstring& hardwareId);
  void SetReadOnly(const std::wstring& path, bool readOnly);  // the file's read-only attribute
  int RegFlushCount(const std::wstring& key);                 // RegFlushKey calls on that key
  // What installers running on the machine need beyond the tool's surface.
  bool Is64BitWindows();
  uint32_t RegDeleteKeyTree(const std::wstring& key);  // the key with all below it; 2 when missing
  nlohmann::json SaveState();

  // The machine's state lives in State (os/sim/machine_state.h).
  struct State;

  // ---- Surface
  int Access(const std::wstring& path, int mode) override;
  bool IsDirectory(const std::wstring& path) override;
  std::optional<Bytes> ReadFile(const std::wstring& path, uint32_t* error) override;
  uint32_t WriteFile(const std::wstring& path, std::span<const uint8_t> data, bool createNew) override;
  uint32_t AppendFile(const std::wstring& path, std::span<const uint8_t> data) override;
  uint32_t DeleteFile(const std::wstring& path) override;
  uint32_t CreateDirectory(const std::wstring& path) override;
  uint32_t RemoveDirectory(const std::wstring& path) override;
  std::vector<std::wstring> FindFiles(const std::wstring& pattern) override;
  std::wstring CurrentDirectory() override;
  uint32_t SetCurrentDirectory(const std::wstring& path) override;
  std::wstring ModuleFileName() override;
  std::wstring TempPath() override;
  std::wstring SystemDirectory() override;
  std::optional<std::array<uint16_t, 4>> FileVersion(const std::wstring& path) override;

  uint32_t RegOpenKey(const std::wstring& key, bool write) override;
  uint32_t RegCreateKey(const std::wstring& key) override;
  uint32_t RegQueryValue(const std::wstring& key, const std::wstring& name, RegValue* value) override;
  uint32_t RegSetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) override;
  uint32_t RegDeleteValue(const std::wstring& key, const std::wstring& name) override;
  uint32_t RegFlushKey(const std::wstring& key) override;
  std::vector<std::wstring> RegSubKeys(const std::wstring& key) override;

  WindowsVersion GetVersionEx() override;
  bool HasIsWow64Process() override;
  bool IsWow64Process() override;
  uint32_t DisableFsRedirection() override;
  uint32_t RevertFsRedirection() override;
  std::string ToAnsi(const std::wstring& text) override;
  std::wstring FromAnsi(const std::string& text) override;
  std::optional<Bytes> FindResource(const std::wstring& type, uint32_t id) override;
  uint32_t RestartMachine() override;
  void HoldForRun(bool running) override;
  [[noreturn]] void ExitProcess(int code) override;

  std::optional<std::vector<ProcessEntry>> EnumProcesses(uint32_t* error) override;
  uint32_t TerminateProcess(uint32_t pid, uint32_t exitCode) override;
  uint32_t CurrentProcessId() override;
  ProcessResult RunProcess(const ProcessLaunch& launch, uint32_t waitMs) override;

  void DebugOutput(const std::wstring& line) override;
  int MessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style) override;
  void AttachConsole() override;
  void DetachConsole() override;
  void ConsoleWrite(const std::string& text) override;
  void ConsoleErrorWrite(const std::string& text) override;

  std::unique_ptr<Device> OpenDevice(const std::wstring& path, uint32_t* error) override;
  std::optional<std::vector<DeviceInterface>> DeviceInterfaces(const std::wstring& classGuid,
                                                               uint32_t* error) override;
  uint32_t DeviceProperty(const std::wstring& instanceId, uint32_t property, RegValue* value) override;
  StateChangeResult ChangeDeviceState(const std::wstring& instanceId, uint32_t newState) override;
  void CancelDeviceRequests() override;

  uint64_t NowMs() override;
  void Sleep(uint32_t ms) override;
  std::unique_ptr<Lock> NewLock() override;
  std::unique_ptr<Event> NewEvent(bool manualReset) override;
  std::unique_ptr<Thread> StartThread(std::function<void()> body) override;

 private:
  std::unique_ptr<State> state_;  // guarded by its own mutex
};

}  // namespace os::sim
