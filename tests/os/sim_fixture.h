// A simulated PC per test, in a fresh host folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "os/sim/machine.h"
#include "tests/support/sim_pc.h"

namespace os::sim::testing {

// A new empty host folder for one machine, removed by the fixture.
inline std::filesystem::path FreshFolder() { return testsupport::FreshTempFolder("tlx-os-test"); }

inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::span<const uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class SimMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = FreshFolder(); }
  void TearDown() override {
    os::Install(nullptr);
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Builds the machine of a scenario (the built-in one by default), quiet on
  // stderr, with process ends trapped.
  SimMachine& Make(nlohmann::json scenario = SimMachine::DefaultScenario()) {
    if (!scenario.contains("debugToStderr")) scenario["debugToStderr"] = false;
    machine_ = std::make_shared<SimMachine>(scenario, root_);
    os::Install(machine_);
    machine_->TrapProcessExit(true);
    return *machine_;
  }

  std::filesystem::path root_;
  std::shared_ptr<SimMachine> machine_;
};

}  // namespace os::sim::testing
