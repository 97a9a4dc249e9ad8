// Finding a hub again after its processor reset: by its place (root hub and
// chain of ports) and serial number, under its new device object names, with the entry refreshed; the failures
// when it comes back elsewhere or never; re-finds of several workers at once;
// and the re-scan of a failed SPI-ROM read.
#include <gtest/gtest.h>

#include "tests/support/hub_scan_fixture.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

const json kNewImage = {{"chip", {{"runningVersion", "221117150104"},
                                  {"images", {"version:230830150104", "version:230830150104"}},
                                  {"resetAwayMs", 1500}}}};

class RefindTest : public HubScanTest {
 protected:
  void ResetChip(const std::string& id) {
    std::lock_guard lock(World().Core()->mutex);
    World().Core()->ResetChip(Hub(id));
  }
  // What the worker does before it asks for the re-find.
  void PrepareLikeTheWorker() {
    Hubs().vInitialPrivateData();
    U().m_strVID_Indetify = L"3a9e";
  }
  // One hub of `each`, found, then reset: answers how long (virtual ms) its
  // worker's re-find searches before it gives up.
  uint64_t FailedRefindTime(const json& each) {
    Boot(FamilyHubs(1, each));
    EXPECT_EQ(Scan(), 0);
    ResetChip("hub0");
    PrepareLikeTheWorker();
    uint64_t start = Now();
    EXPECT_FALSE(U().ReEnumrationTargetHub(List(), 1, 0, false));
    return Now() - start;
  }
};

TEST_F(RefindTest, TheHubIsFoundAgainUnderItsNewObjectName) {
  Boot(FamilyHubs(2, kNewImage));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 2);
  std::wstring otherBefore = List().entry[0].m_strDeviceObjectName;
  std::wstring before = List().entry[1].m_strDeviceObjectName;
  uint8_t position = List().entry[1].m_ucPositionIndex;
  ResetChip("hub1");
  PrepareLikeTheWorker();

  uint64_t start = Now();
  ASSERT_TRUE(U().ReEnumrationTargetHub(List(), 2, 1, false));
  // Away for 1.5 s: the first two attempts find only the other hub.
  EXPECT_EQ(Now() - start, 2u * 750);
  EXPECT_EQ(position, 3 + 6);
  EXPECT_TRUE(Logged(L"ucTargetNumber[1], Find the target hub[" + before + L"] ucOldPositionIndex[9]"));
  EXPECT_EQ(U().m_ulOldPositionIndex[1], position);
  EXPECT_EQ(U().m_bAllHubCheck4ReEnum, 0);

  const HubListEntry& e = List().entry[1];
  EXPECT_NE(e.m_strDeviceObjectName, before);
  EXPECT_EQ(e.m_strDeviceObjectName, ObjectName("hub1", 0));
  EXPECT_EQ(e.m_strFWVersion, L"230830150104");  // booted from the new image
  EXPECT_EQ(e.m_strVID, L"3A9E");
  EXPECT_EQ(e.m_strPID30, L"0570");
  EXPECT_EQ(e.m_strbcdUSB, L"0320");
  EXPECT_EQ(e.m_strSerialNumber, L"SN1001");
  EXPECT_EQ(e.m_ucPortIndex2, 4);  // not refreshed, still there
  // The other hub's entry is left as it was.
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, otherBefore);
  EXPECT_EQ(List().entry[0].m_strFWVersion, L"221117150104");
  EXPECT_EQ(List().m_ucCount, 2);
}

TEST_F(RefindTest, AHubBackOnAnotherPortIsNotFound) {
  json each = kNewImage;
  each["faults"] = {{"returnOnPort", {{"usb3", 3}, {"usb2", 4}}}};
  each["chip"]["resetAwayMs"] = 0;
  EXPECT_EQ(FailedRefindTime(each), 3u * 750);
  EXPECT_EQ(CountLogged(L"Find the target hub["), 0);
  EXPECT_EQ(Hubs().m_DriverNum, 2);  // it is there, at positions of its own
}

TEST_F(RefindTest, AHubThatNeverComesBack) {
  json each = kNewImage;
  each["faults"] = {{"noReturnAfterReset", true}};
  EXPECT_EQ(FailedRefindTime(each), 3u * 2000);
  for (int retry = 0; retry < 3; ++retry)
    EXPECT_TRUE(Logged(L"ucTargetNumber[0], get Hubs Number is 0, Retry[" + std::to_wstring(retry) + L"]!!!"));
}

TEST_F(RefindTest, EveryRecordIsExamined) {
  // Both halves of eight hubs fill sixteen records; the last hub's are 14 and 15.
  Boot(FamilyHubs(8));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 8);
  PrepareLikeTheWorker();
  for (uint8_t target : {0, 3, 4, 7}) EXPECT_TRUE(U().ReEnumrationTargetHub(List(), 8, target, false)) << int(target);
}

TEST_F(RefindTest, AHubThatDoesNotReturnIsNotTakenForAnotherWithItsPositionIndex) {
  // "near" on port 3 of a 10-port root hub and "far" on port 1 of a 4-port
  // hub two tiers down both have position index 13.
  Boot(Scenario("shared_position_index"));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 2);
  uint8_t far = List().entry[0].m_strSerialNumber == L"FAR002" ? 0 : 1;
  ASSERT_EQ(List().entry[far].m_strSerialNumber, L"FAR002");
  EXPECT_EQ(List().entry[far].m_ucPositionIndex, 13);
  EXPECT_EQ(List().entry[1 - far].m_ucPositionIndex, 13);
  EXPECT_EQ(List().entry[far].m_strPortChain, L"5.1.1");
  EXPECT_EQ(List().entry[1 - far].m_strPortChain, L"3");
  ResetChip("far");
  PrepareLikeTheWorker();
  EXPECT_FALSE(U().ReEnumrationTargetHub(List(), 2, far, false));
  EXPECT_EQ(CountLogged(L"Find the target hub["), 0);
  EXPECT_EQ(List().entry[far].m_strFWVersion, L"221117150104");  // nothing taken from "near"
  // "near" itself is still found at its place.
  EXPECT_TRUE(U().ReEnumrationTargetHub(List(), 2, static_cast<uint8_t>(1 - far), false));
}

TEST_F(RefindTest, AnotherHubAtThePlaceIsNotTheHub) {
  Boot(FamilyHubs(1, kNewImage));
  ASSERT_EQ(Scan(), 0);
  List().entry[0].m_strSerialNumber = L"SN9999";  // the hub listed was another one
  const std::wstring before = List().entry[0].m_strDeviceObjectName;
  ResetChip("hub0");
  PrepareLikeTheWorker();
  EXPECT_FALSE(U().ReEnumrationTargetHub(List(), 1, 0, false));
  EXPECT_TRUE(Logged(L"ucTargetNumber[0], the hub at its place has another serial number[SN1000]"));
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, before);
}

TEST_F(RefindTest, WorkersOfSeveralHubsReFindOneAfterAnother) {
  Boot(FamilyHubs(3, kNewImage));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 3);
  for (const char* id : {"hub0", "hub1", "hub2"}) ResetChip(id);
  PrepareLikeTheWorker();
  std::array<std::atomic<bool>, 3> found{};
  std::vector<std::unique_ptr<os::Thread>> workers;
  for (uint8_t t = 0; t < 3; ++t)
    workers.push_back(os::Env().StartThread([&, t] { found[t] = U().ReEnumrationTargetHub(List(), 3, t, false); }));
  for (auto& w : workers) w->Join(os::kInfinite);
  for (uint8_t t = 0; t < 3; ++t) {
    EXPECT_TRUE(found[t]) << int(t);
    EXPECT_EQ(List().entry[t].m_strFWVersion, L"230830150104");
    EXPECT_EQ(List().entry[t].m_strDeviceObjectName, ObjectName("hub" + std::to_string(t), 0));
  }
}

TEST_F(RefindTest, AFailedSpiRomReadWalksTheTreeAgain) {
  Boot(FamilyHubs(1, {{"faults", {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"error", 31}}}}}}}));
  ASSERT_EQ(Scan(), 0);
  int walksBefore = CountLogged(L"Find TLX508x Hub");
  std::vector<uint8_t> out(65824, 0);
  EXPECT_TRUE(U().bReadSPIROM(0, out, 0));
  EXPECT_EQ(CountLogged(L"Find TLX508x Hub") - walksBefore, 2);  // both halves found once more
  EXPECT_EQ(Hubs().m_DriverNum, 2);
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, ObjectName("hub0", 0));
}

TEST_F(RefindTest, AFailedSpiRomReadReadsOnFromTheHubNotFromOneSharingItsPositionIndex) {
  // "near" and "far" share position index 13; far's records come last. The
  // re-scan after near's failed read must go on with near: reading far
  // instead would export far's flash, or let a write that failed on near
  // pass its read-back on far's copy of the same image.
  const struct {
    const char* name;
    json nearFaults;
    bool read;
  } cases[] = {
      {"the table read fails once", {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"error", 31}}}}}, true},
      {"the table never reads", {{"unreadableConfig", {0}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json usb = Scenario("shared_position_index");
    usb["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = c.nearFaults;
    Boot(usb);
    ASSERT_EQ(Scan(), 0);
    ASSERT_EQ(List().m_ucCount, 2);
    const uint8_t nearHub = List().entry[0].m_strSerialNumber == L"NEAR01" ? 0 : 1;
    ASSERT_EQ(List().entry[nearHub].m_strSerialNumber, L"NEAR01");
    ASSERT_EQ(List().entry[nearHub].m_ucPositionIndex, List().entry[1 - nearHub].m_ucPositionIndex);
    std::vector<uint8_t> out(65824, 0);
    EXPECT_EQ(U().bReadSPIROM(nearHub, out, 0), c.read);
    EXPECT_EQ(List().entry[nearHub].m_strDeviceObjectName, ObjectName("near", 0));
    Shutdown();
  }
}

}  // namespace
