// The hub scan on simulated machines: which hub halves become hub records,
// how the two halves of a hub fold into one hub list entry, and what each
// entry holds.
#include <gtest/gtest.h>

#include <set>

#include "base/debug_log.h"
#include "os/sim/sim_registry.h"
#include "tests/support/hub_scan_fixture.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

TEST_F(HubScanTest, OneHubFoldsBothHalvesIntoOneEntry) {
  Boot(Scenario("one_hub"));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(Hubs().m_DriverNum, 2);  // both halves were recorded
  ASSERT_EQ(List().m_ucCount, 1);
  const HubListEntry& e = List().entry[0];
  EXPECT_EQ(e.m_ucIndex, 0);
  EXPECT_EQ(e.m_ucPortIndex, 1);
  EXPECT_EQ(e.m_ucPortIndex2, 5);
  EXPECT_EQ(e.m_ucPositionIndex, 1 + 1 * 6);  // port + tier x ports of the root hub
  EXPECT_EQ(e.m_ucHubDepth, 1);
  EXPECT_EQ(e.m_strDeviceObjectName, ObjectName("hub0", 0));
  EXPECT_EQ(e.m_strVID, L"3a9e");
  EXPECT_EQ(e.m_strPID30, L"0570");
  EXPECT_EQ(e.m_strPID20, L"0571");
  EXPECT_EQ(e.m_strSerialNumber, L"A1B2C3");
  EXPECT_EQ(e.m_strManufacturer, L"Korvane");
  EXPECT_EQ(e.m_strProduct, L"USB3.2 Hub");
  EXPECT_EQ(e.m_strbcdDevice, L"0104");
  EXPECT_EQ(e.m_strbcdUSB, L"0320");
  EXPECT_EQ(e.m_strbcdUSB2, L"0210");
  EXPECT_EQ(e.m_strFWVersion, L"221117150104");
  EXPECT_EQ(e.m_strSpeed, L"USB 3.0");
  std::wstring rootHub = Hubs().m_DriverInfo[0].ParentHubName;
  EXPECT_EQ(rootHub.rfind(L"USB#ROOT_HUB30#", 0), 0u);
  EXPECT_EQ(e.m_strParentHubName, rootHub);
  EXPECT_EQ(e.m_strParentHubName2, rootHub);
  EXPECT_EQ(e.DriverName, Half("hub0", 0).InterfacePath().substr(4));
  EXPECT_EQ(e.ExtraName, L"Intel(R) USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)");
  EXPECT_EQ(U().m_MaxHubDepth, 1);

  const DriverInfo& usb2 = Hubs().m_DriverInfo[1];
  EXPECT_EQ(usb2.DeviceObjectName, ObjectName("hub0", 1));
  EXPECT_EQ(usb2.HardwareID, "USB\\VID_3A9E&PID_0571&REV_0104");
  EXPECT_EQ(usb2.ucPortIndex, 5);
  EXPECT_EQ(usb2.ucPositionIndex, 5 + 6);
  EXPECT_EQ(usb2.ucFWVersion[0], 0x22);
  // The mark the scan wrote stays in the chip: "Z" and the entry's index.
  EXPECT_EQ(Hub("hub0").chip.Register(0x07FB), 0x5A);
  EXPECT_EQ(Hub("hub0").chip.Register(0x07FC), '0');
}

TEST_F(HubScanTest, HubBehindAFamilyHubBehindAForeignHub) {
  Boot(Scenario("cascade"));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(Hubs().m_DriverNum, 4);
  ASSERT_EQ(List().m_ucCount, 2);
  const HubListEntry& upper = List().entry[0];
  EXPECT_EQ(upper.m_ucHubDepth, 2);
  EXPECT_EQ(upper.m_ucPortIndex, 1);
  EXPECT_EQ(upper.m_ucPortIndex2, 2);
  EXPECT_EQ(upper.m_ucPositionIndex, 1 + 2 * 4);
  EXPECT_EQ(upper.m_strPID30, L"0570");
  EXPECT_EQ(upper.m_strPID20, L"0571");
  EXPECT_EQ(upper.m_strSerialNumber, L"UPPER1");
  EXPECT_EQ(upper.m_strDeviceObjectName, ObjectName("upper", 0));

  const HubListEntry& lower = List().entry[1];
  EXPECT_EQ(lower.m_ucHubDepth, 3);
  EXPECT_EQ(lower.m_ucPortIndex, 3);
  EXPECT_EQ(lower.m_ucPortIndex2, 3);
  EXPECT_EQ(lower.m_ucPositionIndex, 3 + 3 * 4);
  EXPECT_EQ(lower.m_strPID30, L"0580");
  EXPECT_EQ(lower.m_strPID20, L"0581");
  EXPECT_EQ(lower.m_strSerialNumber, L"LOWER2");
  EXPECT_EQ(lower.m_strDeviceObjectName, ObjectName("lower", 0));
  // The root hub's name is handed down to every tier.
  EXPECT_EQ(lower.m_strParentHubName, upper.m_strParentHubName);
  EXPECT_EQ(U().m_MaxHubDepth, 3);
}

TEST_F(HubScanTest, AForeignUsb3HubIsTwoHubsWithTheirOwnPortCounts) {
  // The dock's SuperSpeed hub has 4 ports on root port 1, its high-speed hub
  // 7 ports on root port 2; the family hub hangs on port 2 of the one and
  // port 6 of the other.
  json hub = {{"kind", "tlx508x"}, {"id", "hub0"}, {"usb3", {{"port", 2}, {"serial", "SN1000"}}},
              {"usb2", {{"port", 6}, {"serial", "SN1000"}}}};
  json dock = {{"kind", "hub"}, {"id", "dock"}, {"port", 1}, {"vid", "2109"}, {"pid", "0817"}, {"bcdUSB", "0320"},
               {"ports", 4}, {"usb2", {{"pid", "2817"}, {"ports", 7}}}, {"attached", {hub}}};
  Boot({{"hostControllers", {{{"rootHub", {{"ports", 4}, {"attached", {dock}}}}}}}});
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(Hubs().m_DriverNum, 2);
  ASSERT_EQ(List().m_ucCount, 1);
  const HubListEntry& e = List().entry[0];
  EXPECT_EQ(e.m_ucHubDepth, 2);
  EXPECT_EQ(e.m_ucPortIndex, 2);
  EXPECT_EQ(e.m_ucPortIndex2, 6);
  EXPECT_EQ(e.m_strPortChain, L"1.2");
  // Each half's position index counts with its own parent's ports.
  std::set<int> positions{Hubs().m_DriverInfo[0].ucPositionIndex, Hubs().m_DriverInfo[1].ucPositionIndex};
  EXPECT_EQ(positions, (std::set<int>{2 + 2 * 4, 6 + 2 * 7}));
}

TEST_F(HubScanTest, TwoHostControllers) {
  Boot(Scenario("two_hosts"));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 2);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"LEFT");
  EXPECT_EQ(List().entry[1].m_strSerialNumber, L"RIGHT");
  EXPECT_EQ(List().entry[1].ExtraName, L"ASMedia USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)");
  EXPECT_NE(List().entry[0].m_strParentHubName, List().entry[1].m_strParentHubName);
  EXPECT_EQ(List().entry[1].m_ucPositionIndex, 1 + 2);
  EXPECT_EQ(List().entry[1].m_ucPortIndex2, 2);
}

TEST_F(HubScanTest, EightHubsWithBothHalvesAreAllKept) {
  // This walk used to stop at 15 records, set one record and update one hub.
  Boot(FamilyHubs(8));
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Hubs().m_DriverNum, 16);
  EXPECT_EQ(U().m_ulUnrecordedHubHalves, 0u);
  ASSERT_EQ(List().m_ucCount, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(List().entry[i].m_strSerialNumber, L"SN" + std::to_wstring(1000 + i));
    EXPECT_EQ(List().entry[i].m_strPID20, L"0571");  // both halves folded
    EXPECT_EQ(List().entry[i].m_strPID30, L"0570");
  }
  Dlg().vScanUSBPort();
  EXPECT_EQ(Dlg().m_strSearchRejection, L"");
}

TEST_F(HubScanTest, MoreHubsThanOneRunUpdatesAreCountedAndRejected) {
  struct Case {
    const char* name;
    int hubs;
    bool usb2;  // both halves connected
    int counted;
  };
  const Case cases[] = {
      {"nine hubs, both halves", 9, true, 9},
      {"ten hubs, both halves", 10, true, 10},
      {"nine hubs, USB 3.0 halves only", 9, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json usb = FamilyHubs(c.hubs);
    if (!c.usb2)
      for (auto& hub : usb["hostControllers"][0]["rootHub"]["attached"]) hub.erase("usb2");
    Boot(usb);
    EXPECT_TRUE(Dlg().vScanUSBPort());
    EXPECT_LE(Hubs().m_DriverNum, 16);
    EXPECT_EQ(Dlg().m_strSearchRejection,
              L"Found " + std::to_wstring(c.counted) + L" TALX Hubs, but one run can update at most 8 Hubs");
    // The halves beyond the records are left as they are.
    EXPECT_EQ(static_cast<int>(Hubs().m_DriverNum) + static_cast<int>(U().m_ulUnrecordedHubHalves),
              c.usb2 ? 2 * c.hubs : c.hubs);
  }
}

TEST_F(HubScanTest, HubsBeyondTheRecordsCountWhateverTheLaterFiltersLeave) {
  // Ten hubs: the first eight fill the records before the walk meets the
  // last two, and the customer code keeps only the first and the last. The
  // search counted the listed hub and the halves beyond the records, three
  // hubs, and the run updated the first alone and passed; the tenth, which
  // the filter would have kept too, was never looked at.
  json usb = FamilyHubs(10);
  auto& hubs = usb["hostControllers"][0]["rootHub"]["attached"];
  for (int i = 1; i < 9; ++i) hubs[i]["chip"]["runningVersion"] = "221117150204";
  Boot(usb);
  U().m_strFWCustomerCode_Indetify = L"01";
  U().ucCustomerCodeStart = 8;
  U().ucCustomerCodeLength = 2;
  EXPECT_TRUE(Dlg().vScanUSBPort());
  EXPECT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(Dlg().m_strSearchRejection, L"Found 10 TALX Hubs, but one run can update at most 8 Hubs");
}

TEST_F(HubScanTest, AHubThatPassedTheWalkButCannotBeIdentifiedIsNotLeftOutSilently) {
  // hub1 passes every test of the walk (its version was read), but the
  // device descriptor of each of its halves cannot be read when the halves
  // are folded: the hub was left out of the list, and the run updated hub0
  // alone and passed. A failure that goes away is met by the next attempt;
  // one that stays fails the search with its reason. A hub whose other half
  // can be read is listed and updated through that half.
  struct Case {
    const char* name;
    nlohmann::json rule;
    int listed;
    const wchar_t* rejection;
  };
  const Case cases[] = {
      {"two reads fail", {{"kind", "deviceDescriptor"}, {"occurrence", 1}, {"times", 2}, {"error", 31}}, 2, L""},
      {"every read fails", {{"kind", "deviceDescriptor"}, {"error", 31}}, 1,
       L"2 TALX Hub connections could not be read, no Hub is updated"},
      {"every read of the USB 2.0 half fails", {{"kind", "deviceDescriptor"}, {"half", "usb2"}, {"error", 31}}, 2, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json usb = FamilyHubs(2);
    usb["hostControllers"][0]["rootHub"]["attached"][1]["faults"] = {{"requests", {c.rule}}};
    Boot(usb);
    EXPECT_TRUE(Dlg().vScanUSBPort());
    EXPECT_EQ(List().m_ucCount, c.listed);
    EXPECT_EQ(Dlg().m_strSearchRejection, c.rejection);
  }
}

TEST_F(HubScanTest, AHubAnnouncingAnotherMakerIsNotSelectedByTheMakersText) {
  // "acme" is a hub of the family whose strings sit at other indexes and
  // name another maker; the walk read it as "Korvane", the text of the hub
  // before it.
  Boot(Scenario("other_maker"));
  U().m_bChkManuString = 1;
  U().m_strManuString_Indetify = L"KORVANE";
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Hubs().m_DriverNum, 2);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"KRV001");
  EXPECT_TRUE(Logged(L"Manufactory compare Error, this->strIManufacture=Acme Corp, this->m_strManuString_Indetify=KORVANE"));
  // Without the maker's text both are listed, each with its own strings.
  Boot(Scenario("other_maker"));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 2);
  EXPECT_EQ(List().entry[1].m_strManufacturer, L"Acme Corp");
  EXPECT_EQ(List().entry[1].m_strProduct, L"Acme Dock");
  EXPECT_EQ(List().entry[1].m_strSerialNumber, L"ACME01");
}

TEST_F(HubScanTest, FifteenHalvesAreAllKept) {
  json usb = FamilyHubs(8);
  usb["hostControllers"][0]["rootHub"]["attached"][7].erase("usb2");
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Hubs().m_DriverNum, 15);
  EXPECT_EQ(List().m_ucCount, 8);
  EXPECT_EQ(List().entry[7].m_strPID20, L"");
}

TEST_F(HubScanTest, AHubAtTheExpectedVersionIsNotListed) {
  Boot(Scenario("one_hub"));
  List().entry[0].m_strExpectedFWVersion = L"221117150104";
  EXPECT_EQ(Scan(), -4);
  EXPECT_EQ(List().m_ucCount, 0);
  EXPECT_TRUE(Logged(L"The FW version[221117150104] is tha same FW binary file version[221117150104]"));
  EXPECT_EQ(List().entry[0].m_bUpdateFWResult, 1);
  EXPECT_EQ(List().entry[0].m_bReloadFWResult, 1);
}

TEST_F(HubScanTest, Vid8087HubsAreNeverListedButSearched) {
  json usb = Scenario("one_hub");
  json& attached = usb["hostControllers"][0]["rootHub"]["attached"];
  attached[0]["usb3"]["vid"] = "8087";
  attached[0]["usb2"]["vid"] = "8087";
  attached[0]["attached"] = {{{"kind", "tlx508x"}, {"id", "below"}, {"usb3", {{"port", 2}}}, {"usb2", {{"port", 2}}}}};
  Boot(usb);
  U().m_strVID_Indetify = L"8087";  // not even when asked for
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, ObjectName("below", 0));
}

// Each selection criterion against a hub with VID 3A9E / a hub with VID
// 1234 (both of the family): the entries left and their product ids.
struct Criterion {
  const char* name;
  std::function<void(CHubUtility&)> set;
  int entries;
  const wchar_t* firstSerial;
  const wchar_t* pid30;
  const wchar_t* pid20;
};

class SelectionTest : public HubScanTest, public ::testing::WithParamInterface<Criterion> {};

TEST_P(SelectionTest, Criterion) {
  json usb = FamilyHubs(2);
  json& second = usb["hostControllers"][0]["rootHub"]["attached"][1];
  second["usb3"]["vid"] = "1234";
  second["usb2"]["vid"] = "1234";
  second["usb3"]["manufacturer"] = "Other";
  second["usb2"]["manufacturer"] = "Other";
  second["chip"]["runningVersion"] = "2308301501AB";
  Boot(usb);
  GetParam().set(U());
  Scan();
  ASSERT_EQ(List().m_ucCount, GetParam().entries);
  if (GetParam().entries == 0) return;
  EXPECT_EQ(List().entry[0].m_strSerialNumber, GetParam().firstSerial);
  EXPECT_EQ(List().entry[0].m_strPID30, GetParam().pid30);
  EXPECT_EQ(List().entry[0].m_strPID20, GetParam().pid20);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, SelectionTest,
    ::testing::Values(
        Criterion{"MakersVendorIdOnly", [](CHubUtility&) {}, 1, L"SN1000", L"0570", L"0571"},
        Criterion{"OtherVendorIdAsWell", [](CHubUtility& u) { u.m_strVID_Indetify = L"1234"; }, 2, L"SN1000", L"0570",
                  L"0571"},
        Criterion{"NoVendorCriterion", [](CHubUtility& u) { u.m_strVID_Indetify.clear(); }, 2, L"SN1000", L"0570",
                  L"0571"},
        Criterion{"Usb30ProductId", [](CHubUtility& u) { u.m_strPID30_Indetify = L"0570"; }, 1, L"SN1000", L"0570",
                  L""},
        Criterion{"Usb20ProductId", [](CHubUtility& u) { u.m_strPID20_Indetify = L"0571"; }, 1, L"SN1000", L"",
                  L"0571"},
        Criterion{"Usb30ProductIdThatNoHubHas", [](CHubUtility& u) { u.m_strPID30_Indetify = L"0571"; }, 0, L"", L"",
                  L""},
        Criterion{"Manufacturer",
                  [](CHubUtility& u) {
                    u.m_strVID_Indetify.clear();
                    u.m_bChkManuString = 1;
                    u.m_strManuString_Indetify = L"OTHER";
                  },
                  1, L"SN1001", L"0570", L"0571"},
        Criterion{"Usb30Only", [](CHubUtility& u) { u.m_ucUSBTypeFilter = 2; }, 1, L"SN1000", L"0570", L""},
        Criterion{"Usb20Only", [](CHubUtility& u) { u.m_ucUSBTypeFilter = 1; }, 1, L"SN1000", L"", L"0571"},
        Criterion{"FirmwareVersionInTheList",
                  [](CHubUtility& u) {
                    u.m_strVID_Indetify.clear();
                    u.m_strFW_Indetify = L"230830150104;2308301501ab";
                  },
                  1, L"SN1001", L"0570", L"0571"},
        Criterion{"FirmwareVersionNotInTheList", [](CHubUtility& u) { u.m_strFW_Indetify = L"230830150104"; }, 0, L"",
                  L"", L""},
        Criterion{"CustomerCode",
                  [](CHubUtility& u) {
                    u.m_strVID_Indetify.clear();
                    u.m_strFWCustomerCode_Indetify = L"01AB";
                    u.ucCustomerCodeStart = 8;
                    u.ucCustomerCodeLength = 4;
                  },
                  1, L"SN1001", L"0570", L"0571"},
        Criterion{"CustomerCodePastTheEnd",
                  [](CHubUtility& u) {
                    u.m_strFWCustomerCode_Indetify = L"01";
                    u.ucCustomerCodeStart = 40;
                    u.ucCustomerCodeLength = 2;
                  },
                  0, L"", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubScanTest, ChipGenerationByVersionByteThree) {
  json usb = FamilyHubs(2);
  usb["hostControllers"][0]["rootHub"]["attached"][0]["chip"]["runningVersion"] = "221117050104";
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"SN1001");
  EXPECT_TRUE(Logged(L"Version3:[5], 508"));
  EXPECT_TRUE(Logged(L"Version3:[15], 619 ??"));
}

TEST_F(HubScanTest, AFailingVersionReadRestartsTheHubTwice) {
  json usb = Scenario("one_hub");
  // Both register command forms fail for the first two version reads of the USB 3.0 half.
  usb["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = {
      {"requests",
       {{{"kind", "registerRead"}, {"half", "usb3"}, {"occurrence", 1}, {"times", 2}, {"error", 31}},
        {{"kind", "oldRegisterRead"}, {"half", "usb3"}, {"occurrence", 1}, {"times", 2}, {"error", 31}}}}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(CountLogged(L"bGet508xFWVersion Failed, ucPositionIndex[7]"), 1);
  auto runs = DevconCommands();
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], L"C:\\TLXTool.\\devconAMD64.exe Restart USB\\VID_3A9E&PID_0570&REV_0104");
  EXPECT_EQ(runs[1], runs[0]);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strFWVersion, L"221117150104");
  EXPECT_EQ(List().entry[0].m_strPID30, L"0570");
}

TEST_F(HubScanTest, TheFirstScanAfterTheDriverIsRegisteredRestartsTheHubToReachIt) {
  // The machine started without the filter driver; it is registered now (as
  // the installer does), but the hubs' stacks started without it: the first
  // version read fails, the hub is restarted, then read through its new objects.
  Boot(Scenario("one_hub"), {{"filterDriver", {{"installed", false}}}});
  ASSERT_EQ(Machine().RegSetValue(L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
                                  L"UpperFilters", os::sim::RegMultiSz({L"TALXFILTER"})),
            0u);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(CountLogged(L"bGet508xFWVersion Failed"), 2);  // each half once
  EXPECT_FALSE(DevconCommands().empty());
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strFWVersion, L"221117150104");
  EXPECT_EQ(List().entry[0].m_strPID30, L"0570");
}

TEST_F(HubScanTest, AVersionThatCannotBeReadLeavesTheHalfOut) {
  json usb = Scenario("one_hub");
  usb["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = {
      {"requests",
       {{{"kind", "registerRead"}, {"half", "usb3"}, {"error", 31}},
        {{"kind", "oldRegisterRead"}, {"half", "usb3"}, {"error", 31}}}}};
  Boot(usb, {{"windows", {{"bits", 32}, {"wow64", false}}}});
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(DevconCommands().empty());  // a 32-bit system restarts the hub itself
  // Said as such, not taken for a chip of the "508" generation.
  EXPECT_TRUE(Logged(L"version could not be read, ucPositionIndex[7]"));
  EXPECT_FALSE(Logged(L"Version3:[0], 508"));
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strPID30, L"");
  EXPECT_EQ(List().entry[0].m_strPID20, L"0571");
}

TEST_F(HubScanTest, AHalfLeftOutAfterItsMarkDoesNotLendItToItsOtherHalf) {
  json usb = FamilyHubs(2);
  // The identification pass cannot read hub0's version through its USB 3.0
  // half. Its register reads: the walk's version read, the mark check, the
  // mark's read-back, then the version.
  usb["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = {
      {"requests",
       {{{"kind", "registerRead"}, {"half", "usb3"}, {"occurrence", 4}, {"error", 31}},
        {{"kind", "oldRegisterRead"}, {"half", "usb3"}, {"occurrence", 1}, {"error", 31}}}}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 2);
  // hub0 is listed by its USB 2.0 half alone; hub1 keeps its own two halves.
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"SN1000");
  EXPECT_EQ(List().entry[0].m_strPID30, L"");
  EXPECT_EQ(List().entry[0].m_strPID20, L"0571");
  EXPECT_EQ(List().entry[0].m_ucPortIndex2, 0);
  EXPECT_EQ(List().entry[1].m_strSerialNumber, L"SN1001");
  EXPECT_EQ(List().entry[1].m_strPID30, L"0570");
  EXPECT_EQ(List().entry[1].m_strPID20, L"0571");
  EXPECT_EQ(List().entry[1].m_ucPortIndex2, 4);
}

TEST_F(HubScanTest, AStaleMarkNamingAnEntryNotListedIsNotTaken) {
  // An earlier run left hub0's mark naming entry 1, and no register write
  // reaches the chip, so the scan cannot clear it or write its own.
  json usb = Scenario("one_hub");
  json& hub = usb["hostControllers"][0]["rootHub"]["attached"][0];
  hub["chip"]["registers"] = {{"0x07FB", 0x5A}, {"0x07FC", '1'}};
  hub["faults"] = {{"requests", {{{"kind", "registerWrite"}, {"half", "any"}, {"error", 31}}}}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(List().m_ucCount, 0);
  // Entry 1, not listed, is left as the scan cleared it for the hub listed there next.
  const HubListEntry& unlisted = List().entry[1];
  EXPECT_EQ(unlisted.m_ucPortIndex2, 0);
  EXPECT_EQ(unlisted.m_strParentHubName2, L"");
  EXPECT_EQ(unlisted.m_strbcdUSB2, L"");
  EXPECT_EQ(unlisted.m_strPID30, L"");
  EXPECT_EQ(unlisted.m_strPID20, L"");
}

TEST_F(HubScanTest, NoHubThreeAttemptsAndExitCodeMinusFour) {
  Boot(json{{"hostControllers", {{{"rootHub", {{"ports", 4}}}}}}});
  Dlg().m_Model.SetText(dlg::kIdHubCount, L"Display Device Number");
  uint64_t start = Now();
  EXPECT_TRUE(Dlg().vScanUSBPort());
  EXPECT_EQ(Dlg().m_iRet, -4);
  EXPECT_EQ(Dlg().m_Model.Text(dlg::kIdHubCount), L"0");
  EXPECT_EQ(Dlg().m_Model.Text(dlg::kIdCurrentVersion), L"");
  for (int retry = 0; retry < 3; ++retry)
    EXPECT_TRUE(Logged(L"Can not found Korvane hubs:  , retry [" + std::to_wstring(retry) + L"]"));
  EXPECT_EQ(Now() - start, 300u);
}

TEST_F(HubScanTest, ScanShowsTheHubRows) {
  Boot(Scenario("cascade"));
  EXPECT_TRUE(Dlg().vScanUSBPort());
  EXPECT_EQ(Dlg().m_iRet, 0);
  EXPECT_TRUE(Logged(L"Device Number : 2"));
  EXPECT_EQ(Dlg().m_Model.Text(dlg::kIdRowVersion[0]), L"221117_15_01_04");
  EXPECT_EQ(Dlg().m_Model.Text(dlg::kIdRowSpeed[1]), L"USB 3.0");
  EXPECT_TRUE(Dlg().m_Model.Get(dlg::kIdRowProgress[1]).visible);
  EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdRowLabel[2]).visible);
}

TEST_F(HubScanTest, AHubThatShowsUpOnTheSecondAttemptCounts) {
  json usb = Scenario("one_hub");
  usb["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = {{"openError", 5}};
  Boot(usb);
  // The hub's filter objects cannot be opened until a later attempt.
  Hub("hub0").openError = 5;
  auto thread = Machine().StartThread([&] {
    Machine().Sleep(1);
    std::lock_guard lock(World().Core()->mutex);
    Hub("hub0").openError.reset();
  });
  EXPECT_TRUE(Dlg().vScanUSBPort());
  thread->Join(os::kInfinite);
  EXPECT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(Dlg().m_iRet, 0);
}

}  // namespace
