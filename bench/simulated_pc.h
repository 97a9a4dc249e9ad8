// The simulated PC every benchmark runs on: the built-in machine with the
// filter driver installed and the benchmark's own USB tree, installed as the
// OS backend while it lives; its folder is removed afterwards. A benchmark
// makes its program objects (pUtility, the dialog) after it and drops them
// before it ends.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "os/sim/machine.h"
#include "os/sim/usb_world.h"

namespace bench {

class SimulatedPc {
 public:
  SimulatedPc(const std::string& folderPrefix, const nlohmann::json& usb) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / (folderPrefix + std::to_string(random()));
    std::filesystem::create_directories(root_);
    nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
    scenario.erase("usb");
    scenario["debugToStderr"] = false;
    scenario["filterDriver"]["installed"] = true;
    machine_ = std::make_shared<os::sim::SimMachine>(scenario, root_);
    auto* m = machine_.get();
    world_ = std::make_shared<os::sim::UsbWorld>(usb, nullptr, machine_->ClockPtr(),
                                                 [m] { return os::sim::FilterListedInRegistry(*m); });
    machine_->AddProvider(world_);
    os::Install(machine_);
  }
  ~SimulatedPc() {
    os::Install(nullptr);
    world_.reset();
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  SimulatedPc(const SimulatedPc&) = delete;
  SimulatedPc& operator=(const SimulatedPc&) = delete;

  os::sim::SimMachine& Machine() { return *machine_; }
  os::sim::UsbWorld& World() { return *world_; }
  uint64_t Now() { return machine_->Clock().Now(); }

 private:
  std::filesystem::path root_;
  std::shared_ptr<os::sim::SimMachine> machine_;
  std::shared_ptr<os::sim::UsbWorld> world_;
};

}  // namespace bench
