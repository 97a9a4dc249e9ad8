// Whole update runs on simulated PCs laid out like the rigs the tool meets:
// many hubs side by side, chains, hubs of the family behind other makers'
// hubs, two host controllers of different makers, and a hub of the family
// that announces another maker. Every hub meant is written (and, with
// reloading, re-found at its own place), no other hub is, and the power
// settings are as before (checked after every run by the fixture).
#include <gtest/gtest.h>

#include "tests/support/program_run.h"

namespace {

using nlohmann::json;
using testsupport::HubChain;
using testsupport::IniResource;
using testsupport::kImageVersion;
using testsupport::kOldVersion;
using testsupport::RootHubs;
using testsupport::RunHub;
using testsupport::RunMachine;
using testsupport::RunOutcome;

constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

class RealRigTest : public testsupport::ProgramRunTest {
 protected:
  static json WithReloading(json machine) {
    machine["resources"] = IniResource({{"EnableRelinkAfterFWUpg", "1"}});
    return machine;
  }
  // Both images of the hub hold the carried image after the table.
  static bool Written(const RunOutcome& run, const std::string& hub) {
    const auto image = testsupport::CarriedImage();
    for (int area = 0; area < 2; ++area) {
      auto flash = run.state.Image(hub, area);
      if (flash.size() < 258 + image.size() || !std::equal(image.begin(), image.end(), flash.begin() + 258))
        return false;
    }
    return true;
  }
};

TEST_F(RealRigTest, EveryHubOfTheRigIsWrittenAndReFound) {
  // A foreign USB 3 hub carries a hub of the family by both halves; a USB 2
  // hub can carry only its USB 2.0 half.
  json usb3Hub = {{"kind", "hub"}, {"id", "dock"}, {"port", 1}, {"vid", "2109"}, {"pid", "0817"}, {"bcdUSB", "0320"},
                  {"manufacturer", "VIA Labs, Inc."}, {"ports", 4}, {"attached", json::array({RunHub(0, 1, 2)})}};
  json lone = RunHub(1, 1, 1);
  lone.erase("usb3");
  json usb2Hub = {{"kind", "hub"}, {"id", "desk"}, {"port", 3}, {"vid", "05E3"}, {"pid", "0610"}, {"bcdUSB", "0210"},
                  {"manufacturer", "GenesysLogic"}, {"ports", 4}, {"attached", json::array({lone})}};
  struct Case {
    const char* name;
    json hubs;
    int count;
  };
  const Case cases[] = {
      {"eight hubs side by side", RootHubs(8), 8},
      {"three hubs chained three deep", HubChain(3), 3},
      {"behind a foreign USB 3 hub and behind a USB 2 hub", json::array({usb3Hub, usb2Hub}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome run = Run(WithReloading(RunMachine(c.hubs)), {"/DOS", "/A"});
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.Code(), 0) << run.child.out;
    EXPECT_TRUE(run.OutHas("Find " + std::to_string(c.count) + " TALX Hub \r\n")) << run.child.out;
    for (int hub = 0; hub < c.count; ++hub) {
      const std::string id = "hub" + std::to_string(hub);
      SCOPED_TRACE(id);
      EXPECT_TRUE(Written(run, id));
      EXPECT_EQ(run.state.ResetCount(id), 1u);
      EXPECT_EQ(run.state.RunningVersion(id), kImageVersion);  // re-found and verified
    }
  }
}

TEST_F(RealRigTest, TwoHostControllersOfDifferentMakers) {
  // hub0 on Intel's controller with Windows' inbox driver, hub1 on the
  // maker's own controller and hub driver, whose setting sits in the USB
  // class key of its driver.
  json machine = RunMachine(RootHubs(1));
  json hub1 = RunHub(1, 2, 5);
  for (const char* half : {"usb3", "usb2"}) hub1[half]["enumerator"] = "KORVANEUSBD_HUB";
  auto driverKey = [](const char* number) {
    return json{{"driver", {{"type", "REG_SZ"}, {"text", std::string("{36fc9e60-c465-11cf-8056-444553540000}\\") + number}}}};
  };
  hub1["usb3"]["properties"] = driverKey("0042");
  hub1["usb2"]["properties"] = driverKey("0043");
  machine["usb"]["hostControllers"].push_back(
      {{"description", "Korvane USB 3.20 eXtensible Host Controller"},
       {"hardwareId", "PCI\\VEN_2C5D&DEV_7316&SUBSYS_00000000&REV_02"},
       {"devicePath", "\\\\?\\pci#ven_2c5d&dev_7316#4&2f5a1c&0&00e4#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}"},
       {"instanceId", "PCI\\VEN_2C5D&DEV_7316\\4&2F5A1C&0&00E4"},
       {"bus", 3}, {"device", 0}, {"function", 0},
       {"rootHub", {{"ports", 8}, {"instance", "5&1f0e2d3c&0&0"}, {"attached", json::array({hub1})}}}});
  for (const char* number : {"0042", "0043"})
    machine["registry"][std::string(kClassKey) + "\\" + number] = {{"SelectiveSuspendEnabled", 1}};
  RunOutcome run = Run(WithReloading(machine), {"/DOS", "/A", "/DBG", "3"});
  ASSERT_TRUE(run.child.exited) << run.child.err;
  EXPECT_EQ(run.Code(), 0) << run.child.out;
  EXPECT_TRUE(run.OutHas("Find 2 TALX Hub \r\n"));
  for (const char* hub : {"hub0", "hub1"}) {
    SCOPED_TRACE(hub);
    EXPECT_TRUE(Written(run, hub));
    EXPECT_EQ(run.state.RunningVersion(hub), kImageVersion);
  }
  // Both stacks' settings were switched off during the run (and are back on:
  // the fixture compares them with the ones before).
  EXPECT_TRUE(run.ErrHas("set it disable szSubKeyHub3=" + std::string(kClassKey) + "\\0042, "));
  EXPECT_TRUE(run.ErrHas("\\Device Parameters\\WDF\\, szKeyName=IdleInWorkingState, szKeyValue=1"));
}

TEST_F(RealRigTest, AHubAnnouncingAnotherMakerIsLeftAlone) {
  json acme = RunHub(1, 3, 4);
  for (const char* half : {"usb3", "usb2"}) {
    acme[half]["manufacturer"] = "Acme Corp";
    acme[half]["iManufacturer"] = 1;
    acme[half]["iSerialNumber"] = 3;
  }
  json hubs = json::array({RunHub(0, 1, 2), acme});
  RunOutcome run = Run(RunMachine(hubs), {"/DOS", "/A", "/MSTR", "KORVANE"});
  ASSERT_TRUE(run.child.exited) << run.child.err;
  EXPECT_EQ(run.Code(), 0) << run.child.out;
  EXPECT_TRUE(run.OutHas("Find 1 TALX Hub \r\n")) << run.child.out;
  EXPECT_TRUE(Written(run, "hub0"));
  EXPECT_FALSE(Written(run, "hub1"));
  EXPECT_EQ(run.state.RunningVersion("hub1"), kOldVersion);
}

}  // namespace
