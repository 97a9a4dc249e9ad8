// The USB tree walk on simulated machines: host records, the search of the
// ports, the names of attached hubs with their attempts and waits, port
// status, the MCCI names, and odd answers of the USB stack.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/hub_scan_fixture.h"
#include "tests/support/reply_device.h"

namespace {

using nlohmann::json;
using testsupport::HubScanTest;

// Fixture over HubScanTest: its helpers open the first controller's root hub the way the walk
// does, time one external-hub-name request against it in virtual time, and build the one_hub
// scenario with a chosen stack behaviour on the first attached hub's USB 3 half.
class UsbWalkTest : public HubScanTest {
 protected:
  // The root hub of the first controller, opened as the walk opens it.
  std::unique_ptr<os::Device> RootHub() {
    // The name is copied out inside the block, so the core's mutex is released before OpenDevice
    // runs.
    std::wstring name;
    {
      std::lock_guard lock(World().Core()->mutex);
      name = World().Core()->hosts[0].rootHub->ConnectionName();
    }
    uint32_t error = 0;
    // The "\\\\.\\" prefix turns the connection name into an openable device path; the error code
    // OpenDevice writes is not checked here, and a failed open shows up as a null pointer passed
    // on to the caller.
    return os::Env().OpenDevice(L"\\\\.\\" + name, &error);
  }
  // strGetExternalHubName for a port of the root hub; *elapsed gets the virtual time it took.
  std::wstring NameOfPort(uint8_t port, uint64_t* elapsed) {
    auto root = RootHub();
    // Timing starts after the open, so *elapsed counts only the name request with its attempts and
    // waits.
    uint64_t start = Now();
    std::wstring name = U().strGetExternalHubName(root.get(), port);
    *elapsed = Now() - start;
    return name;
  }
  // Only attached[0].usb3 gets the stack, so nameFailures, name, nameLength or mcci settings
  // affect that one half and leave its USB 2.0 half and the rest of the scenario as they are.
  static json WithStack(const json& stack) {
    json usb = Scenario("one_hub");
    usb["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["stack"] = stack;
    return usb;
  }
};

// With an empty controller list, GetDeviceList returns false, Scan returns -4 and the list stays
// empty.
TEST_F(UsbWalkTest, NoHostControllerEndsAtOnce) {
  Boot(json{{"hostControllers", json::array()}});
  EXPECT_FALSE(U().GetDeviceList());
  EXPECT_EQ(Scan(), -4);
  EXPECT_EQ(List().m_ucCount, 0);
}

// The configured bus, device and function numbers, then the bytes the host record is expected to
// hold for them.
struct PciCase {
  int bus, device, function;
  uint8_t busNumber, deviceNumber, functionNumber;
};

class HostRecordTest : public UsbWalkTest, public ::testing::WithParamInterface<PciCase> {};

TEST_P(HostRecordTest, PciNumbersAreTheDecimalTextsReadAsHexadecimal) {
  const PciCase& c = GetParam();
  Boot(json{{"hostControllers",
             {{{"description", "xHCI"}, {"hardwareId", "PCI\\VEN_8086&DEV_A0ED"}, {"bus", c.bus}, {"device", c.device},
               {"function", c.function}}}}});
  HostRecord host = U().MakeHostRecord(World().Core()->hosts[0].instanceId);
  EXPECT_EQ(host.strDeviceDescription, L"xHCI");
  EXPECT_EQ(host.strHardwareID, L"PCI\\VEN_8086&DEV_A0ED");
  EXPECT_EQ(host.ucBusNumber, c.busNumber);
  EXPECT_EQ(host.ucDeviceNumber, c.deviceNumber);
  EXPECT_EQ(host.ucFunctionNumber, c.functionNumber);
}

// Bus 10 is stored as 0x10 and device 31 as 0x31; function 1 is expected as 0x10 and function 7 as
// 0x70.
INSTANTIATE_TEST_SUITE_P(Walk, HostRecordTest,
                         ::testing::Values(PciCase{10, 20, 0, 0x10, 0x20, 0}, PciCase{0, 3, 0, 0, 3, 0},
                                           PciCase{0, 3, 1, 0, 3, 0x10}, PciCase{2, 31, 7, 2, 0x31, 0x70}));

// REG_BINARY and REG_NONE values where text or numbers are expected leave the bus number 0 and the
// description empty; registry type 3, REG_BINARY, is the one logged.
TEST_F(UsbWalkTest, HostPropertiesOfAnUnexpectedTypeGiveEmptyTexts) {
  json usb = Scenario("one_hub");
  usb["hostControllers"][0]["properties"] = {{"busNumber", {{"type", "REG_BINARY"}, {"hex", "0a000000"}}},
                                             {"deviceDesc", {{"type", "REG_NONE"}, {"hex", ""}}}};
  Boot(usb);
  HostRecord host = U().MakeHostRecord(World().Core()->hosts[0].instanceId);
  EXPECT_EQ(host.ucBusNumber, 0);
  EXPECT_EQ(host.strDeviceDescription, L"");
  EXPECT_TRUE(Logged(L"Type[3] Not Valid dwPropertyRegDataType 3"));
  EXPECT_EQ(Scan(), 0);  // the walk goes on
  EXPECT_EQ(List().m_ucCount, 1);
}

// Open error 5 on the first of two controllers: only the second controller's hub, serial RIGHT, is
// listed.
TEST_F(UsbWalkTest, AnUnopenableHostControllerIsSkipped) {
  json usb = Scenario("two_hosts");
  usb["hostControllers"][0]["stack"] = {{"openError", 5}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"RIGHT");
}

// When the root hub's name cannot be read (error 31), both failure lines are logged and the scan
// still finishes with the other controller's hub.
TEST_F(UsbWalkTest, ARootHubWithoutNameEndsOnlyItsController) {
  json usb = Scenario("two_hosts");
  usb["hostControllers"][0]["stack"] = {{"nodeInformationError", 31}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(Logged(L"GetRootHubName: Get ActualLength Fail , dwErrorCode 31"));
  EXPECT_TRUE(Logged(L"GetRootHubName Fail , dwErrorCode : 31"));
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"RIGHT");
}

// Only the extended connection query fails, yet both cascaded hubs are still listed, which
// requires the walk to fall back to the older query.
TEST_F(UsbWalkTest, TheOlderConnectionInformationStandsInForTheExtendedOne) {
  json usb = Scenario("cascade");
  usb["hostControllers"][0]["rootHub"]["stack"] = {{"connectionInfoExError", 1}};
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(List().m_ucCount, 2);
}

// With both connection queries failing no port is examined, so nothing is found and Scan returns
// -4.
TEST_F(UsbWalkTest, PortsWithNeitherInformationAreSkipped) {
  json usb = Scenario("cascade");
  usb["hostControllers"][0]["rootHub"]["stack"] = {{"connectionInfoExError", 1}, {"connectionInfoError", 31}};
  Boot(usb);
  EXPECT_EQ(Scan(), -4);
}

TEST_F(UsbWalkTest, SpeedOnlyModeLeavesOtherSpeedsAndAllBelowThemOut) {
  Boot(Scenario("cascade"));
  // Filter value 2 rejects the bcdUSB 0210 hub in front, so the walk never asks for its name and
  // nothing behind it is reached.
  U().m_ucUSBTypeFilter = 2;  // the foreign hub in front is a USB 2.0 hub
  EXPECT_EQ(Scan(), -4);
  EXPECT_TRUE(Logged(L"Check USB 3.0 Only!!!strBCDUSB[0210]"));
  EXPECT_FALSE(Logged(L"ready to get ExternalHubName"));
}

TEST_F(UsbWalkTest, NonHubDevicesAreNeitherExaminedNorSearched) {
  Boot(Scenario("one_hub"));
  ASSERT_EQ(Scan(), 0);
  // Exactly two "hub found" lines: the receiver on port 3 is not a hub and produces none.
  EXPECT_EQ(CountLogged(L"There is a hub be found"), 2);  // the two halves, not the receiver on port 3
}

// Both halves offer only language 0407; no descriptor request fails and both pass the "Korvane"
// manufacturer test, giving two drivers.
TEST_F(UsbWalkTest, StringsAreReadInTheLanguageTheHubOffers) {
  json usb = Scenario("one_hub");
  usb["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["languages"] = {"0407"};
  usb["hostControllers"][0]["rootHub"]["attached"][0]["usb2"]["languages"] = {"0407"};
  Boot(usb);
  U().m_bChkManuString = 1;
  U().m_strManuString_Indetify = L"Korvane";
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Hubs().m_DriverNum, 2);
  EXPECT_FALSE(Logged(L"IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION Fail"));
}

TEST_F(UsbWalkTest, EveryHubHasItsOwnStrings) {
  // A hub after "Alpha": its strings at other indexes, or none at all. The
  // walk used to leave "Alpha" for both, so a foreign maker's hub passed
  // the manufacturer test with the text of the hub before it.
  struct Case {
    const char* name;
    json second;
    std::wstring manufacturer, product;
  };
  const Case cases[] = {
      {"other indexes", {{"manufacturer", "Acme Corp"}, {"product", "Hub"}, {"iManufacturer", 1}, {"iProduct", 4}},
       L"Acme Corp", L"Hub"},
      {"no strings", {{"iManufacturer", 0}, {"iProduct", 0}}, L"", L""},
  };
  // Each case boots a fresh world: Alpha on port 1 with all three strings, then the second hub on
  // port 2, whose fields merge_patch overrides from the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json second = {{"kind", "hub"}, {"port", 2}, {"vid", "05E3"}, {"pid", "0612"}};
    second.merge_patch(c.second);
    json usb = {{"hostControllers",
                 {{{"rootHub",
                    {{"ports", 4},
                     {"attached",
                      {{{"kind", "hub"}, {"port", 1}, {"vid", "05E3"}, {"pid", "0610"}, {"manufacturer", "Alpha"},
                        {"product", "Alpha Hub"}, {"serial", "ALPHA1"}},
                       second}}}}}}}};
    Boot(usb);
    U().GetDeviceList();
    // PID 0612 shows the second hub was examined last; its texts must be its own, and its serial
    // empty since it names none.
    EXPECT_EQ(U().strPID, L"0612");
    EXPECT_EQ(U().strIManufacture, c.manufacturer);
    EXPECT_EQ(U().strIProduct, c.product);
    EXPECT_EQ(U().strISerialNumber, L"");
  }
}

// Two failures then success: each failed attempt costs 2500 and each wait between attempts 400, so
// 2 × (2500 + 400) = 5800. Three failures: 3 × 2500 + 2 × 400 = 8300 with no wait after the last,
// three retry lines and an empty name. The expected name is the half's interface path without its
// first four characters.
TEST_F(UsbWalkTest, ExternalHubNameAttemptsAndWaits) {
  uint64_t elapsed = 0;
  Boot(WithStack({{"nameFailures", 2}}));
  EXPECT_EQ(NameOfPort(1, &elapsed), Half("hub0", 0).InterfacePath().substr(4));
  EXPECT_EQ(elapsed, 2u * (2500 + 400));

  Boot(WithStack({{"nameFailures", 3}}));
  EXPECT_EQ(NameOfPort(1, &elapsed), L"");
  EXPECT_EQ(elapsed, 3u * 2500 + 2u * 400);
  EXPECT_EQ(CountLogged(L"IOCTL_USB_GET_NODE_CONNECTION_NAME, Retry["), 3);
}

// A name of only the terminator costs 500 per attempt (3 × 500 + 2 × 400 = 2300); an impossible
// length costs 200 per attempt (1400). A name over 3000 characters comes back whole at the first
// attempt, and text after the first "}" is dropped.
TEST_F(UsbWalkTest, OddConnectionNames) {
  uint64_t elapsed = 0;
  Boot(WithStack({{"name", ""}}));  // only the terminator
  EXPECT_EQ(NameOfPort(1, &elapsed), L"");
  EXPECT_EQ(elapsed, 3u * 500 + 2u * 400);
  EXPECT_TRUE(Logged(L"Allocate space to hold the external hub name Fail nBytes=a"));

  Boot(WithStack({{"nameLength", 0x7FFFFFFF}}));  // a length no name can have
  EXPECT_EQ(NameOfPort(1, &elapsed), L"");
  EXPECT_EQ(elapsed, 3u * 200 + 2u * 400);
  EXPECT_TRUE(Logged(L"malloc extHubNameW Fail dwRet=7fffffff"));

  std::wstring longName = L"USB#VID_3A9E&PID_0570#" + std::wstring(3000, L'7') + L"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  Boot(WithStack({{"name", std::string(longName.begin(), longName.end())}}));
  EXPECT_EQ(NameOfPort(1, &elapsed), longName);
  EXPECT_EQ(elapsed, 0u);

  Boot(WithStack({{"name", "USB#VID_3A9E&PID_0570#NOBRACE}tail"}}));
  EXPECT_EQ(NameOfPort(1, &elapsed), L"USB#VID_3A9E&PID_0570#NOBRACE}");  // cut after the first "}"
}

// A foreign hub's name without a "{...}" part yields an empty path, so CreateFile fails with error
// 2; the hubs behind it stay unseen while the hub on ports 3 and 4 is still listed.
TEST_F(UsbWalkTest, ANameWithoutBraceCannotBeDescendedInto) {
  json usb = Scenario("cascade");
  json& foreign = usb["hostControllers"][0]["rootHub"]["attached"][0];
  foreign["stack"] = {{"name", "USB#VID_05E3&PID_0610#5&1&0&2"}};
  usb["hostControllers"][0]["rootHub"]["attached"].push_back(
      {{"kind", "tlx508x"}, {"id", "side"}, {"usb3", {{"port", 3}}}, {"usb2", {{"port", 4}}}});
  Boot(usb);
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(Logged(L"CreateFile[] fail , dwErrorCode : 2"));
  ASSERT_EQ(List().m_ucCount, 1);  // the hubs behind the foreign hub stay unseen
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, ObjectName("side", 0));
}

// A hub whose name never comes costs at least 8300 for the attempts plus a further 5000; only its
// USB 3 half is lost, so three drivers remain.
TEST_F(UsbWalkTest, AHubWhoseNameCannotBeReadCostsFiveSeconds) {
  json usb = Scenario("two_hosts");
  usb["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["stack"] = {{"nameFailures", 100}};
  Boot(usb);
  uint64_t start = Now();
  U().GetDeviceList();
  EXPECT_GE(Now() - start, 3u * 2500 + 2u * 400 + 5000);
  EXPECT_TRUE(Logged(L"strGetExternalHubName failed"));
  EXPECT_EQ(Hubs().m_DriverNum, 3);  // the USB 2.0 half and the other host's hub
}

TEST_F(UsbWalkTest, StringsAboveLatin1AndLongStrings) {
  json usb = Scenario("one_hub");
  json& hub = usb["hostControllers"][0]["rootHub"]["attached"][0];
  // Two characters above Latin-1 before " Korvane"; the test text L"\x65e5\x672c Korvane" is the
  // same string in UTF-16.
  hub["usb3"]["manufacturer"] = "\xe6\x97\xa5\xe6\x9c\xac Korvane";
  hub["usb3"]["product"] = std::string(300, 'p');
  Boot(usb);
  U().m_bChkManuString = 1;
  U().m_strManuString_Indetify = L"\x65e5\x672c Korvane";
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 1);
  // Through the filter driver only the low byte of each character comes.
  EXPECT_EQ(List().entry[0].m_strManufacturer, L"\xe5\x2c Korvane");
  // 48 characters asked for: 96 bytes of reply, of which the descriptor's header takes two.
  EXPECT_EQ(List().entry[0].m_strProduct, std::wstring(47, L'p'));
}

// An empty manufacturer string on the left hub's USB 3 half and a descriptor error 31 on its USB 2
// half each fail the manufacturer test, so only RIGHT is listed.
TEST_F(UsbWalkTest, EmptyAndFailingDescriptorsLeaveTextsEmpty) {
  json usb = Scenario("two_hosts");
  json& left = usb["hostControllers"][0]["rootHub"]["attached"][0];
  left["usb3"]["manufacturer"] = "";  // a zero-length string descriptor
  left["usb3"]["iManufacturer"] = 2;
  left["usb2"]["stack"] = {{"descriptorError", 31}};
  Boot(usb);
  U().m_bChkManuString = 1;
  U().m_strManuString_Indetify = L"Korvane";
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(Logged(L"GetStringDescriptor : IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION Get uspLanguageID Fail , "
                     L"dwErrorCode 31"));
  // The empty text fails the manufacturer test, and so does the failed one.
  EXPECT_EQ(CountLogged(L"Manufactory compare Error, this->strIManufacture=, "), 2);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strSerialNumber, L"RIGHT");
}

// GetStringDescriptor against a hub whose replies come from plain bytes
// (each with the 12-byte request header in front, as the control returns it).
TEST_F(UsbWalkTest, StringDescriptorsOfAHostileHubStayWithinTheirBytes) {
  using Bytes = std::vector<uint8_t>;
  // Prepends kDescriptorHeaderBytes zero bytes, the request header the control echoes before each
  // descriptor.
  auto withHeader = [](Bytes descriptor) {
    descriptor.insert(descriptor.begin(), usbwalk::kDescriptorHeaderBytes, 0);
    return descriptor;
  };
  const Bytes kLanguages = {4, 3, 0x09, 0x04};
  // bLength 16 = 2 header bytes + 7 characters × 2.
  const Bytes kKorvane = {16, 3, 'K', 0, 'o', 0, 'r', 0, 'v', 0, 'a', 0, 'n', 0, 'e', 0};
  struct Case {
    const char* name;
    Bytes languages, text;
    std::optional<uint32_t> claimed;  // bytes the control reports for the text
    uint16_t language;
    std::wstring expected;
  };
  // Claimed 12 + 6 leaves 6 descriptor bytes: 2 of header and 4 for "Ko". Claimed 5 does not cover
  // the 12-byte header, so no text. Language lists under 4 bytes give language 0, as
  // FirstLanguageId does.
  const Case cases[] = {
      {"well-formed", kLanguages, kKorvane, std::nullopt, 0x0409, L"Korvane"},
      {"bytes beyond bLength", kLanguages, {6, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, std::nullopt, 0x0409, L"AB"},
      {"odd bLength", kLanguages, {7, 3, 'A', 0, 'B', 0, 'C', 0}, std::nullopt, 0x0409, L"AB"},
      {"bLength 0", kLanguages, {0, 3, 'A', 0}, std::nullopt, 0x0409, L""},
      {"no language named: asked in language 0", {2, 3}, kKorvane, std::nullopt, 0, L"Korvane"},
      {"language list cut to 3 bytes", {4, 3, 0x09}, kKorvane, std::nullopt, 0, L"Korvane"},
      {"claims more than the block holds", kLanguages, kKorvane, 100000, 0x0409, L"Korvane"},
      {"claims fewer bytes than it wrote", kLanguages, kKorvane, 12 + 6, 0x0409, L"Ko"},
      {"claims less than the header", kLanguages, kKorvane, 5, 0x0409, L""},
  };
  // One boot serves every case; each case gets a fresh ReplyDevice, so its recorded requests start
  // empty.
  Boot(Scenario("one_hub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replies are served in order: the language list first, then the text.
    testsupport::ReplyDevice hub({{withHeader(c.languages)}, {withHeader(c.text), c.claimed}});
    // Seeded with 0x1234 so that even language 0 must be written back.
    uint16_t language = 0x1234;
    // Port 3 and string index 2 appear in the setup bytes checked below.
    EXPECT_EQ(U().GetStringDescriptor(&hub, 3, &language, 2), c.expected);
    EXPECT_EQ(language, c.language);
    // GET_DESCRIPTOR of string 0 (4 bytes), then of string 2 in that language (255 bytes).
    const auto& sent = hub.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // The first 12 input bytes are the connection index 3 as four little-endian bytes, then the
    // setup packet: 0x80 (device to host), request 6 (GET_DESCRIPTOR), wValue with the string
    // index low and type 3 high, wIndex the language, wLength 4 or 255.
    const Bytes setup0(sent[0].in.begin(), sent[0].in.begin() + 12);
    const Bytes setup2(sent[1].in.begin(), sent[1].in.begin() + 12);
    EXPECT_EQ(setup0, (Bytes{3, 0, 0, 0, 0x80, 6, 0x00, 0x03, 0, 0, 4, 0}));
    EXPECT_EQ(setup2, (Bytes{3, 0, 0, 0, 0x80, 6, 0x02, 0x03, static_cast<uint8_t>(c.language),
                             static_cast<uint8_t>(c.language >> 8), 255, 0}));
    EXPECT_EQ(sent[1].outBytes, usbwalk::kDescriptorRequestBytes);
  }
}

// Ports of the hub under test, the ports holding a device, the mask passed in and the expected
// status byte.
struct PortCase {
  int ports;
  std::vector<int> occupied;
  uint8_t mask;
  uint8_t expected;
};

class PortStatusTest : public UsbWalkTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortStatusTest, Mask) {
  const PortCase& c = GetParam();
  json devices = json::array();
  for (int port : c.occupied) devices.push_back({{"port", port}, {"vid", "046D"}, {"pid", "C52B"}});
  // The root hub has two ports; the hub under test sits on port 1 with c.ports ports and the
  // case's devices attached.
  Boot(json{{"hostControllers",
             {{{"rootHub",
                {{"ports", 2},
                 {"attached", {{{"kind", "hub"}, {"port", 1}, {"vid", "05E3"}, {"ports", c.ports}, {"attached", devices}}}}}}}}}});
  std::wstring name;
  {
    std::lock_guard lock(World().Core()->mutex);
    name = World().Core()->hosts[0].rootHub->children[0]->ConnectionName();
  }
  EXPECT_EQ(U().GetPortStatus(name, c.mask), c.expected);
}

// On the four-port hub port n sets bit n−1: ports 2 and 4 give 0x0A, and mask 0xFB clears port 3's
// bit. A seven-port hub with port 5 occupied is expected to give 0x01, and a ten-port hub with
// ports 9 and 10 to give 0.
INSTANTIATE_TEST_SUITE_P(Walk, PortStatusTest,
                         ::testing::Values(PortCase{4, {2, 4}, 0xFF, 0x0A}, PortCase{7, {5}, 0xFF, 0x01},
                                           PortCase{4, {}, 0xFF, 0x00}, PortCase{4, {1, 2, 3, 4}, 0x05, 0x05},
                                           PortCase{10, {9, 10}, 0xFF, 0x00}, PortCase{4, {3}, 0xFB, 0x00}));

// A name matching no device yields status 0 and logs the failed node-information query.
TEST_F(UsbWalkTest, PortStatusOfAHubThatCannotBeOpened) {
  Boot(Scenario("one_hub"));
  EXPECT_EQ(U().GetPortStatus(L"USB#VID_0000&PID_0000#none#{f18a0e88-c30c-11d0-8815-00a0c906bed8}", 0xFF), 0);
  EXPECT_TRUE(Logged(L"GetPortData: IOCTL_USB_GET_NODE_INFORMATION (ConnectedHubHandle) Fail"));
}

// For names of the form "{xxxxxxxx-…": the eight hex digits drop by one (0x0B to 0x0a, 0x100 to
// 0xff, 0 wraps to ffffffff), letters go lower case and dashes become underscores. Names without a
// leading "{" and "{0000000B" without a dash stay as they are; "{}" becomes "{ffffffff".
TEST_F(UsbWalkTest, McciNameAdjustment) {
  Boot(Scenario("one_hub"));
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"{0000000B-1C4D-11E0-8D4F-0024E8B2C2F1}", L"{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}"},
      {L"{00000100-AAAA}", L"{000000ff_aaaa}"},
      {L"{00000000-0000}", L"{ffffffff_0000}"},
      {L"USB#VID_3A9E&PID_0570#6&1&0&1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}",
       L"USB#VID_3A9E&PID_0570#6&1&0&1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"},
      {L"{0000000B", L"{0000000B"},
      {L"{}", L"{ffffffff"},
      {L"", L""},
  };
  for (const auto& [name, adjusted] : cases) EXPECT_EQ(U().strChangeDeviceNameForMCCI(name), adjusted) << name;
}

// The object name is the adjusted form of the first MCCI case followed by "0001"; PID20 0571 shows
// the USB 2.0 half joined to the same entry.
TEST_F(UsbWalkTest, AHubUnderTheMcciStackIsFoundByItsFilterObject) {
  Boot(WithStack({{"mcci", {{"device", 10}}}}));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(List().m_ucCount, 1);
  EXPECT_EQ(List().entry[0].m_strDeviceObjectName, L"\\\\.\\{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}0001");
  EXPECT_EQ(List().entry[0].m_strPID20, L"0571");  // folded with its other half
}

}  // namespace
