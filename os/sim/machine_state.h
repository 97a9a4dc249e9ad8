// Inside the simulated PC: the state behind SimMachine's surface, shared by
// the files that implement it (one file per concern). Everything mutable is
// guarded by `mutex`, which is held only briefly: never across a sleep, a
// wait, a program run or a call into a DeviceProvider.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "os/sim/machine.h"
#include "os/sim/sim_registry.h"
#include "os/sim/win_path.h"

namespace os::sim {

// How the machine's Windows presents itself (fixed for the machine's life).
struct WindowsConfig {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t platformId = 2;
  bool is64 = true;
  bool wow64 = true;          // the tool runs as a 32-bit process on 64-bit Windows
  uint32_t reportedMajor = 6;  // what GetVersionEx answers
  uint32_t reportedMinor = 2;
  bool hasIsWow64Process = true;
};

// A scripted failure of a file operation, for paths matching a pattern.
struct FileFault {
  std::wstring pattern;  // full Windows path with * and ?, compared ignoring case
  uint32_t error = err::kAccessDenied;
  // A full disk: the file may hold this many bytes; a write or append that
  // would make it longer fails (the file keeps what it held, a file the write
  // creates stays empty). Without it every write to the path fails.
  std::optional<uint64_t> room;
};

struct Faults {
  std::vector<FileFault> writeErrors;  // WriteFile / AppendFile / CreateDirectory
  std::vector<FileFault> readErrors;   // ReadFile / FileVersion
  uint32_t enumProcessesError = 0;
  uint32_t restartMachineError = 0;
  bool deviceRestartRefused = false;                 // the device console restarts nothing
  std::vector<std::vector<std::wstring>> registryWriteDenied;  // folded key paths (and below)
  std::map<std::wstring, uint32_t> processStartErrors;         // folded base name -> error
};


// Every device I/O control of the machine's devices, in the order they completed.
struct DeviceRequestLog {
  std::mutex mutex;
  std::vector<DeviceRequestRecord> records;
};

struct SimMachine::State {
  std::mutex mutex;
  std::shared_ptr<DeviceRequestLog> deviceRequests = std::make_shared<DeviceRequestLog>();

  // ---- fixed at construction
  std::filesystem::path root;
  bool ownsRoot = false;      // a temporary folder of FromEnvironment, removed at the end
  std::string statePath;      // TLX_SIM_STATE: written when the process ends
  std::shared_ptr<Scheduler> clock;
  WindowsConfig windows;
  std::wstring modulePath;
  std::wstring tempPath;      // with its trailing backslash
  uint32_t selfPid = 7316;
  uint32_t programRunMs = 200;
  bool debugToStderr = true;
  Faults faults;
  std::map<std::pair<std::wstring, uint32_t>, std::optional<Bytes>> resourceOverrides;  // (folded type, id)

  // ---- mutable, under `mutex`
  std::wstring currentDir;
  std::map<std::thread::id, bool> redirectionOff;  // per thread, only threads that switched it
  std::set<std::wstring> readOnly;                 // folded Windows paths of read-only files
  Registry registry;
  std::vector<ProcessEntry> processes;
  uint32_t nextPid = 1000;
  std::map<std::wstring, Program> programs;  // folded base name
  std::vector<ProcessRun> runs;
  std::vector<std::unique_ptr<Thread>> unfinishedRuns;  // programs still running after their wait
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  std::vector<ShownMessageBox> messageBoxes;
  std::deque<int> answers;
  std::function<int(const std::wstring&, const std::wstring&, uint32_t)> presenter;
  std::function<void()> exitHook;
  std::vector<std::wstring> debugLines;
  std::string consoleText;
  std::string consoleErrorText;
  bool consoleAttached = false;
  int restartCount = 0;
  bool runHeld = false;  // HoldForRun(true) in force
  // Set by CancelDeviceRequests; shared with the devices the process opened.
  std::shared_ptr<std::atomic<bool>> deviceRequestsCancelled = std::make_shared<std::atomic<bool>>(false);
  bool trapExit = false;
  bool stateWritten = false;

  // ---- helpers; the *Locked ones expect `mutex` to be held
  struct Resolved {
    winpath::Path win;            // after WOW64 redirection
    std::filesystem::path host;   // where it lives below root
  };
  // Resolves a Windows path for the calling thread (relative paths, WOW64
  // redirection) and finds its host entry ignoring case.
  std::optional<Resolved> ResolveLocked(const std::wstring& path, uint32_t* error, bool redirect = true);
  std::filesystem::path HostOf(const winpath::Path& path) const;
  bool RedirectsLocked() const;
  // Error of a missing entry: 2 when its folder exists, else 3.
  static uint32_t MissingError(const Resolved& r);
  uint32_t FileFaultLocked(const std::vector<FileFault>& faults, const winpath::Path& path) const;
  // The error of a write fault with room for fewer than `size` bytes of the file.
  uint32_t RoomFaultLocked(const winpath::Path& path, uint64_t size) const;
  bool RegistryWriteDeniedLocked(const std::wstring& key) const;

  // Writes the state file and removes a temporary root (process end).
  void Finish(SimMachine& machine);
};

// Builds the machine from the scenario (scenario.cpp); the disk content only
// when `writeFiles` (a saved state brings its own). Throws
// std::invalid_argument (or a JSON type error) on a malformed scenario.
void ApplyScenario(SimMachine::State& s, const nlohmann::json& scenario, bool writeFiles);
// Applies a saved state over the scenario's content (machine_state.cpp).
void ApplySavedState(SimMachine::State& s, const nlohmann::json& saved);
// Writes a file below the root, creating its folders (no redirection).
void PutFile(SimMachine::State& s, const std::wstring& windowsPath, const Bytes& data);
void PutFolder(SimMachine::State& s, const std::wstring& windowsPath);
// The programs every machine has: the device console program (machine_processes.cpp).
void RegisterBuiltInPrograms(SimMachine& machine);

}  // namespace os::sim
