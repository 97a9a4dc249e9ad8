// Selective suspend of the hubs in the registry: the key and value of every
// Windows version and driver stack, values written only when they differ,
// missing keys never created, and the failure rules.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/hub_scan_fixture.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

// An empty object means "keep the default machine", which is Windows 10; BootHub then leaves the
// windows key out of the patch.
const json kWin10 = json::object();
const json kWin8 = {{"major", 6}, {"minor", 2}, {"build", 9200}};
const json kWin7 = {{"major", 6}, {"minor", 1}, {"build", 7601}};
// The trailing backslash lets a driver-key number such as 0003 be appended directly.
const wchar_t kClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\";
// The Enum paths below spell this instance in upper case.
constexpr const char* kInstance = "6&2f1a3c&0&1";

class PowerTest : public HubScanTest {
 protected:
  // One family hub whose USB 3.0 half runs on `enumerator`, on a host with
  // `description`; `registry` holds the machine's keys.
  void BootHub(const json& windows, const std::string& enumerator, const std::string& description,
               const json& registry, const json& faults = json::object()) {
    // One family hub whose USB 3.0 half gets the given enumerator and instance; the rest comes
    // from FamilyHubs.
    json usb = FamilyHubs(1, {{"usb3", {{"enumerator", enumerator}, {"instance", kInstance}}}});
    // The host description decides which branch is taken, such as inbox, Intel, AMD or Renesas,
    // together with the enumerator and Windows version.
    usb["hostControllers"][0]["description"] = description;
    json patch = {{"registry", registry}, {"faults", faults}};
    if (!windows.empty()) patch["windows"] = windows;
    Boot(usb, patch);
  }
  // Builds the power info the utility expects for hub0. The core mutex is held because the
  // simulated world's hub and host tables are read here.
  HubPowerInfo Info(uint8_t makersHost = 0) {
    HubPowerInfo info;
    std::lock_guard lock(World().Core()->mutex);
    info.strConnectedHubName = Half("hub0", 0).InterfacePath().substr(4);
    info.strVID = L"3a9e";
    info.strPID = L"0570";
    info.strbcdUSB = L"0320";
    info.strHostDescription = World().Core()->hosts[0].description;
    info.ucMakersHost = makersHost;
    return info;
  }
  // Returns nothing when the value is missing or shorter than a DWORD.
  std::optional<uint32_t> Value(const std::wstring& key, const std::wstring& name) {
    os::RegValue v;
    if (Machine().RegQueryValue(key, name, &v) != 0 || v.data.size() < 4) return std::nullopt;
    // Bytes assemble little-endian, so 00 00 00 00 reads as 0 and 01 00 00 00 as 1. The top byte
    // is widened first so that shifting it into bit 31 stays unsigned.
    return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  }
  // Reads the relink flag of the driver entry selected by m_DriverNum.
  uint8_t Relink() { return Hubs().m_DriverInfo[Hubs().m_DriverNum].bRelinkRequired; }
  // Takes the last component of the half's driver key, for example "...\\0003" gives "0003".
  std::wstring DriverKeyNumber() {
    std::lock_guard lock(World().Core()->mutex);
    std::wstring key = Half("hub0", 0).driverKey;
    return key.substr(key.rfind(L'\\') + 1);
  }
};

// Enum path of the hub's device parameters under the given root, with the instance in upper case;
// rows append "\\WDF\\" or "\\".
std::wstring DevicePart(const std::wstring& root) {
  return L"System\\CurrentControlSet\\Enum\\" + root + L"VID_3a9e&PID_0570\\6&2F1A3C&0&1\\Device Parameters";
}

// One branch of the power-setting code: the machine that selects it, the key and value it must
// change, and a log fragment unique to it.
struct Row {
  const char* name;
  json windows;
  const char* enumerator;
  const char* description;
  std::wstring key;  // empty: the class key of the hub's driver
  const wchar_t* valueName;
  const wchar_t* logged;
};

class PowerRowTest : public PowerTest, public ::testing::WithParamInterface<Row> {};

// Switches the row's value off, checks the write, the relink flag and the log, then restores it.
TEST_P(PowerRowTest, SwitchesTheRowsValueOff) {
  const Row& row = GetParam();
  // Every candidate key exists with selective suspend on; only the row's changes.
  json registry = json::object();
  // Narrows the wide key and name one character at a time, which holds only for ASCII paths, and
  // seeds the value at 1, meaning suspend on.
  auto add = [&](const std::wstring& key, const wchar_t* name) {
    registry[std::string(key.begin(), key.end())][std::string(name, name + std::wcslen(name))] = 1;
  };
  // The first boot only yields the driver-key number, which class-key rows need before the
  // registry can be seeded.
  BootHub(row.windows, row.enumerator, row.description, registry);
  std::wstring key = row.key.empty() ? kClassKey + DriverKeyNumber() : row.key;
  add(key, row.valueName);
  BootHub(row.windows, row.enumerator, row.description, registry);
  std::array<std::wstring, 16> ids;
  U().ucGetHubHWId(Info(), ids, false);  // the driver-key table of the last scan

  // Target 0 switches selective suspend off.
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  EXPECT_EQ(Value(key, row.valueName), 0u) << std::string(key.begin(), key.end());
  EXPECT_EQ(Relink(), 1);
  EXPECT_TRUE(Logged(row.logged));
  EXPECT_TRUE(Logged(L"Hub's power management is enable, set it disable szSubKeyHub3=" + key + L", szKeyName=" +
                     row.valueName + L", szKeyValue=1"));

  // A later scan of another hub leaves its own driver key in the table; the
  // restore puts back the very value that was changed, and only that one.
  U().m_strDriverKey.fill(L"9999");
  EXPECT_TRUE(U().bRestoreHubPowerManagement());
  EXPECT_EQ(Value(key, row.valueName), 1u);
  // Restoring with the replaced table neither reads nor creates the 9999 key; open returning 2
  // means the key is still absent.
  EXPECT_EQ(Machine().RegOpenKey(kClassKey + std::wstring(L"9999"), false), 2u);
  EXPECT_TRUE(U().m_PowerSettingChanges.empty());
}

// Windows 10 inbox stacks use IdleInWorkingState under WDF, or EnableSelectiveSuspend directly
// when the host description reads "Standard Enhanced..."; a description starting with "Enhanced"
// still takes the WDF path. Maker's-driver rows use SelectiveSuspendEnabled on the class key, and
// Windows 7 vendor rows use the Enum key of their own enumerator, except AMD with an "&" instance,
// which uses USB.
INSTANTIATE_TEST_SUITE_P(
    Power, PowerRowTest,
    ::testing::Values(
        Row{"Win10Inbox", kWin10, "USB", "Intel(R) USB 3.20 eXtensible Host Controller", DevicePart(L"USB\\") + L"\\WDF\\",
            L"IdleInWorkingState", L"Win8 or Win10 Inbox driver"},
        Row{"Win10InboxEnhanced", kWin10, "USB", "Standard Enhanced PCI to USB Host Controller",
            DevicePart(L"USB\\") + L"\\", L"EnableSelectiveSuspend", L"Win8 or Win10 Inbox driver"},
        Row{"Win10EnhancedFirstWordOnly", kWin10, "USB", "Enhanced Host Controller", DevicePart(L"USB\\") + L"\\WDF\\",
            L"IdleInWorkingState", L"Win8 or Win10 Inbox driver"},
        Row{"Win8MakersDriver", kWin8, "KORVANEUSBD_HUB", "Korvane USB 3.0 Host Controller", L"",
            L"SelectiveSuspendEnabled", L"MCCI driver USB 3.0 on Win 8"},
        Row{"Win10MakersDriver", kWin10, "KORVANEUSBD", "Korvane USB 3.0 Host Controller", L"",
            L"SelectiveSuspendEnabled", L"Korvane driver USB 3.0 driver"},
        Row{"Win7MakersDriver", kWin7, "KORVANEUSBD", "Korvane USB 3.0 Host Controller", L"",
            L"SelectiveSuspendEnabled", L"MCCI driver USB 3.0 "},
        Row{"Win7Intel", kWin7, "IUSB3", "Intel(R) USB 3.0 eXtensible Host Controller", DevicePart(L"IUSB3\\"),
            L"EnableSelectiveSuspend", L"Intel driver USB 3.0 , HubName["},
        Row{"Win7AmdWithAmpersand", kWin7, "AMDUSB30", "AMD USB 3.0 eXtensible Host Controller", DevicePart(L"USB\\"),
            L"EnableSelectiveSuspend", L"AMD driver USB 3.0 , strSubKeyRoot[System\\CurrentControlSet\\Enum\\USB\\"},
        Row{"Win7Renesas", kWin7, "RENESAS_USB3", "Renesas Electronics USB 3.0 Host Controller",
            DevicePart(L"RENESAS_USB3\\"), L"EnableSelectiveSuspend", L"RENESAS driver USB 3.0 , HubName["},
        Row{"Win7Nec", kWin7, "NUSB3", "NEC Electronics USB 3.0 Host Controller", DevicePart(L"NUSB3\\"),
            L"EnableSelectiveSuspend", L"NEC driver USB 3.0 , HubName["},
        Row{"Win7Other", kWin7, "USB", "ASMedia USB 3.0 eXtensible Host Controller", DevicePart(L"USB\\"),
            L"EnableSelectiveSuspend", L"Others driver USB 3.0 , HubName["}),
    [](const auto& info) { return std::string(info.param.name); });

// Instance "0001" has no "&", so the AMD branch builds the key under AMDUSB30 and takes the
// instance as the serial.
TEST_F(PowerTest, AmdInstanceWithoutAmpersandUsesItsOwnEnumerator) {
  std::wstring key = L"System\\CurrentControlSet\\Enum\\AMDUSB30\\VID_3a9e&PID_0570\\0001\\Device Parameters";
  json usb = FamilyHubs(1, {{"usb3", {{"enumerator", "AMDUSB30"}, {"instance", "0001"}}}});
  Boot(usb, {{"windows", kWin7}, {"registry", {{std::string(key.begin(), key.end()), {{"EnableSelectiveSuspend", 1}}}}}});
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  EXPECT_EQ(Value(key, L"EnableSelectiveSuspend"), 0u);
  EXPECT_TRUE(Logged(L"AMD driver USB 3.0 , HubName[AMDUSB30#VID_3A9E&PID_0570#0001#"));
  EXPECT_TRUE(Logged(L"strSN[0001]"));
}

// makersHost 1 on Windows 7 returns true without writing anything or asking for a relink.
TEST_F(PowerTest, Windows7OnTheMakersHostTouchesNothing) {
  std::wstring key = DevicePart(L"USB\\");
  BootHub(kWin7, "USB", "Korvane USB 3.0 Host Controller",
          {{std::string(key.begin(), key.end()), {{"EnableSelectiveSuspend", 1}}}});
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(1), 0));
  EXPECT_EQ(Value(key, L"EnableSelectiveSuspend"), 1u);
  EXPECT_EQ(Relink(), 0);
}

// A value already at 0 is neither written (flush count 0) nor marked for relink.
TEST_F(PowerTest, AValueAtTheTargetIsLeftAloneAndRestoredAtTheEnd) {
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  BootHub(kWin10, "USB", "xHCI", {{std::string(key.begin(), key.end()), {{"IdleInWorkingState", 0}}}});
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  EXPECT_EQ(Machine().RegFlushCount(key), 0);  // nothing written
  EXPECT_EQ(Relink(), 0);

  HubPowerInfo end = Info();
  end.strHardwareID = L"\\\\?\\" + end.strConnectedHubName;  // the hub's device path
  // Target 1 with the device path in strHardwareID switches the value back on; the log shows the
  // value found, 0.
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(end, 1));
  EXPECT_EQ(Value(key, L"IdleInWorkingState"), 1u);
  EXPECT_TRUE(Logged(L"Hub's power management is enable, set it disable szSubKeyHub3=" + key +
                     L", szKeyName=IdleInWorkingState, szKeyValue=0"));
}

// The key exists but the value does not: it is created at 0 and the hub is marked for relink.
TEST_F(PowerTest, AMissingValueOfAnExistingKeyIsWritten) {
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  BootHub(kWin10, "USB", "xHCI", {{std::string(key.begin(), key.end()), json::object()}});
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  EXPECT_EQ(Value(key, L"IdleInWorkingState"), 0u);
  EXPECT_EQ(Relink(), 1);
  // ... and removed again at the end: the key is as it was.
  EXPECT_TRUE(U().bRestoreHubPowerManagement());
  os::RegValue value;
  // After the restore, the query returns 2 because the value was deleted, not set to 1.
  EXPECT_EQ(Machine().RegQueryValue(key, L"IdleInWorkingState", &value), 2u);
}

// A full scan that finds the value already at 0 records no change, so the restore keeps the user's
// 0.
TEST_F(PowerTest, TheRestoreLeavesAValueTheUserHadSwitchedOffAlone) {
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  BootHub(kWin10, "USB", "xHCI", {{std::string(key.begin(), key.end()), {{"IdleInWorkingState", 0}}}});
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(U().bRestoreHubPowerManagement());
  EXPECT_EQ(Value(key, L"IdleInWorkingState"), 0u);
}

TEST_F(PowerTest, HalvesRejectedAfterTheirSettingChangedAreRestoredToo) {
  // The setting is switched off before the version tests; these halves are
  // then left out, and the restore used to cover listed hubs only.
  struct Case {
    const char* name;
    json hub;
    std::function<void(CHubUtility&)> criteria;
  };
  // One case per rejection: a 508-generation running version, a filtered firmware ID, and both
  // register reads failing with error 31.
  const Case cases[] = {
      {"chip of the 508 generation", {{"chip", {{"runningVersion", "221117050104"}}}}, [](CHubUtility&) {}},
      {"version filtered out", json::object(), [](CHubUtility& u) { u.m_strFW_Indetify = L"230830150104"; }},
      {"version unreadable",
       {{"faults", {{"requests", {{{"kind", "registerRead"}, {"error", 31}}, {{"kind", "oldRegisterRead"}, {"error", 31}}}}}}},
       [](CHubUtility&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json usb = FamilyHubs(1, {{"usb3", {{"instance", kInstance}}}});
    // The case's patch is merged into the hub attached to the first root port.
    usb["hostControllers"][0]["rootHub"]["attached"][0].merge_patch(c.hub);
    std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
    Boot(usb, {{"registry", {{std::string(key.begin(), key.end()), {{"IdleInWorkingState", 1}}}}}});
    // The criteria are set on the utility before the scan, so they apply during the walk.
    c.criteria(U());
    Scan();
    // Every case ends with no hub listed, yet the value was already switched off.
    EXPECT_EQ(List().m_ucCount, 0);
    EXPECT_EQ(Value(key, L"IdleInWorkingState"), 0u);  // switched off during the walk
    EXPECT_TRUE(U().bRestoreHubPowerManagement());
    EXPECT_EQ(Value(key, L"IdleInWorkingState"), 1u);
  }
}

TEST_F(PowerTest, AHubWithAnMcciNameIsSwitchedOnItsOwnKeyAndBack) {
  // "{...}" names have no "#": their hub got no hardware ids, its setting was
  // not switched, and a restore wrote below "...\\\\Device Parameters".
  for (const json& windows : {kWin10, kWin7}) {
    SCOPED_TRACE(windows.dump());
    // The MCCI stack gives the half a "{...}" name; a first boot is needed only to learn its
    // driver-key number.
    json usb = FamilyHubs(1, {{"usb3",
                               {{"enumerator", "KORVANEUSBD_HUB"},
                                {"instance", kInstance},
                                {"stack", {{"mcci", {{"device", 10}}}}}}}});
    Boot(usb);
    std::wstring key = kClassKey + DriverKeyNumber();
    json patch = {{"registry", {{std::string(key.begin(), key.end()), {{"SelectiveSuspendEnabled", 1}}}}}};
    if (!windows.empty()) patch["windows"] = windows;
    Boot(usb, patch);
    ASSERT_EQ(Scan(), 0);
    ASSERT_EQ(List().m_ucCount, 1);
    EXPECT_EQ(Value(key, L"SelectiveSuspendEnabled"), 0u);
    // The hardware ID is built from the enumerator, VID, PID and revision even though the name has
    // no "#".
    EXPECT_EQ(Hubs().m_DriverInfo[0].HardwareID, "KORVANEUSBD_HUB\\VID_3A9E&PID_0570&REV_0104");
    EXPECT_FALSE(Logged(L"\\\\Device Parameters"));
    EXPECT_TRUE(U().bRestoreHubPowerManagement());
    EXPECT_EQ(Value(key, L"SelectiveSuspendEnabled"), 1u);
  }
}

// With no key, the call still returns true: it logs the create failure with code 2, creates
// nothing and leaves relink off.
TEST_F(PowerTest, AMissingKeyIsNeverCreated) {
  BootHub(kWin10, "USB", "xHCI", json::object());
  EXPECT_TRUE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  EXPECT_TRUE(Logged(L"RegCreateKeyEx fail, szSubKeyHub3=" + key + L", dwErrorCode=2"));
  EXPECT_EQ(Machine().RegOpenKey(key, false), 2u);
  EXPECT_EQ(Relink(), 0);
}

// When the write is denied, the call returns false, logs the attempt and leaves the value at 1.
TEST_F(PowerTest, AFailedChangeOfAnExistingValueEndsWithFalse) {
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  std::string k(key.begin(), key.end());
  BootHub(kWin10, "USB", "xHCI", {{k, {{"IdleInWorkingState", 1}}}}, {{"registryWriteDenied", {k}}});
  EXPECT_FALSE(U().bSetHubPowerManagementByRegistry(Info(), 0));
  EXPECT_TRUE(Logged(L"set registry value fail, szSubKeyHub3=" + key + L", szKeyName=IdleInWorkingState, szKeyValue=0"));
  EXPECT_EQ(Value(key, L"IdleInWorkingState"), 1u);
}

// After a scan switches the setting off, the hub is restarted through devcon by its hardware ID
// and stays listed.
TEST_F(PowerTest, TheScanSwitchesPowerManagementOffAndRestartsTheHub) {
  std::wstring key = DevicePart(L"USB\\") + L"\\WDF\\";
  BootHub(kWin10, "USB", "xHCI", {{std::string(key.begin(), key.end()), {{"IdleInWorkingState", 1}}}});
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Value(key, L"IdleInWorkingState"), 0u);
  EXPECT_TRUE(Hubs().m_DriverInfo[0].bRelinkRequired);
  EXPECT_TRUE(Logged(L"Trigger Hub, strHubInfo.strConnectedHubName["));
  auto runs = DevconCommands();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0], L"C:\\TLXTool.\\devconAMD64.exe Restart USB\\VID_3A9E&PID_0570&REV_0104");
  EXPECT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, ObjectName("hub0", 0));
}

// A device on port 2 of the USB 3.0 half keeps that half's value at 1 on Windows 7, and no log
// line names PID 0570.
TEST_F(PowerTest, Windows7LeavesHubsWithDevicesOnTheirPortsAlone) {
  std::wstring key = DevicePart(L"USB\\");
  json disk = {{"kind", "device"}, {"half", "usb3"}, {"port", 2}, {"vid", "0781"}};
  json usb = FamilyHubs(1, {{"usb3", {{"instance", kInstance}}}, {"attached", json::array({disk})}});
  Boot(usb, {{"windows", kWin7}, {"registry", {{std::string(key.begin(), key.end()), {{"EnableSelectiveSuspend", 1}}}}}});
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Value(key, L"EnableSelectiveSuspend"), 1u);
  EXPECT_FALSE(Logged(L"Others driver USB 3.0 , HubName[USB#VID_3A9E&PID_0570"));
  EXPECT_TRUE(Logged(L"Others driver USB 3.0 , HubName[USB#VID_3A9E&PID_0571"));  // its other half has nothing attached
}

}  // namespace
