// Numbers in a machine description or a saved state are people's input: one
// that is no whole number or does not fit its field refuses the machine with
// the field's name instead of being converted (1e100 into a 32-bit build
// number has no defined result).
#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "sim_fixture.h"

namespace os::sim {
namespace {

using nlohmann::json;
using testing::SimMachineTest;
using SimNumbers = SimMachineTest;

const char kHub0[] = "/usb/hostControllers/0/rootHub/attached/0";

struct NumberCase {
  std::string field;  // the pointer into the scenario or saved state, and the name the reason gives
  json value;
  bool refused;
};

// The reason a machine is refused with, or "" when it is built.
std::string RefusalOf(const json& scenario, const std::filesystem::path& root, const json* saved = nullptr) {
  try {
    SimMachine machine(scenario, root, saved);
    return "";
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
}

// The last step of the pointer that is no list index: what the reason must name.
std::string NameOf(const std::string& pointer) {
  std::string rest = pointer;
  for (;;) {
    std::string last = rest.substr(rest.rfind('/') + 1);
    if (last.find_first_not_of("0123456789") != std::string::npos) return last;
    rest.resize(rest.rfind('/'));
  }
}

void ExpectRefusal(const NumberCase& c, const std::string& reason) {
  if (!c.refused) {
    EXPECT_EQ(reason, "");
    return;
  }
  EXPECT_NE(reason.find(NameOf(c.field)), std::string::npos) << reason;
}

// Puts each case's value into a copy of `base` and checks the refusal
// `refusalOf` answers for the copy.
template <class RefusalOf>
void ExpectEach(std::span<const NumberCase> cases, const json& base, RefusalOf refusalOf) {
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value.dump());
    json changed = base;
    changed[json::json_pointer(c.field)] = c.value;
    ExpectRefusal(c, refusalOf(changed));
  }
}

TEST_F(SimNumbers, ScenarioNumbersThatDoNotFitTheirFieldAreRefused) {
  const std::string hub = kHub0;
  const NumberCase cases[] = {
      {"/windows/build", 1.91111e+106, true},  // found by fuzzing the loader
      {"/windows/build", 19045.5, true},
      {"/windows/build", 4294967296ull, true},
      {"/windows/build", 4294967295ull, false},
      {"/windows/major", -1, true},
      {"/windows/minor", 1e3, true},
      {"/windows/bits", 64.0, true},
      {"/windows/reportedMajor", json("6"), true},
      {"/pid", -4, true},
      {"/pid", 4, false},
      {"/programRunMs", 1e100, true},
      {"/faults/enumProcessesError", 5e9, true},
      {"/faults/processStartErrors/devconAMD64.exe", -2, true},
      {"/faults/processStartErrors/devconAMD64.exe", 2, false},
      {"/processes/0/pid", 0.5, true},
      {"/resources/0/id", 167.0, true},
      {"/messageBoxAnswers/0", 1e100, true},
      {"/messageBoxAnswers/0", -1, false},
      {hub + "/faults/powerCutAfterRequests", 1e20, true},
      {hub + "/faults/powerCutAfterRequests", 100, false},
      {hub + "/faults/unreadableConfig/0", 256, true},
      {hub + "/faults/requests/0/times", 1e100, true},
      {hub + "/faults/requests/0/replyBytes", -1, true},
      {"/speed", 1e300, true},
      {"/speed", -1, true},
      {"/speed", 1e-9, true},
      {"/speed", json("fast"), true},
      {"/speed", 1000000, false},
      {"/speed", 0.5, false},
  };
  json scenario = SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  scenario["processes"] = {{{"name", "explorer.exe"}, {"pid", 100}}};
  scenario["resources"] = {{{"type", "INI"}, {"id", 167}, {"text", "230830_15_01_04.bin"}}};
  scenario["messageBoxAnswers"] = {1};
  scenario[json::json_pointer(hub + "/faults/requests/0/kind")] = "flashRead";
  ExpectEach(cases, scenario, [&](const json& changed) { return RefusalOf(changed, root_); });
}

TEST_F(SimNumbers, SavedStateNumbersThatDoNotFitTheirFieldAreRefused) {
  json scenario = SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  json state;
  {
    SimMachine first(scenario, root_ / "first");
    state = first.SaveState();
  }
  ASSERT_TRUE(state.contains("/usb/chips/hub0"_json_pointer)) << state.dump();
  const NumberCase cases[] = {
      {"/restartCount", 1e100, true},
      {"/restartCount", 2, false},
      {"/processes/0/pid", 4.5, true},
      {"/usb/nextPdo", -1, true},
      {"/usb/chips/hub0/resetCount", 1e100, true},
      {"/usb/chips/hub0/runningImage", 256, true},
      {"/usb/chips/hub0/bootVid", 65536, true},
      {"/usb/chips/hub0/bootVid", 1e100, true},
      {"/usb/chips/hub0/bootVid", nullptr, false},
      {"/usb/chips/hub0/bootVid", 0x3A9E, false},
      {"/usb/chips/hub0/registers/0x5820", 300, true},
      {"/usb/chips/hub0/registers/0x5820", 0.5, true},
      {"/usb/chips/hub0/registers/0x5820", 0xAA, false},
  };
  ExpectEach(cases, state, [&](const json& saved) { return RefusalOf(scenario, root_ / "second", &saved); });
}

}  // namespace
}  // namespace os::sim
