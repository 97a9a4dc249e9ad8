// SimMachine: construction, the environment's machine, the clock, simulated
// hardware and the accessors tests use. The surface's services are spread
// over machine_files.cpp, machine_registry.cpp, machine_system.cpp,
// machine_processes.cpp and machine_state.cpp.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "os/sim/driver_programs.h"
#include "os/sim/json_number.h"
#include "os/sim/machine_state.h"
#include "os/sim/scenario.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace {

// Returned by DeviceProperty and ChangeDeviceState when no provider claims the instance ID.
constexpr uint32_t kNoSuchDevinst = 0xE000020B;  // ERROR_NO_SUCH_DEVINST

std::optional<nlohmann::json> ReadJsonFile(const std::string& path, std::string* why) {
  // Binary mode hands the parser the file's bytes unchanged; on an open or parse failure *why gets
  // the reason and the result is empty.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    return nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception& e) {
    *why = path + ": " + e.what();
    return std::nullopt;
  }
}

// A new, empty host folder for a machine of the environment.
std::filesystem::path FreshTemporaryRoot() {
  std::random_device random;
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = ".";
  // create_directory answers false for a name that already exists, so a clash moves on to the next
  // attempt; after 100 failures the empty path tells FromEnvironment to give up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tlx-sim-" + std::to_string(random()) + "-" + std::to_string(attempt));
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
  }
  return {};
}

// 0 for virtual time, else virtual milliseconds per real millisecond. The
// real-time clock multiplies elapsed time by the speed and divides waits by
// it, so a speed beyond these bounds (or infinite) has no meaningful clock.
double ClockSpeedOf(const nlohmann::json& scenario) {
  constexpr double kSlowest = 0.001;
  constexpr double kFastest = 1e6;
  const nlohmann::json* given = scenario.is_object() ? MemberOf(scenario, "speed") : nullptr;
  if (!given) return 0;
  // Checked in two steps so that exactly 0 means virtual time while positive speeds below 0.001
  // are refused: 0.0005 passes the first check but throws in the second, and -1 throws in the
  // first; a scenario that is not an object, or has no speed, runs in virtual time.
  const double speed = NumberIn(*given, "speed", 0, kFastest);
  return speed == 0 ? 0 : NumberIn(*given, "speed", kSlowest, kFastest);
}

}  // namespace

SimMachine::SimMachine(const nlohmann::json& scenario, std::filesystem::path root,
                       const nlohmann::json* savedState)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.root = std::move(root);
  std::error_code ec;
  std::filesystem::create_directories(s.root, ec);
  // The clock exists before the scenario is applied, since the scenario and the USB world are
  // built on it.
  s.clock = std::make_shared<Scheduler>(ClockSpeedOf(scenario));
  bool restoreFiles = savedState && savedState->contains("files");
  // When the saved state carries files, the scenario's files are not laid down; the saved state is
  // applied after the scenario, so its values win.
  ApplyScenario(s, scenario, !restoreFiles);
  if (savedState) ApplySavedState(s, *savedState);
  RegisterBuiltInPrograms(*this);
  RegisterDriverPrograms(*this);
  // The USB world sees both the scenario and the saved state and becomes a provider only when one
  // was made; any throw here reaches FromEnvironment's handler.
  if (auto world = MakeUsbWorld(scenario, savedState, *this)) AddProvider(std::move(world));
}

SimMachine::~SimMachine() {
  // Programs still running hold the machine; let them end first.
  std::vector<std::unique_ptr<Thread>> running;
  {
    std::lock_guard lock(state_->mutex);
    // The threads are taken out under the lock but destroyed after it is released, because a
    // thread started by StartThread takes this same mutex as it ends.
    running.swap(state_->unfinishedRuns);
  }
  running.clear();
  // Finish runs only after every unfinished program has been let go.
  state_->Finish(*this);
}

std::shared_ptr<SimMachine> SimMachine::FromEnvironment() {
  nlohmann::json scenario = DefaultScenario();
  std::string why;
  if (const char* file = std::getenv("TLX_SIM_MACHINE"); file && *file) {
    auto loaded = ReadJsonFile(file, &why);
    if (!loaded) {
      std::fprintf(stderr, "simulated PC: TLX_SIM_MACHINE: %s\n", why.c_str());
      return nullptr;
    }
    // The file's sections are merged over the built-in defaults, and its relative host paths are
    // resolved against the file's own folder.
    scenario = WithBuiltInSections(std::move(scenario), *loaded);
    ResolveHostPaths(scenario, std::filesystem::absolute(file).parent_path());
  }
  // atof reads unparseable text as 0, which means virtual time; "2" gives two virtual milliseconds
  // per real one.
  if (const char* speed = std::getenv("TLX_SIM_SPEED"); speed && *speed) scenario["speed"] = std::atof(speed);

  std::optional<nlohmann::json> saved;
  const char* statePath = std::getenv("TLX_SIM_STATE");
  // A state path naming no existing file means a fresh start rather than an error.
  if (statePath && *statePath && std::filesystem::exists(statePath)) {
    saved = ReadJsonFile(statePath, &why);
    if (!saved) {
      std::fprintf(stderr, "simulated PC: TLX_SIM_STATE: %s\n", why.c_str());
      return nullptr;
    }
  }
  auto root = FreshTemporaryRoot();
  if (root.empty()) {
    std::fprintf(stderr, "simulated PC: cannot create a temporary folder for the machine\n");
    return nullptr;
  }
  try {
    auto machine = std::make_shared<SimMachine>(scenario, root, saved ? &*saved : nullptr);
    // Set only on success, so a machine that failed to build has its folder removed in the handler
    // below instead.
    machine->state_->ownsRoot = true;
    // Recorded whenever the variable is set, even when no file existed yet.
    if (statePath) machine->state_->statePath = statePath;
    return machine;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simulated PC: bad machine description: %s\n", e.what());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return nullptr;
  }
}

Scheduler& SimMachine::Clock() { return *state_->clock; }
std::shared_ptr<Scheduler> SimMachine::ClockPtr() { return state_->clock; }

// ---------------------------------------------------------------- for tests
void SimMachine::TrapProcessExit(bool trap) {
  std::lock_guard lock(state_->mutex);
  state_->trapExit = trap;
}

std::filesystem::path SimMachine::HostPath(const std::wstring& windowsPath) {
  std::lock_guard lock(state_->mutex);
  // Resolved without redirection; a path that cannot be resolved gives an empty host path.
  auto r = state_->ResolveLocked(windowsPath, nullptr, /*redirect=*/false);
  return r ? r->host : std::filesystem::path();
}

std::vector<ShownMessageBox> SimMachine::MessageBoxes() {
  std::lock_guard lock(state_->mutex);
  return state_->messageBoxes;
}

void SimMachine::SetMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard lock(state_->mutex);
  state_->answers.assign(answers.begin(), answers.end());
}

void SimMachine::SetMessageBoxPresenter(
    std::function<int(const std::wstring&, const std::wstring&, uint32_t)> presenter) {
  std::lock_guard lock(state_->mutex);
  state_->presenter = std::move(presenter);
}

void SimMachine::SetExitHook(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->exitHook = std::move(hook);
}

std::vector<std::wstring> SimMachine::DebugLines() {
  std::lock_guard lock(state_->mutex);
  return state_->debugLines;
}

std::string SimMachine::ConsoleText() {
  std::lock_guard lock(state_->mutex);
  return state_->consoleText;
}

std::string SimMachine::ConsoleErrorText() {
  std::lock_guard lock(state_->mutex);
  return state_->consoleErrorText;
}

bool SimMachine::ConsoleAttached() {
  std::lock_guard lock(state_->mutex);
  return state_->consoleAttached;
}

bool SimMachine::RunHeld() {
  std::lock_guard lock(state_->mutex);
  return state_->runHeld;
}

int SimMachine::RestartCount() {
  std::lock_guard lock(state_->mutex);
  return state_->restartCount;
}

void SimMachine::AddProvider(std::shared_ptr<DeviceProvider> provider) {
  if (!provider) return;
  std::lock_guard lock(state_->mutex);
  state_->providers.push_back(std::move(provider));
}

// ---------------------------------------------------------------- devices
namespace {
// A device of a provider as the process sees it: once the process has
// cancelled its device requests, no new request reaches the device.
class ProcessDevice : public Device {
 public:
  ProcessDevice(std::unique_ptr<Device> device, std::shared_ptr<std::atomic<bool>> cancelled)
      : device_(std::move(device)), cancelled_(std::move(cancelled)) {}
  // The flag is read at the start of each request, so a request already inside the device is not
  // stopped by this check; once set, every new request fails at its start with kOperationAborted
  // and never reaches the device.
  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    if (*cancelled_) return {IoResult::Stage::kStartFailed, err::kOperationAborted, 0};
    return device_->Control(code, in, out);
  }

 private:
  std::unique_ptr<Device> device_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};
}  // namespace

// Providers are asked outside the machine's lock: they may wait for the clock.
std::unique_ptr<Device> SimMachine::OpenDevice(const std::wstring& path, uint32_t* error) {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  std::shared_ptr<std::atomic<bool>> cancelled;  // this process's
  {
    std::lock_guard lock(state_->mutex);
    providers = state_->providers;
    // The flag is fixed when the device opens: a later BeginProcess makes a new flag, and devices
    // opened before keep the old one.
    cancelled = state_->deviceRequestsCancelled;
  }
  uint32_t dummy = 0;
  if (!error) error = &dummy;
  // Providers are tried in the order they were added; the error is cleared before each so one
  // provider's leftover value cannot end the search.
  for (const auto& p : providers) {
    *error = 0;
    auto device = p->Open(path, error);
    if (device) {
      *error = 0;
      // The log has its own mutex, so recording a request never takes the machine's lock.
      std::shared_ptr<DeviceRequestLog> log = state_->deviceRequests;  // fixed at construction
      auto sink = std::make_shared<const DeviceRequestSink>([log](const DeviceRequestRecord& record) {
        std::lock_guard lock(log->mutex);
        log->records.push_back(record);
      });
      // The cancel check sits between the recording wrapper and the provider's device.
      auto cancellable = std::make_unique<ProcessDevice>(std::move(device), cancelled);
      return RecordDeviceRequests(std::move(cancellable), path, std::move(sink));
    }
    if (*error != 0) return nullptr;  // known to this provider, but cannot be opened
  }
  *error = err::kFileNotFound;
  return nullptr;
}

std::vector<DeviceRequestRecord> SimMachine::DeviceRequests() {
  std::lock_guard lock(state_->deviceRequests->mutex);
  return state_->deviceRequests->records;
}

void SimMachine::ClearDeviceRequests() {
  std::lock_guard lock(state_->deviceRequests->mutex);
  state_->deviceRequests->records.clear();
}

std::optional<std::vector<DeviceInterface>> SimMachine::DeviceInterfaces(const std::wstring& classGuid,
                                                                         uint32_t* error) {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    std::lock_guard lock(state_->mutex);
    providers = state_->providers;
  }
  std::vector<DeviceInterface> out;
  // Every provider adds its interfaces, and the call itself never fails.
  for (const auto& p : providers) p->AppendInterfaces(classGuid, out);
  if (error) *error = 0;
  return out;
}

uint32_t SimMachine::DeviceProperty(const std::wstring& instanceId, uint32_t property, RegValue* value) {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    std::lock_guard lock(state_->mutex);
    providers = state_->providers;
  }
  for (const auto& p : providers) {
    uint32_t error = 0;
    // The first provider that claims the instance answers, with its own error code.
    if (p->Property(instanceId, property, value, &error)) return error;
  }
  return kNoSuchDevinst;
}

StateChangeResult SimMachine::ChangeDeviceState(const std::wstring& instanceId, uint32_t newState) {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    std::lock_guard lock(state_->mutex);
    providers = state_->providers;
  }
  for (const auto& p : providers) {
    StateChangeResult result;
    // As with properties, the first provider that claims the instance decides the result.
    if (p->ChangeState(instanceId, newState, &result)) return result;
  }
  return StateChangeResult{kNoSuchDevinst, 0};
}

void SimMachine::ClearOutputs() {
  std::lock_guard lock(state_->mutex);
  state_->messageBoxes.clear();
  state_->debugLines.clear();
  state_->consoleText.clear();
  state_->consoleErrorText.clear();
}

void SimMachine::BeginProcess() {
  std::lock_guard lock(state_->mutex);
  // A new flag rather than a reset of the old one, so devices opened by an earlier process stay
  // cancelled.
  state_->deviceRequestsCancelled = std::make_shared<std::atomic<bool>>(false);
}

bool SimMachine::DeviceRequestsCancelled() {
  std::lock_guard lock(state_->mutex);
  return *state_->deviceRequestsCancelled;
}

void SimMachine::CancelDeviceRequests() {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  std::shared_ptr<std::atomic<bool>> cancelled;
  {
    std::lock_guard lock(state_->mutex);
    providers = state_->providers;
    cancelled = state_->deviceRequestsCancelled;
  }
  *cancelled = true;
  for (const auto& p : providers) p->CancelRequests();
}

int SimMachine::RestartDevicesByHardwareId(const std::wstring& hardwareId) {
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    std::lock_guard lock(state_->mutex);
    // With this fault set, no provider is asked and nothing is restarted.
    if (state_->faults.deviceRestartRefused) return 0;
    providers = state_->providers;
  }
  int restarted = 0;
  // The count adds up the devices every provider restarted.
  for (const auto& p : providers) restarted += p->RestartByHardwareId(hardwareId);
  return restarted;
}

// ---------------------------------------------------------------- time and threads
uint64_t SimMachine::NowMs() { return state_->clock->Now(); }
void SimMachine::Sleep(uint32_t ms) { state_->clock->Sleep(ms); }
std::unique_ptr<Lock> SimMachine::NewLock() { return state_->clock->NewLock(); }
std::unique_ptr<Event> SimMachine::NewEvent(bool manualReset) { return state_->clock->NewEvent(manualReset); }

std::unique_ptr<Thread> SimMachine::StartThread(std::function<void()> body) {
  // A thread's redirection switch ends with the thread, so a later thread
  // that gets the same id starts with redirection on.
  State* s = state_.get();
  return state_->clock->StartThread([s, body = std::move(body)] {
    // Its destructor runs when body returns or unwinds with an exception, so the thread's id
    // leaves redirectionOff either way.
    struct Forget {
      State* s;
      ~Forget() {
        std::lock_guard lock(s->mutex);
        s->redirectionOff.erase(std::this_thread::get_id());
      }
    } forget{s};
    body();
  });
}

}  // namespace os::sim
