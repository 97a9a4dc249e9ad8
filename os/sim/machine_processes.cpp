// The simulated PC's processes: the process list, ending processes, and
// programs started by the tool (each runs on its own thread of the virtual
// clock, so its run time and the caller's wait are seen by the clock).
#include "os/sim/command_line.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace {

constexpr uint32_t kErrorDirectory = 267;  // ERROR_DIRECTORY

// "devcon Restart <hardware id>...": exit code 0 when a device restarted.
ProcessResult RunDeviceConsole(SimMachine& machine, const ProcessLaunch& launch) {
  auto call = ProgramCallOf(launch);
  ProcessResult result{0, true, 1};
  if (call.args.size() < 2 || !text::EqualNoCase(call.args[0], L"restart")) return result;
  int restarted = 0;
  for (size_t i = 1; i < call.args.size(); ++i) restarted += machine.RestartDevicesByHardwareId(call.args[i]);
  result.exitCode = restarted > 0 ? 0 : 1;
  return result;
}

bool NamesAFile(const std::wstring& program) { return program.find_first_of(L"\\/:") != std::wstring::npos; }

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The file CreateProcessW runs for a bare program name: the first of the
// caller's program folder, its current folder, System32 and the Windows
// folder that holds it ("name.exe" when the name has no extension).
std::wstring SearchProgramLocked(SimMachine::State& s, const std::wstring& name) {
  const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
  for (const std::wstring& folder : {FolderOf(s.modulePath), s.currentDir, std::wstring(L"C:\\Windows\\System32"),
                                     std::wstring(L"C:\\Windows")}) {
    const std::wstring path = folder + L"\\" + file;
    uint32_t error = 0;
    auto found = s.ResolveLocked(path, &error);
    std::error_code ec;
    if (found && std::filesystem::is_regular_file(found->host, ec)) return path;
  }
  return L"C:\\Windows\\System32\\" + file;  // a system program the machine does not hold as a file
}

}  // namespace

void RegisterBuiltInPrograms(SimMachine& machine) {
  machine.RegisterProgram(L"devcon.exe", RunDeviceConsole);
  machine.RegisterProgram(L"devconAMD64.exe", RunDeviceConsole);
}

SimMachine::Program SimMachine::RegisterProgram(const std::wstring& baseName, Program program) {
  std::lock_guard lock(state_->mutex);
  Program& slot = state_->programs[text::Fold(baseName)];
  std::swap(slot, program);
  return program;
}

uint32_t SimMachine::AddProcess(const std::wstring& baseName) {
  std::lock_guard lock(state_->mutex);
  auto used = [&](uint32_t pid) {
    for (const auto& p : state_->processes)
      if (p.pid == pid) return true;
    return false;
  };
  while (used(state_->nextPid)) state_->nextPid += 4;
  uint32_t pid = state_->nextPid;
  state_->nextPid += 4;
  state_->processes.push_back({pid, baseName, true});
  return pid;
}

std::vector<ProcessRun> SimMachine::ProcessRuns() {
  std::lock_guard lock(state_->mutex);
  return state_->runs;
}

std::optional<std::vector<ProcessEntry>> SimMachine::EnumProcesses(uint32_t* error) {
  std::lock_guard lock(state_->mutex);
  if (uint32_t fault = state_->faults.enumProcessesError) {
    if (error) *error = fault;
    return std::nullopt;
  }
  if (error) *error = 0;
  return state_->processes;
}

uint32_t SimMachine::TerminateProcess(uint32_t pid, uint32_t exitCode) {
  {
    std::lock_guard lock(state_->mutex);
    if (pid != state_->selfPid) {
      auto& list = state_->processes;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->pid != pid) continue;
        if (!it->canOpen) return err::kAccessDenied;
        list.erase(it);
        return err::kSuccess;
      }
      return err::kInvalidParameter;  // OpenProcess of an unknown id
    }
  }
  SimMachine::ExitProcess(static_cast<int>(exitCode));  // the tool ends itself
}

uint32_t SimMachine::CurrentProcessId() { return state_->selfPid; }

ProcessResult SimMachine::RunProcess(const ProcessLaunch& launch, uint32_t waitMs) {
  ProgramCall call = ProgramCallOf(launch);
  ProcessRun record;
  record.application = launch.application;
  record.commandLine = launch.commandLine;
  record.workingDir = launch.workingDir;
  record.hidden = launch.hidden;
  record.viaShell = launch.viaShell;
  record.pumpMessages = launch.pumpMessages;
  Program program;
  size_t index = 0;
  uint32_t pid = 0;
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    auto refuse = [&](uint32_t error) {
      record.startError = error;
      s.runs.push_back(record);
      return ProcessResult{error, false, 0};
    };
    std::wstring base = BaseName(call.program);
    auto it = s.programs.find(text::Fold(base));
    if (call.program.empty() || it == s.programs.end()) return refuse(err::kFileNotFound);
    if (auto f = s.faults.processStartErrors.find(text::Fold(base)); f != s.faults.processStartErrors.end())
      return refuse(f->second);
    std::wstring folder = s.currentDir;
    if (!launch.workingDir.empty()) {
      uint32_t error = 0;
      auto dir = s.ResolveLocked(launch.workingDir, &error);
      std::error_code ec;
      if (!dir || !std::filesystem::is_directory(dir->host, ec)) return refuse(kErrorDirectory);
      auto named = winpath::Resolve(launch.workingDir, s.currentDir, nullptr);
      folder = named ? named->Text() : folder;
    }
    // A program named by a path must exist there; a bare name is a
    // system program found on the search path.
    record.image = NamesAFile(call.program) ? call.program : SearchProgramLocked(s, call.program);
    if (NamesAFile(call.program)) {
      auto saved = s.currentDir;
      s.currentDir = folder;
      uint32_t error = 0;
      auto file = s.ResolveLocked(call.program, &error);
      s.currentDir = saved;
      if (!file) return refuse(error);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file->host, ec)) return refuse(State::MissingError(*file));
    }
    program = it->second;
    index = s.runs.size();
    s.runs.push_back(record);
    while (true) {
      bool used = false;
      for (const auto& p : s.processes) used = used || p.pid == s.nextPid;
      if (!used) break;
      s.nextPid += 4;
    }
    pid = s.nextPid;
    s.nextPid += 4;
    s.processes.push_back({pid, base, true});
  }

  uint32_t startupMs = state_->programRunMs;
  State* s = state_.get();
  auto thread = StartThread([this, s, program, launch, index, pid, startupMs] {
    Sleep(startupMs);
    ProcessResult result = program(*this, launch);
    std::lock_guard lock(s->mutex);
    s->runs[index].finished = true;
    s->runs[index].exitCode = result.exitCode;
    std::erase_if(s->processes, [pid](const ProcessEntry& p) { return p.pid == pid; });
  });
  bool finished = thread->Join(waitMs);
  std::lock_guard lock(state_->mutex);
  ProcessResult out{0, finished, finished ? state_->runs[index].exitCode : 0};
  if (!finished) state_->unfinishedRuns.push_back(std::move(thread));
  return out;
}

}  // namespace os::sim
