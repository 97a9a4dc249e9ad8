// Whole runs of the built program as a process on a simulated PC: the machine
// is a JSON scenario written for the run, the state the run leaves is read
// back from TLX_SIM_STATE.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/saved_state.h"

namespace testsupport {

// The version the hubs of the run machines start with, and the carried image's.
inline const std::string kOldVersion = "221117150104";
inline const std::string kImageVersion = "230830150104";

// A family hub "hub<n>" for the run machines: its halves on the given ports,
// known instance ids (so that their power-management keys are known), an
// older firmware; `extra` is merged in (chip settings, faults).
nlohmann::json RunHub(int n, int usb3Port, int usb2Port, const nlohmann::json& extra = nlohmann::json::object());
// `count` hubs side by side on one root hub.
nlohmann::json RootHubs(int count, const nlohmann::json& extra = nlohmann::json::object());
// `count` hubs in a chain: hub1 behind hub0, hub2 behind hub1, ...
nlohmann::json HubChain(int count, const nlohmann::json& extra = nlohmann::json::object());
// The run machine (tests/scenarios/run_pc.json) with `hubs` on its Intel
// controller's root hub and the selective-suspend setting of every hub half
// in its registry.
nlohmann::json RunMachine(const nlohmann::json& hubs);
// The Windows 10 inbox driver's selective-suspend key of a hub half.
std::string PowerKey(int hub, bool usb3);

// The hubs' selective-suspend values of a registry section (a scenario's or
// a saved state's), by "KEY : value name".
using PowerSettings = std::map<std::string, std::string>;
PowerSettings PowerSettingsOf(const nlohmann::json& registry);

// The shipped configuration file with some keys changed, as an administrator
// would replace the embedded resource (the scenario's "resources").
nlohmann::json IniResource(const std::map<std::string, std::string>& changes);
std::vector<uint8_t> SourceFile(const std::string& relativePath);  // below the source folder
std::vector<uint8_t> CarriedImage();

struct RunOutcome {
  ChildResult child;
  SavedState state{nlohmann::json::object()};
  int Code() const { return child.SignedCode(); }
  bool OutHas(const std::string& part) const { return child.out.find(part) != std::string::npos; }
  // The debug lines (they go to standard error) in order.
  bool ErrHas(const std::string& part) const { return child.err.find(part) != std::string::npos; }
  size_t ErrAt(const std::string& part) const { return child.err.find(part); }
};

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program with `args` on `machine` (nullptr: the built-in one)
  // and reads the state it saved. A fresh run starts from the machine as
  // described; otherwise from the state the previous run left.
  RunOutcome Run(const nlohmann::json& machine, const std::vector<std::string>& args, bool fresh = true);
  RunOutcome RunBuiltIn(const std::vector<std::string>& args, bool fresh = true);
  // A host file for the scenario's "files" section ("host" entries are taken
  // from the scenario file's folder).
  std::string PutHostFile(const std::string& name, const std::vector<uint8_t>& bytes);

  std::filesystem::path folder;

 private:
  nlohmann::json lastRegistry_ = nlohmann::json::object();  // as the last run left it
};

}  // namespace testsupport
