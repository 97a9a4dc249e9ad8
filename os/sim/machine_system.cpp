// The simulated PC's system services: version, WOW64, code page, embedded
// resources, restart, process end, and the user-visible channels (debug
// output, message boxes, console).
#include <cstdio>
#include <cstdlib>

#include "os/sim/ansi_codepage.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_text.h"
#include "resources/embedded.h"

namespace os::sim {

namespace {
constexpr uint32_t kInvalidFunction = 1;  // ERROR_INVALID_FUNCTION
constexpr uint32_t kCompatibilityBuild = 9200;  // the build Windows 8 reported
}  // namespace

WindowsVersion SimMachine::GetVersionEx() {
  const WindowsConfig& w = state_->windows;
  WindowsVersion v;
  v.major = w.reportedMajor;
  v.minor = w.reportedMinor;
  // A Windows that reports an older version to the program reports that
  // version's build number too.
  bool older = w.reportedMajor != w.major || w.reportedMinor != w.minor;
  // With the default config (real 10.0 build 19045, reported 6.2) the build becomes 9200. If the
  // reported version equals the real one, or is anything other than 6.2, the real build is
  // returned.
  v.build = older && w.reportedMajor == 6 && w.reportedMinor == 2 ? kCompatibilityBuild : w.build;
  v.platformId = w.platformId;
  return v;
}

bool SimMachine::Is64BitWindows() { return state_->windows.is64; }
bool SimMachine::HasIsWow64Process() { return state_->windows.hasIsWow64Process; }
bool SimMachine::IsWow64Process() { return state_->windows.wow64; }

// Only a WOW64 process can switch redirection; otherwise the call answers ERROR_INVALID_FUNCTION.
// The switch is per thread: an entry keyed by the calling thread's id. windows is fixed at
// construction, so it is read before the lock.
uint32_t SimMachine::DisableFsRedirection() {
  if (!state_->windows.wow64) return kInvalidFunction;
  std::lock_guard lock(state_->mutex);
  state_->redirectionOff[std::this_thread::get_id()] = true;
  return err::kSuccess;
}

uint32_t SimMachine::RevertFsRedirection() {
  if (!state_->windows.wow64) return kInvalidFunction;
  std::lock_guard lock(state_->mutex);
  // Erasing rather than storing false keeps the map to threads that currently have redirection
  // off.
  state_->redirectionOff.erase(std::this_thread::get_id());
  return err::kSuccess;
}

std::string SimMachine::ToAnsi(const std::wstring& text) { return WideToCp1252(text); }
std::wstring SimMachine::FromAnsi(const std::string& text) { return Cp1252ToWide(text); }

// A scenario override wins over the embedded resources. An override holding nullopt hides an
// embedded resource with the same type and id. Types match ignoring case on both paths.
std::optional<Bytes> SimMachine::FindResource(const std::wstring& type, uint32_t id) {
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->resourceOverrides.find({text::Fold(type), id});
    if (it != state_->resourceOverrides.end()) return it->second;
  }
  for (const auto& r : resources::All()) {
    if (r.id == id && text::EqualNoCase(r.type, type)) return Bytes(r.data, r.data + r.size);
  }
  return std::nullopt;
}

uint32_t SimMachine::RestartMachine() {
  // Counted only: the simulated PC never restarts the host.
  std::lock_guard lock(state_->mutex);
  // A scripted error fails the call without counting a restart.
  if (state_->faults.restartMachineError) return state_->faults.restartMachineError;
  ++state_->restartCount;
  return err::kSuccess;
}

void SimMachine::HoldForRun(bool running) {
  std::lock_guard lock(state_->mutex);
  state_->runHeld = running;
}

// With trapExit set, ExitProcess throws ProcessExit instead of ending, and neither the hook nor
// Finish runs. Otherwise it calls the hook outside the lock, writes the state, flushes both
// streams, then calls _Exit, which skips stdio flushing and atexit handlers.
void SimMachine::ExitProcess(int code) {
  bool trap = false;
  std::function<void()> hook;
  {
    std::lock_guard lock(state_->mutex);
    trap = state_->trapExit;
    hook = state_->exitHook;
  }
  if (trap) throw ProcessExit{code};
  if (hook) hook();
  state_->Finish(*this);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void SimMachine::DebugOutput(const std::wstring& line) {
  bool echo = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->debugLines.push_back(line);
    echo = state_->debugToStderr;
  }
  // Written to stderr as given, with no newline added.
  if (echo) std::fputs(text::ToUtf8(line).c_str(), stderr);
}

// The answer comes from the presenter when one is set, else from the next scripted answer, else 1.
// Scripted answers are consumed only while no presenter is set.
int SimMachine::MessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style) {
  std::function<int(const std::wstring&, const std::wstring&, uint32_t)> presenter;
  int answer = 1;  // OK
  {
    std::lock_guard lock(state_->mutex);
    presenter = state_->presenter;
    if (!presenter && !state_->answers.empty()) {
      answer = state_->answers.front();
      state_->answers.pop_front();
    }
  }
  // The presenter may wait for a person; it runs outside the machine's lock.
  if (presenter) answer = presenter(text, caption, style);
  // The lock is taken again, so every box is recorded with the answer it actually got.
  std::lock_guard lock(state_->mutex);
  state_->messageBoxes.push_back({text, caption, style, answer});
  return answer;
}

void SimMachine::AttachConsole() {
  std::lock_guard lock(state_->mutex);
  state_->consoleAttached = true;
}

void SimMachine::DetachConsole() {
  std::lock_guard lock(state_->mutex);
  state_->consoleAttached = false;
}

// Text always accumulates in consoleText but reaches stdout only while a console is attached.
// Error text goes to stderr whether or not one is attached.
void SimMachine::ConsoleWrite(const std::string& text) {
  bool attached = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->consoleText += text;
    attached = state_->consoleAttached;
  }
  if (!attached) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void SimMachine::ConsoleErrorWrite(const std::string& text) {
  {
    std::lock_guard lock(state_->mutex);
    state_->consoleErrorText += text;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace os::sim
