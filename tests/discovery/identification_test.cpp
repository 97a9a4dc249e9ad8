// The identification mark through the two halves of one chip, the search for
// a hub's filter object (with its waiting), the version read and its
// validity rule, and the hexadecimal reading of texts.
#include <gtest/gtest.h>

#include "base/wide_text.h"
#include "tests/support/hub_scan_fixture.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

// Fixture for the identification tests, adding helpers that open one half of a hub and that build
// a lookup record from a half's interface path.
class IdentificationTest : public HubScanTest {
 protected:
  // Any open error code is thrown away, so a failed open shows only as a null pointer; the tests
  // check that pointer before using it.
  std::unique_ptr<os::Device> Open(const std::string& id, int half) {
    uint32_t error = 0;
    return os::Env().OpenDevice(ObjectName(id, half), &error);
  }
  DriverInfo RecordOf(const std::string& id, int half) {
    DriverInfo record;
    std::lock_guard lock(World().Core()->mutex);
    // The path is read under the simulated core's mutex so the lookup cannot race the simulation;
    // the first four characters are dropped before it becomes DriverName.
    record.DriverName = Half(id, half).InterfacePath().substr(4);
    return record;
  }
};

// A mark written through half 0 must be visible through half 1, and clearing it with 0xFFFF
// through either half must clear it for both.
TEST_F(IdentificationTest, AMarkWrittenThroughOneHalfReadsBackThroughTheOther) {
  Boot(FamilyHubs(1));
  auto usb3 = Open("hub0", 0);
  auto usb2 = Open("hub0", 1);
  ASSERT_TRUE(usb3 && usb2);
  EXPECT_EQ(U().WriteSignatureWORD(usb3.get(), 0xFFFF), 0);
  EXPECT_EQ(U().bIsSignatureMarked(usb2.get()), 0);
  EXPECT_EQ(U().MarkSignatureforIdentify(usb3.get(), '3'), 0);
  // These read the simulated chip's registers directly, so the read-back through usb2 below rests
  // on shared chip state and not on the handle that wrote it.
  EXPECT_EQ(Hub("hub0").chip.Register(0x07FB), 0x5A);
  EXPECT_EQ(Hub("hub0").chip.Register(0x07FC), '3');
  EXPECT_EQ(U().bIsSignatureMarked(usb2.get()), 1);
  EXPECT_EQ(U().ucGetSignatureMarked(usb2.get()), '3');
  EXPECT_EQ(U().WriteSignatureWORD(usb2.get(), 0xFFFF), 0);
  EXPECT_EQ(U().bIsSignatureMarked(usb3.get()), 0);
}

TEST_F(IdentificationTest, NoHandleIsRefusedBeforeAnyRequest) {
  Boot(FamilyHubs(1));
  // A null handle gets -10 from the int-returning calls and 0xF6 from the byte-returning ones;
  // 0xF6 is -10 as an unsigned byte (256 - 10 = 246).
  EXPECT_EQ(U().WriteSignatureWORD(nullptr, 0xFFFF), -10);
  EXPECT_EQ(U().MarkSignatureforIdentify(nullptr, '0'), -10);
  EXPECT_EQ(U().bIsSignatureMarked(nullptr), 0xF6);
  EXPECT_EQ(U().ucGetSignatureMarked(nullptr), 0xF6);
}

TEST_F(IdentificationTest, FailedRegisterRequests) {
  // Occurrence 2 makes only the second register write fail, with error 31, so the first write
  // succeeds and the failure comes part way through.
  Boot(FamilyHubs(1, {{"faults", {{"requests", {{{"kind", "registerWrite"}, {"occurrence", 2}, {"error", 31}}}}}}}));
  auto usb3 = Open("hub0", 0);
  EXPECT_EQ(U().MarkSignatureforIdentify(usb3.get(), '0'), -1);  // the second byte of the clear fails
  EXPECT_TRUE(Logged(L"RegisterReadWriteCmd Failed  Error:31"));

  // Booting again replaces the scenario; every register read now fails, and the byte queries
  // answer 0xFF, which differs from the 0xF6 given for a null handle.
  Boot(FamilyHubs(1, {{"faults", {{"requests", {{{"kind", "registerRead"}, {"error", 31}}}}}}}));
  usb3 = Open("hub0", 0);
  EXPECT_EQ(U().bIsSignatureMarked(usb3.get()), 0xFF);
  EXPECT_EQ(U().ucGetSignatureMarked(usb3.get()), 0xFF);
  // Written, but the read-back cannot prove it.
  EXPECT_EQ(U().MarkSignatureforIdentify(usb3.get(), '0'), -1);
  // Only the prefix is checked, so the error value in this log line is left open.
  EXPECT_TRUE(Logged(L"bIsSignatureMarked Failed  Error:"));
}

TEST_F(IdentificationTest, ObjectNameFromTheHubsDeviceInterface) {
  Boot(FamilyHubs(2));
  DriverInfo record = RecordOf("hub1", 1);
  ASSERT_EQ(U().GetObjecNameFromDriverName(record, true, false), 0);
  EXPECT_EQ(record.DeviceObjectName, ObjectName("hub1", 1));
  // rfind with position 0 is a starts-with check on the object name.
  EXPECT_EQ(record.DeviceObjectName.rfind(L"\\\\.\\USBPDO_", 0), 0u);

  // Letter case and the part before the first "#" do not count.
  DriverInfo other;
  // A different prefix and a lower-cased remainder must still resolve to hub0's half 0.
  other.DriverName = L"whatever#" + wtext::Lower(RecordOf("hub0", 0).DriverName.substr(4));
  ASSERT_EQ(U().GetObjecNameFromDriverName(other, true, false), 0);
  EXPECT_EQ(other.DeviceObjectName, ObjectName("hub0", 0));

  DriverInfo unknown;
  unknown.DriverName = L"USB#VID_3A9E&PID_0570#gone#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  // With the last argument false a miss returns at once, so the virtual clock must not move.
  uint64_t start = Now();
  EXPECT_NE(U().GetObjecNameFromDriverName(unknown, true, false), 0);
  EXPECT_EQ(Now(), start);  // without waiting
  EXPECT_EQ(unknown.DeviceObjectName, L"");
}

TEST_F(IdentificationTest, McciNamesNeverTouchTheInterfaceList) {
  Boot(FamilyHubs(1));
  DriverInfo record;
  record.DriverName = L"{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}";
  ASSERT_EQ(U().GetObjecNameFromDriverName(record, true, true), 0);
  // The braced name becomes the object name by adding the "\\.\" prefix and appending "0001".
  EXPECT_EQ(record.DeviceObjectName, L"\\\\.\\{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}0001");
  EXPECT_TRUE(Logged(L"Get MCCI Driver , ObjectName =\\\\.\\{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}0001"));
}

TEST_F(IdentificationTest, WaitingGivesUpAfterTwentySecondsInFiveSecondPasses) {
  Boot(FamilyHubs(1));
  DriverInfo record;
  record.DriverName = L"USB#VID_3A9E&PID_0570#gone#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  uint64_t start = Now();
  EXPECT_NE(U().GetObjecNameFromDriverName(record, true, true), 0);
  EXPECT_EQ(Now() - start, 25000u);  // passes at 0, 5, 10, 15, 20 and 25 s
  // There are six passes but only five not-found lines, and then a time-out line with the elapsed
  // 25 seconds.
  EXPECT_EQ(CountLogged(L"Can not find Target Hubs["), 5);
  EXPECT_TRUE(Logged(L"Time Out, fsdif= : 25.000000"));
}

TEST_F(IdentificationTest, WaitingFindsAHubThatComesBack) {
  // The reset hub stays away for 7 virtual seconds before it returns.
  Boot(FamilyHubs(1, {{"chip", {{"resetAwayMs", 7000}}}}));
  DriverInfo record = RecordOf("hub0", 0);
  {
    std::lock_guard lock(World().Core()->mutex);
    World().Core()->ResetChip(Hub("hub0"));
  }
  uint64_t start = Now();
  ASSERT_EQ(U().GetObjecNameFromDriverName(record, true, true), 0);
  // Back at 7 s; each pass searches the list taken before its pause, so
  // the pass at 15 s is the first to see it.
  EXPECT_EQ(Now() - start, 15000u);
  EXPECT_EQ(record.DeviceObjectName, ObjectName("hub0", 0));
}

// One row of the version table: the test-name suffix, the hex text for block bytes 6 to 10, and
// the expected validity.
struct VersionCase {
  const char* name;
  const char* tail;  // version block bytes 6..10
  bool valid;
};

class VersionBlockTest : public IdentificationTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionBlockTest, ValidityRule) {
  Boot(FamilyHubs(1, {{"chip", {{"runningVersion", "230830150104"}, {"versionBlockTail", GetParam().tail}}}}));
  DriverInfo record;
  record.DeviceObjectName = ObjectName("hub0", 0);
  // The 0xEE fill lets the invalid case prove that the array was actually zeroed, not just left
  // alone.
  record.ucFWVersion.fill(0xEE);
  uint64_t start = Now();
  EXPECT_EQ(U().bGet508xFWVersion(record), GetParam().valid);
  if (GetParam().valid) {
    // The running version text "230830150104" read as two-digit pairs gives 23 08 30 15 01 04, so
    // byte 0 is 0x23 and byte 5 is 0x04.
    EXPECT_EQ(record.ucFWVersion[0], 0x23);
    EXPECT_EQ(record.ucFWVersion[5], 0x04);
    EXPECT_EQ(Now(), start);
  } else {
    EXPECT_EQ(record.ucFWVersion, (std::array<uint8_t, 16>{}));  // zeroed
    // Only an invalid block costs time, a 500 ms pause; a valid one returns without waiting.
    EXPECT_EQ(Now() - start, 500u);
  }
  EXPECT_TRUE(Logged(L"strFWver =230830150104"));
}

// In "0000010007", bytes 6 and 7 are 00, byte 8 is 01, byte 9 is 00 and byte 10 is 07. Valid needs
// byte 8 to be 1 to 3, byte 9 to be zero and byte 10 to be 7.
INSTANTIATE_TEST_SUITE_P(Identification, VersionBlockTest,
                         ::testing::Values(VersionCase{"Image0", "0000010007", true},
                                           VersionCase{"Image1", "0000020007", true},
                                           VersionCase{"BootRom", "0000030007", true},
                                           VersionCase{"ByteEightZero", "0000000007", false},
                                           VersionCase{"ByteEightFour", "0000040007", false},
                                           VersionCase{"ByteNineSet", "0000010107", false},
                                           VersionCase{"ByteTenNotSeven", "0000010006", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdentificationTest, VersionReadFailures) {
  // Open error 5 and a chip without register commands both fail, each logging its first retry.
  Boot(FamilyHubs(1, {{"faults", {{"openError", 5}}}}));
  DriverInfo record;
  record.DeviceObjectName = ObjectName("hub0", 0);
  EXPECT_FALSE(U().bGet508xFWVersion(record));
  EXPECT_TRUE(Logged(L"Failed,Retry[0],  dwErrorCode=5"));

  Boot(FamilyHubs(1, {{"chip", {{"registerCommands", "none"}}}}));
  record.DeviceObjectName = ObjectName("hub0", 0);
  EXPECT_FALSE(U().bGet508xFWVersion(record));
  EXPECT_TRUE(Logged(L"Get_Version Failed, Retry[0], dev_name=" + record.DeviceObjectName));
}

TEST(CharToHex, ReadsUpperCaseHexadecimalDigits) {
  const std::pair<std::wstring, uint32_t> cases[] = {
      {L"10", 0x10}, {L"0 ", 0x00}, {L"1 ", 0x10}, {L" 3", 0x03}, {L"20", 0x20}, {L"0000000B", 0x0B},
      {L"FFFFFFFF", 0xFFFFFFFF}, {L"", 0}, {L"ab", 0}, {L"1G", 0x10}, {L"123456789", 0x23456789}};
  // Any character that is not an upper-case hex digit counts as 0 ("1G" gives 0x10, "ab" gives 0).
  // Only the low 32 bits are kept: "123456789" loses its leading 1.
  for (const auto& [text, value] : cases) EXPECT_EQ(CHubUtility::vCharToHex(text), value) << text;
}

}  // namespace
