// Hardware ids of a hub, its restart through the device console program
// (64-bit Windows) or a device state change (32-bit), and the device
// registry properties as text.
#include <gtest/gtest.h>

#include "base/wide_text.h"
#include "tests/support/hub_scan_fixture.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

class HardwareIdTest : public HubScanTest {
 protected:
  HubInfo InfoOf(const std::string& id, int half) {
    HubInfo info;
    std::lock_guard lock(World().Core()->mutex);
    info.strConnectedHubName = Half(id, half).InterfacePath().substr(4);
    return info;
  }
  bool Away(const std::string& id, int half) {
    std::lock_guard lock(World().Core()->mutex);
    return !World().Core()->Present(Half(id, half));
  }
};

TEST_F(HardwareIdTest, HardwareIdsOfTheNamedHubFirstIdFirst) {
  Boot(FamilyHubs(2));
  std::array<std::wstring, 16> ids;
  ASSERT_EQ(U().ucGetHubHWId(InfoOf("hub1", 1), ids, false), 2);
  EXPECT_EQ(ids[0], L"USB\\VID_3A9E&PID_0571&REV_0104");
  EXPECT_EQ(ids[1], L"USB\\VID_3A9E&PID_0571");
  EXPECT_TRUE(DevconCommands().empty());
  std::wstring driver;
  {
    std::lock_guard lock(World().Core()->mutex);
    driver = Half("hub1", 1).driverKey;
  }
  EXPECT_EQ(L"{36fc9e60-c465-11cf-8056-444553540000}\\" + U().m_strDriverKey[0], driver);

  HubInfo nobody;
  nobody.strConnectedHubName = L"USB#VID_3A9E&PID_0570#gone#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  EXPECT_EQ(U().ucGetHubHWId(nobody, ids, true), 0);
  EXPECT_TRUE(DevconCommands().empty());  // nothing to restart
}

TEST_F(HardwareIdTest, AHubWithAnMcciNameHasItsHardwareIds) {
  // The walk names such a hub "{...}" with its first digits lowered by one;
  // the hardware-id lookup compared only the text after a "#".
  Boot(FamilyHubs(1, {{"usb3", {{"enumerator", "KORVANEUSBD_HUB"},
                                {"stack", {{"mcci", {{"device", 10}}}}}}}}));
  HubInfo info;
  info.strConnectedHubName = L"{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}";
  std::array<std::wstring, 16> ids;
  ASSERT_EQ(U().ucGetHubHWId(info, ids, true), 2);
  EXPECT_EQ(ids[0], L"KORVANEUSBD_HUB\\VID_3A9E&PID_0570&REV_0104");
  auto runs = DevconCommands();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], L"C:\\TLXTool.\\devconAMD64.exe Restart KORVANEUSBD_HUB\\VID_3A9E&PID_0570&REV_0104");
  // Its device text for the power settings names its device key.
  auto texts = U().vGet508HardwareID(info);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].find(L"KORVANEUSBD_HUB#VID_3A9E&PID_0570#"), 4u) << texts[0];
}

TEST_F(HardwareIdTest, On64BitWindowsTheDeviceConsoleProgramRestartsTheHub) {
  Boot(FamilyHubs(1, {{"chip", {{"restartAwayMs", 300}}}}));
  std::array<std::wstring, 16> ids;
  uint64_t start = Now();
  ASSERT_EQ(U().ucGetHubHWId(InfoOf("hub0", 0), ids, true), 2);
  auto runs = Machine().ProcessRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].application, L"C:\\TLXTool.\\devconAMD64.exe");
  EXPECT_EQ(runs[0].commandLine, L"Restart USB\\VID_3A9E&PID_0570&REV_0104");
  EXPECT_TRUE(runs[0].hidden);
  EXPECT_TRUE(runs[0].viaShell);
  EXPECT_TRUE(runs[0].finished);
  EXPECT_EQ(runs[0].exitCode, 0u);  // a device was restarted
  EXPECT_TRUE(Logged(L"Trigger Device!!!!!Get Hub ID Number, strDevConParam[Restart USB\\VID_3A9E&PID_0570&REV_0104]"));
  EXPECT_GE(Now() - start, 1000u);  // the program's run, then 500 ms twice
  EXPECT_FALSE(Away("hub0", 0));
}

TEST_F(HardwareIdTest, On32BitWindowsAStateChangeRestartsTheHub) {
  Boot(FamilyHubs(1, {{"chip", {{"restartAwayMs", 400}}}}), {{"windows", {{"bits", 32}, {"wow64", false}}}});
  std::array<std::wstring, 16> ids;
  uint32_t stackBefore = Half("hub0", 0).stack;
  uint64_t start = Now();
  ASSERT_EQ(U().ucGetHubHWId(InfoOf("hub0", 0), ids, true), 2);
  EXPECT_TRUE(Machine().ProcessRuns().empty());
  EXPECT_NE(Half("hub0", 0).stack, stackBefore);  // the device stack was rebuilt
  EXPECT_EQ(Now() - start, 400u + 500u);  // the state change returns once the hub has started again
  EXPECT_FALSE(Away("hub0", 0));
}

TEST_F(HardwareIdTest, StateChangeThatOnlyFlagsARebootIsAFailedRestart) {
  // Windows accepts the change but cannot stop the hub now (a stick below it
  // is open): the hub keeps its stack, and the restart counts as failed.
  Boot(FamilyHubs(1, {{"faults", {{"restartNeedsReboot", true}}}}), {{"windows", {{"bits", 32}, {"wow64", false}}}});
  const std::wstring instance = Half("hub0", 0).InstanceId();
  uint32_t stackBefore = Half("hub0", 0).stack;
  EXPECT_FALSE(U().bChangeDeviceStatus(instance, 3));
  EXPECT_EQ(Half("hub0", 0).stack, stackBefore);
  EXPECT_TRUE(Logged(L"the device needs a restart or reboot (DI_NEEDRESTART/DI_NEEDREBOOT), not restarted, instance[" +
                     instance + L"]"));
  std::array<std::wstring, 16> ids;
  EXPECT_EQ(U().ucGetHubHWId(InfoOf("hub0", 0), ids, true), 2);  // the ids are still delivered
}

TEST_F(HardwareIdTest, DeviceTextsForThePowerSettingsAreTheHubsPaths) {
  Boot(FamilyHubs(2));
  auto texts = U().vGet508HardwareID(InfoOf("hub0", 1));
  ASSERT_EQ(texts.size(), 1u);
  std::lock_guard lock(World().Core()->mutex);
  // As SetupAPI lists it: in lower case.
  EXPECT_EQ(texts[0], L"\\\\?\\usb#vid_3a9e&pid_0571#sn1000#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(wtext::Upper(texts[0]), wtext::Upper(Half("hub0", 1).InterfacePath()));
}

struct PropertyCase {
  const char* name;
  uint32_t property;
  json value;
  std::wstring text;
};

class PropertyTextTest : public HardwareIdTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTextTest, ByRegistryType) {
  const PropertyCase& c = GetParam();
  json usb = FamilyHubs(1);
  usb["hostControllers"][0]["properties"] = {{std::to_string(c.property), c.value}};
  Boot(usb);
  EXPECT_EQ(U().vGetSetupDiDeviceRegistryProperty(World().Core()->hosts[0].instanceId, c.property), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    HardwareId, PropertyTextTest,
    ::testing::Values(
        PropertyCase{"String", 0x00, {{"type", "REG_SZ"}, {"text", "xHCI"}}, L"xHCI"},
        PropertyCase{"StringWithoutTerminator", 0x00, {{"type", "REG_SZ"}, {"hex", "41004200"}}, L"AB"},
        PropertyCase{"FirstOfAList", 0x01, {{"type", "REG_MULTI_SZ"}, {"hex", "41000000420000000000"}}, L"A"},
        PropertyCase{"BusNumber", 0x15, {{"type", "REG_DWORD"}, {"hex", "0a000000"}}, L"10"},
        PropertyCase{"Address", 0x1C, {{"type", "REG_DWORD"}, {"hex", "01001400"}}, L"1 20"},
        PropertyCase{"OtherNumberLowestByte", 0x09, {{"type", "REG_DWORD"}, {"hex", "05010000"}}, L"5"},
        PropertyCase{"ShortNumber", 0x15, {{"type", "REG_DWORD"}, {"hex", "0c"}}, L"12"},
        PropertyCase{"Binary", 0x15, {{"type", "REG_BINARY"}, {"hex", "0a"}}, L""},
        PropertyCase{"NoData", 0x00, {{"type", "REG_SZ"}, {"hex", ""}}, L""},
        PropertyCase{"TooLarge", 0x00, {{"type", "REG_SZ"}, {"text", std::string(3000, 'x')}}, L""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
