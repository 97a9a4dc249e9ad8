// The simulated Windows USB stack as the tree walk drives it: host
// controllers and their properties, root hub names, hub node information,
// connection information of the ports, descriptors and connection names,
// with the byte layouts of the Windows USB headers.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "os/sim/filter_driver.h"
#include "os/sim/scheduler.h"
#include "os/sim/usb_hub_ioctl.h"
#include "os/sim/usb_world.h"

namespace os::sim {
namespace {

using nlohmann::json;

// Reads a little-endian 32-bit value at a byte offset. The top byte is cast first so that shifting
// it by 24 does not go through a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Little-endian 16-bit read; the caller must make sure that two bytes exist at `at`.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Writes `v` little-endian into four bytes that must already exist in the buffer.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Reads a NUL-terminated UTF-16 name starting at byte `at`. It stops at a zero unit, at `bytes`,
// or at the buffer's end, whichever comes first, so a name without a terminator is still cut at
// the buffer.
std::wstring NameAt(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
  std::wstring out;
  // Both bounds test `i + 1`, so a single odd byte at the end is never read as half a character.
  for (size_t i = at; i + 1 < bytes && i + 1 < b.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(U16(b, i));
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// One host with: a family hub on ports 1 (USB 3.0) and 5 (USB 2.0), a
// foreign hub on port 2 with a mouse, a disk on port 3.
json Tree(const json& patchHost = json::object()) {
  // The family hub's two halves sit on root ports 1 and 5, and only the USB 3.0 half has a serial,
  // "A1". Its `resetAwayMs` of 4000 is the time the reset tests wait with `clock->Sleep(4000)`.
  json host = {{"description", "Intel(R) USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)"},
               {"hardwareId", "PCI\\VEN_8086&DEV_A0ED&SUBSYS_0A1F1028&REV_20"},
               {"bus", 10}, {"device", 20}, {"function", 1},
               {"rootHub",
                {{"ports", 6},
                 {"attached",
                  {{{"kind", "tlx508x"}, {"id", "tlx"}, {"usb3", {{"port", 1}, {"serial", "A1"}}},
                    {"usb2", {{"port", 5}}}, {"chip", {{"resetAwayMs", 4000}}}},
                   {{"kind", "hub"}, {"port", 2}, {"vid", "05E3"}, {"pid", "0610"}, {"ports", 4},
                    {"attached", {{{"port", 4}, {"vid", "046D"}, {"pid", "C52B"}, {"speed", "low"}}}}},
                   {{"port", 3}, {"vid", "0781"}, {"pid", "5581"}, {"bcdUSB", "0320"}, {"product", "Disk"}}}}}}};
  // `merge_patch` lets a test add or replace fields of the host; a null in the patch removes a
  // field.
  host.merge_patch(patchHost);
  return {{"hostControllers", {host}}};
}

class UsbStackTest : public ::testing::Test {
 protected:
  void Build(const json& usb) {
    // The shared `Scheduler` is the world's clock, so tests move time forward themselves with
    // `clock->Sleep`.
    world = std::make_unique<UsbWorld>(usb, nullptr, clock, [] { return true; });
  }
  std::unique_ptr<Device> Open(const std::wstring& path, uint32_t* error = nullptr) {
    // `e` starts at 0, so a caller's error reads 0 when `Open` sets nothing.
    uint32_t e = 0;
    auto d = world->Open(path, &e);
    if (error) *error = e;
    return d;
  }
  // Asks the first host for its root hub name and reads the name from byte 4 of the reply, where
  // the four length bytes end. It then opens the name with the `\\.\` prefix. The 300-byte buffer
  // is assumed to hold the whole name.
  std::unique_ptr<Device> RootHub() {
    auto host = Open(world->Core()->hosts[0].devicePath);
    std::vector<uint8_t> out(300);
    host->Control(kIoctlUsbGetRootHubName, {}, out);
    return Open(L"\\\\.\\" + NameAt(out, 4, out.size()));
  }
  // The port number goes in the first four bytes, and the same buffer is input and output, so the
  // reply overwrites the request. `extended` picks the Ex request; the tests use 695 bytes for it
  // and 365 for the older form.
  static std::vector<uint8_t> ConnectionInfo(Device& hub, uint32_t port, size_t size, bool extended,
                                             IoResult* result = nullptr) {
    std::vector<uint8_t> buffer(size, 0);
    Put32(buffer, 0, port);
    IoResult r = hub.Control(extended ? kIoctlUsbGetNodeConnectionInformationEx : kIoctlUsbGetNodeConnectionInformation,
                             buffer, buffer);
    if (result) *result = r;
    return buffer;
  }
  // Builds a request block: the port in bytes 0-3, then an eight-byte setup packet from byte 4.
  // That packet is a standard device-to-host GET_DESCRIPTOR with `wValue`, `wIndex` and `wLength`
  // little-endian. Any descriptor comes back from byte 12, which is why the tests read there.
  static std::vector<uint8_t> Descriptor(Device& hub, uint32_t port, uint16_t wValue, uint16_t wIndex,
                                         uint16_t wLength, IoResult* result) {
    std::vector<uint8_t> block(2060, 0);
    Put32(block, 0, port);
    block[4] = 0x80;
    block[5] = 6;
    block[6] = static_cast<uint8_t>(wValue);
    block[7] = static_cast<uint8_t>(wValue >> 8);
    block[8] = static_cast<uint8_t>(wIndex);
    block[9] = static_cast<uint8_t>(wIndex >> 8);
    block[10] = static_cast<uint8_t>(wLength);
    block[11] = static_cast<uint8_t>(wLength >> 8);
    *result = hub.Control(kIoctlUsbGetDescriptorFromNodeConnection, block, block);
    return block;
  }
  // The name is read in two steps. A 10-byte probe returns the needed length at byte 4. A length
  // of 10 or less means that only the terminator would follow, so the name is empty. Otherwise a
  // buffer of that length is sent and the name is read from byte 8. "<failed>" marks a probe that
  // did not finish.
  static std::wstring ConnectionName(Device& hub, uint32_t port, IoResult* probeResult = nullptr) {
    std::vector<uint8_t> probe(10, 0);
    Put32(probe, 0, port);
    IoResult r = hub.Control(kIoctlUsbGetNodeConnectionName, probe, probe);
    if (probeResult) *probeResult = r;
    if (r.stage != IoResult::Stage::kDone) return L"<failed>";
    uint32_t length = U32(probe, 4);
    if (length <= 10) return L"";
    std::vector<uint8_t> full(length, 0);
    Put32(full, 0, port);
    EXPECT_EQ(hub.Control(kIoctlUsbGetNodeConnectionName, full, full).stage, IoResult::Stage::kDone);
    return NameAt(full, 8, full.size());
  }
  // Half 0 is the SuperSpeed side and half 1 the high-speed side, as the parents checked in
  // AForeignUsb3HubIsTwoHubs show.
  UsbNode* Half(int half) { return world->FindTlxHub("tlx")->halves[half]; }

  std::shared_ptr<Scheduler> clock = std::make_shared<Scheduler>();
  std::unique_ptr<UsbWorld> world;
};

TEST_F(UsbStackTest, HostControllerInterfacesAndProperties) {
  Build(Tree());
  std::vector<DeviceInterface> hosts;
  world->AppendInterfaces(L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}", hosts);
  ASSERT_EQ(hosts.size(), 1u);
  RegValue v;
  uint32_t error = 0;
  ASSERT_TRUE(world->Property(hosts[0].instanceId, spdrp::kBusNumber, &v, &error));
  EXPECT_EQ(v.type, RegType::kDword);
  EXPECT_EQ(v.data, (Bytes{10, 0, 0, 0}));
  ASSERT_TRUE(world->Property(hosts[0].instanceId, spdrp::kAddress, &v, &error));
  // With function 1 and device 20, the little-endian DWORD is bytes 1,0 followed by 20,0.
  EXPECT_EQ(v.data, (Bytes{1, 0, 20, 0}));  // function in the low word, device in the high word
  ASSERT_TRUE(world->Property(hosts[0].instanceId, spdrp::kHardwareId, &v, &error));
  EXPECT_EQ(v.type, RegType::kMultiSz);
}

TEST_F(UsbStackTest, RootHubNameFirstTellsItsLengthThenItself) {
  Build(Tree());
  auto host = Open(world->Core()->hosts[0].devicePath);
  ASSERT_TRUE(host);
  // A 6-byte probe only has room for the length, which comes back in the first four bytes.
  std::vector<uint8_t> probe(6, 0);
  IoResult r = host->Control(kIoctlUsbGetRootHubName, probe, probe);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  uint32_t length = U32(probe, 0);
  std::wstring expected = world->Core()->hosts[0].rootHub->InterfacePath().substr(4);
  // The length is 4 header bytes plus the name and its terminator in UTF-16; a 30-character name
  // would give 4 + 31 * 2 = 66 bytes.
  EXPECT_EQ(length, 4 + (expected.size() + 1) * 2);
  // Filled with 0xCC, so a missing terminator or a short write would show in the name read back.
  std::vector<uint8_t> full(length, 0xCC);
  r = host->Control(kIoctlUsbGetRootHubName, full, full);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  EXPECT_EQ(r.bytes, length);
  EXPECT_EQ(NameAt(full, 4, full.size()), expected);
  EXPECT_EQ(expected.rfind(L"USB#ROOT_HUB30#", 0), 0u);
}

TEST_F(UsbStackTest, NodeInformationCarriesThePortCountAtByteSix) {
  Build(Tree());
  auto root = RootHub();
  ASSERT_TRUE(root);
  std::vector<uint8_t> info(76, 0);
  IoResult r = root->Control(kIoctlUsbGetNodeInformation, info, info);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  EXPECT_EQ(r.bytes, 76u);
  // Byte 6 holds the root hub's port count, 6 in the `Tree` scenario; a 40-byte buffer is refused
  // as too small.
  EXPECT_EQ(info[6], 6);
  std::vector<uint8_t> small(40, 0);
  EXPECT_EQ(root->Control(kIoctlUsbGetNodeInformation, small, small).error, err::kInsufficientBuffer);
}

TEST_F(UsbStackTest, ConnectionInformationPerPort) {
  Build(Tree());
  auto root = RootHub();
  IoResult r;
  auto hub3 = ConnectionInfo(*root, 1, 695, true, &r);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  // 35 bytes of fixed part plus 11 bytes for one open pipe; a device with more pipes would return
  // more.
  EXPECT_EQ(r.bytes, 35u + 11u);  // one open pipe
  EXPECT_EQ(U32(hub3, 0), 1u);
  EXPECT_EQ(hub3[4], 18);                    // the device descriptor from byte 4
  EXPECT_EQ(U16(hub3, 4 + 2), 0x0320);       // bcdUSB
  EXPECT_EQ(U16(hub3, 4 + 8), 0x3A9E);       // idVendor
  EXPECT_EQ(U16(hub3, 4 + 10), 0x0570);      // idProduct
  // Byte 23 holds the speed in the Ex form, byte 24 the hub flag and byte 31 the connection
  // status; the port-4 check below shows 0 there for an empty port.
  EXPECT_EQ(hub3[23], 3);                    // SuperSpeed
  EXPECT_EQ(hub3[24], 1);                    // DeviceIsHub
  EXPECT_EQ(U32(hub3, 31), 1u);              // DeviceConnected

  auto disk = ConnectionInfo(*root, 3, 695, true);
  EXPECT_EQ(disk[24], 0);
  EXPECT_EQ(U32(disk, 31), 1u);
  auto empty = ConnectionInfo(*root, 4, 695, true);
  EXPECT_EQ(U32(empty, 31), 0u);
  auto hub2 = ConnectionInfo(*root, 5, 365, false);
  EXPECT_EQ(U16(hub2, 4 + 10), 0x0571);
  // Port 5 is the USB 2.0 half, whose product id is one higher than the 3.0 half's.
  EXPECT_EQ(hub2[23], 0);  // the older form has LowSpeed there

  // The root hub has ports 1 to 6, so both 7 and 0 are out of range.
  ConnectionInfo(*root, 7, 695, true, &r);
  EXPECT_EQ(r.error, err::kInvalidParameter);
  ConnectionInfo(*root, 0, 695, true, &r);
  EXPECT_EQ(r.error, err::kInvalidParameter);
}

TEST_F(UsbStackTest, ExtendedConnectionInformationCanFail) {
  // `connectionInfoExError` fails only the Ex request, at its start and with the given error; the
  // older request on the same port still succeeds.
  Build(Tree({{"rootHub", {{"stack", {{"connectionInfoExError", 1}}}}}}));
  auto root = RootHub();
  IoResult r;
  ConnectionInfo(*root, 1, 695, true, &r);
  EXPECT_EQ(r.stage, IoResult::Stage::kStartFailed);
  EXPECT_EQ(r.error, 1u);
  auto older = ConnectionInfo(*root, 1, 365, false, &r);
  EXPECT_EQ(r.stage, IoResult::Stage::kDone);
  EXPECT_EQ(older[24], 1);
}

TEST_F(UsbStackTest, DescriptorRequestsThroughTheRequestBlock) {
  Build(Tree());
  auto root = RootHub();
  IoResult r;
  auto languages = Descriptor(*root, 1, 0x0300, 0, 4, &r);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  // String descriptor 0 is the language list: 12 header bytes plus 4, with the first language id
  // at bytes 14-15.
  EXPECT_EQ(r.bytes, 12u + 4u);
  EXPECT_EQ(U16(languages, 12 + 2), 0x0409);
  auto manufacturer = Descriptor(*root, 1, 0x0302, 0x0409, 255, &r);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  EXPECT_EQ(NameAt(manufacturer, 14, manufacturer.size()), L"Korvane");
  // The length byte is 2 plus 2 per character, 16 for the seven-character manufacturer string.
  EXPECT_EQ(manufacturer[12], 2 + 2 * 7);
  Descriptor(*root, 1, 0x0309, 0x0409, 255, &r);  // no such string: the device stalls
  EXPECT_EQ(r.error, err::kGenFailure);
  Descriptor(*root, 4, 0x0300, 0, 4, &r);  // nothing on that port
  EXPECT_EQ(r.error, err::kGenFailure);
  // A `wLength` of 5 caps the reply at 5 descriptor bytes, so byte 17 keeps its zero fill.
  auto cut = Descriptor(*root, 1, 0x0302, 0x0409, 5, &r);  // wLength limits the answer
  EXPECT_EQ(r.bytes, 12u + 5u);
  EXPECT_EQ(cut[12 + 5], 0);
}

TEST_F(UsbStackTest, StringsComeOnlyInTheLanguagesTheDeviceLists) {
  json t = Tree();
  t["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["languages"] = {"0407", "040C"};
  Build(t);
  auto root = RootHub();
  IoResult r;
  auto languages = Descriptor(*root, 1, 0x0300, 0, 255, &r);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  // Two listed languages give a length of 2 + 2 * 2 = 6.
  EXPECT_EQ(languages[12], 2 + 2 * 2);
  EXPECT_EQ(U16(languages, 12 + 2), 0x0407);
  EXPECT_EQ(U16(languages, 12 + 4), 0x040C);
  auto manufacturer = Descriptor(*root, 1, 0x0302, 0x040C, 255, &r);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  EXPECT_EQ(NameAt(manufacturer, 14, manufacturer.size()), L"Korvane");
  // A language the device does not list, or string 0 asked in a language: it stalls.
  for (auto [wValue, wIndex] : {std::pair<uint16_t, uint16_t>{0x0302, 0x0409}, {0x0302, 0}, {0x0300, 0x0407}}) {
    Descriptor(*root, 1, wValue, wIndex, 255, &r);
    EXPECT_EQ(r.error, err::kGenFailure) << wValue << " " << wIndex;
  }
  // Only a standard device-to-host request is a GET_DESCRIPTOR.
  std::vector<uint8_t> block(2060, 0);
  Put32(block, 0, 1);
  block[4] = 0x81;  // to the interface
  block[5] = 6;
  block[7] = 1;
  block[10] = 18;
  EXPECT_EQ(root->Control(kIoctlUsbGetDescriptorFromNodeConnection, block, block).error, err::kGenFailure);
}

// A 300-character product is cut to 126 characters, because 2 + 2 * 126 = 254 is the largest even
// length that fits the one-byte length field. The UTF-8 manufacturer comes back as UTF-16.
TEST_F(UsbStackTest, LongAndWideStringsAreCutByTheDescriptorFormat) {
  json t = Tree();
  t["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["product"] = std::string(300, 'p');
  t["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["manufacturer"] = "\xe6\x97\xa5\xe6\x9c\xac Korvane";
  Build(t);
  auto root = RootHub();
  IoResult r;
  auto product = Descriptor(*root, 1, 0x0303, 0x0409, 255, &r);
  EXPECT_EQ(r.bytes, 12u + 254u);
  EXPECT_EQ(NameAt(product, 14, product.size()).size(), 126u);
  auto manufacturer = Descriptor(*root, 1, 0x0302, 0x0409, 255, &r);
  EXPECT_EQ(NameAt(manufacturer, 14, manufacturer.size()), L"\x65e5\x672c Korvane");
}

TEST_F(UsbStackTest, ConnectionNamesOfHubsAndOtherDevices) {
  Build(Tree());
  auto root = RootHub();
  std::wstring usb3 = ConnectionName(*root, 1);
  // The connection name of a hub is its interface path without the four-character prefix.
  EXPECT_EQ(usb3, Half(0)->InterfacePath().substr(4));
  EXPECT_EQ(usb3.rfind(L"USB#VID_3A9E&PID_0570#", 0), 0u);
  EXPECT_EQ(ConnectionName(*root, 3), L"");  // a disk has no node name
  EXPECT_EQ(ConnectionName(*root, 4), L"");  // nor has an empty port

  // The hub is opened by its name, "\\\\?\\" first, and is a hub of its own.
  auto hub = Open(L"\\\\?\\" + usb3);
  ASSERT_TRUE(hub);
  std::vector<uint8_t> info(76, 0);
  ASSERT_EQ(hub->Control(kIoctlUsbGetNodeInformation, info, info).stage, IoResult::Stage::kDone);
  // The opened hub half reports four ports of its own.
  EXPECT_EQ(info[6], 4);
  auto foreign = Open(L"\\\\?\\" + ConnectionName(*root, 2));
  ASSERT_TRUE(foreign);
  auto mouse = ConnectionInfo(*foreign, 4, 695, true);
  // The mouse behind the foreign hub is reported at low speed and not as a hub.
  EXPECT_EQ(mouse[23], 0);  // low speed
  EXPECT_EQ(mouse[24], 0);
}

TEST_F(UsbStackTest, ConnectionNameFaultsAndOddNames) {
  json t = Tree();
  auto& attached = t["hostControllers"][0]["rootHub"]["attached"];
  // The first two name probes on port 1 fail with error 31 and the third succeeds. The foreign hub
  // on port 2 is given an empty name.
  attached[0]["usb3"]["stack"] = {{"nameFailures", 2}, {"nameError", 31}};
  attached[1]["stack"] = {{"name", ""}};
  Build(t);
  auto root = RootHub();
  IoResult r;
  EXPECT_EQ(ConnectionName(*root, 1, &r), L"<failed>");
  EXPECT_EQ(r.error, 31u);
  EXPECT_EQ(ConnectionName(*root, 1), L"<failed>");
  EXPECT_NE(ConnectionName(*root, 1), L"<failed>");  // the third request works
  std::vector<uint8_t> probe(10, 0);
  Put32(probe, 0, 2);
  ASSERT_EQ(root->Control(kIoctlUsbGetNodeConnectionName, probe, probe).stage, IoResult::Stage::kDone);
  // An empty name still needs 8 header bytes plus a 2-byte terminator.
  EXPECT_EQ(U32(probe, 4), 10u);  // a zero-length name: only the terminator
}

TEST_F(UsbStackTest, HubDriverHandlesDieWithTheirHub) {
  Build(Tree());
  auto root = RootHub();
  auto hub = Open(L"\\\\?\\" + ConnectionName(*root, 1));
  ASSERT_TRUE(hub);
  uint32_t oldPdo = Half(0)->pdo;
  {
    // `ResetChip` is called directly on the core, so the test takes the core's mutex itself.
    std::lock_guard lock(world->Core()->mutex);
    world->Core()->ResetChip(*world->FindTlxHub("tlx"));
  }
  std::vector<uint8_t> info(76, 0);
  // The handle opened before the reset now fails with `kNoSuchDevice`.
  EXPECT_EQ(hub->Control(kIoctlUsbGetNodeInformation, info, info).error, err::kNoSuchDevice);
  EXPECT_EQ(U32(ConnectionInfo(*root, 1, 695, true), 31), 0u);  // away while it boots
  // After the 4000 ms set as `resetAwayMs`, the hub is connected again at port 1 under a new `pdo`
  // number.
  clock->Sleep(4000);
  EXPECT_EQ(U32(ConnectionInfo(*root, 1, 695, true), 31), 1u);  // back at the same port
  EXPECT_NE(Half(0)->pdo, oldPdo);
}

TEST_F(UsbStackTest, ResetCanBringAHubBackOnAnotherPort) {
  // Windows names a hub with a serial number after it, any other after its
  // place: only then does the instance id follow the port.
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial);
    json t = Tree();
    json& hub = t["hostControllers"][0]["rootHub"]["attached"][0];
    // The `returnOnPort` fault brings the halves back on ports 4 and 6 after the reset. The loop
    // runs once with the serial and once with it removed.
    hub["faults"] = {{"returnOnPort", {{"usb3", 4}, {"usb2", 6}}}};
    if (!serial) hub["usb3"].erase("serial");
    Build(t);
    auto root = RootHub();
    std::wstring before = ConnectionName(*root, 1);
    {
      std::lock_guard lock(world->Core()->mutex);
      world->Core()->ResetChip(*world->FindTlxHub("tlx"));
    }
    clock->Sleep(4000);
    EXPECT_EQ(U32(ConnectionInfo(*root, 1, 695, true), 31), 0u);
    EXPECT_EQ(U32(ConnectionInfo(*root, 4, 695, true), 31), 1u);
    EXPECT_EQ(U32(ConnectionInfo(*root, 6, 695, true), 31), 1u);
    std::wstring after = ConnectionName(*root, 4);
    EXPECT_EQ(after == before, serial);
    EXPECT_EQ(after.rfind(serial ? L"USB#VID_3A9E&PID_0570#A1#" : L"USB#VID_3A9E&PID_0570#", 0), 0u);
  }
}

TEST_F(UsbStackTest, SetupApiListsHubPathsInLowerCase) {
  Build(Tree());
  std::vector<DeviceInterface> hubs;
  world->AppendInterfaces(L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}", hubs);
  ASSERT_FALSE(hubs.empty());
  // The interface listing lower-cases the device path, while the instance id and the connection
  // name keep upper case.
  EXPECT_EQ(hubs[0].devicePath, L"\\\\?\\usb#vid_3a9e&pid_0570#a1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(hubs[0].instanceId, L"USB\\VID_3A9E&PID_0570\\A1");
  auto root = RootHub();
  EXPECT_EQ(ConnectionName(*root, 1), L"USB#VID_3A9E&PID_0570#A1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
}

TEST_F(UsbStackTest, OpenFaultsAndUnknownPaths) {
  // The host's `openError` of 5 fails `Open` with that code.
  Build(Tree({{"stack", {{"openError", 5}}}}));
  uint32_t error = 0;
  EXPECT_FALSE(Open(world->Core()->hosts[0].devicePath, &error));
  EXPECT_EQ(error, 5u);
  // A path this world does not know gives no device and leaves the error at 0, as does a bare
  // prefix.
  EXPECT_FALSE(Open(L"\\\\?\\USB#VID_3A9E&PID_0570#nothing", &error));
  EXPECT_EQ(error, 0u);  // not this world's: the machine answers "not found"
  EXPECT_FALSE(Open(L"\\\\?\\", &error));
  EXPECT_EQ(error, 0u);
}

TEST_F(UsbStackTest, McciNamedHubsAndTheirFilterObjects) {
  json t = Tree();
  // With `device` 10, the hub's name carries 0000000B, while the filter object uses 0000000a (10
  // in hex) and the suffix 0001.
  t["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["stack"] = {{"mcci", {{"device", 10}}}};
  Build(t);
  auto root = RootHub();
  std::wstring name = ConnectionName(*root, 1);
  EXPECT_EQ(name, L"{0000000B-1C4D-11E0-8D4F-0024E8B2C2F1}");
  EXPECT_TRUE(Open(L"\\\\?\\" + name));  // the hub driver by its name
  EXPECT_FALSE(Open(L"\\\\.\\{0000000b_1c4d_11e0_8d4f_0024e8b2c2f1}0001"));  // the interface's number
  auto filter = Open(L"\\\\.\\{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}0001");
  ASSERT_TRUE(filter);
  std::vector<uint8_t> block(24, 0), out(18, 0);
  block[0] = 0xC4;
  block[1] = 0x09;
  block[4] = 1;  // device descriptor
  // Bytes 10-11 of the device descriptor returned through the filter hold the product id of the
  // USB 3.0 half.
  EXPECT_EQ(filter->Control(kIoctlReply, block, out).stage, IoResult::Stage::kDone);
  EXPECT_EQ(U16(out, 10), 0x0570);
}

TEST_F(UsbStackTest, AnMcciFormNameAloneGivesNoFilterObject) {
  // The filter's object comes from the stack's numbering of the hub, never
  // from rewriting the name its port reports.
  json t = Tree();
  t["hostControllers"][0]["rootHub"]["attached"][0]["usb3"]["stack"] = {{"name", "{0000000B-1C4D-11E0-8D4F-0024E8B2C2F1}"}};
  Build(t);
  EXPECT_EQ(ConnectionName(*RootHub(), 1), L"{0000000B-1C4D-11E0-8D4F-0024E8B2C2F1}");
  EXPECT_FALSE(Open(L"\\\\.\\{0000000a_1c4d_11e0_8d4f_0024e8b2c2f1}0001"));
}

TEST_F(UsbStackTest, AForeignUsb3HubIsTwoHubs) {
  // On the root hub: a SuperSpeed hub and a high-speed hub, each with its own
  // ports and parent; behind a USB 2 hub only the high-speed one exists.
  json dock = {{"kind", "hub"}, {"id", "dock"}, {"port", 1}, {"vid", "2109"}, {"pid", "0817"}, {"bcdUSB", "0320"},
               {"ports", 4}, {"usb2", {{"pid", "2817"}, {"ports", 7}}},
               {"attached", {{{"kind", "tlx508x"}, {"id", "t"}, {"usb3", {{"port", 2}}}, {"usb2", {{"port", 6}}}}}}};
  json behindUsb2 = {{"kind", "hub"}, {"id", "old"}, {"port", 3}, {"vid", "05E3"}, {"pid", "0610"}, {"bcdUSB", "0210"},
                     {"attached", {{{"kind", "hub"}, {"id", "late"}, {"port", 1}, {"vid", "2109"}, {"pid", "0817"},
                                    {"bcdUSB", "0320"}}}}};
  // Two root hub entries: a dock that is a USB 3 hub, and a USB 2 hub with a USB 3 hub attached
  // behind it.
  Build({{"hostControllers", {{{"rootHub", {{"ports", 4}, {"attached", {dock, behindUsb2}}}}}}}});
  std::map<std::string, UsbNode*> nodes;
  world->Core()->ForEachNode([&](UsbNode& n) { nodes[n.id] = &n; });
  ASSERT_TRUE(nodes.count("dock") && nodes.count("dock.usb2"));
  const UsbNode& super = *nodes["dock"];
  const UsbNode& high = *nodes["dock.usb2"];
  EXPECT_EQ(super.speed, UsbSpeed::kSuper);
  EXPECT_EQ(high.speed, UsbSpeed::kHigh);
  EXPECT_EQ(super.portCount, 4);
  EXPECT_EQ(high.portCount, 7);
  EXPECT_EQ(super.port, 1);
  // The high-speed side of the dock takes the root hub's next port, 2. Its product id comes from
  // the `usb2` section and its `bcdUSB` is 0x0210.
  EXPECT_EQ(high.port, 2);  // the root hub's next port
  EXPECT_EQ(high.pid, 0x2817);
  EXPECT_EQ(high.bcdUSB, 0x0210);
  EXPECT_EQ(world->FindTlxHub("t")->halves[0]->parent, &super);
  EXPECT_EQ(world->FindTlxHub("t")->halves[1]->parent, &high);
  EXPECT_EQ(nodes.count("late"), 0u);  // no SuperSpeed side behind a USB 2 hub
  ASSERT_EQ(nodes.count("late.usb2"), 1u);
  // Behind a USB 2 hub, only the `.usb2` node of the USB 3 hub exists, and its parent is that hub.
  EXPECT_EQ(nodes["late.usb2"]->parent, nodes["old"]);
}

TEST_F(UsbStackTest, ScenarioPropertiesOfAnUnexpectedType) {
  // A scenario property may override the type of the reported value; the hex text "0a" becomes a
  // single byte.
  Build(Tree({{"properties", {{"busNumber", {{"type", "REG_BINARY"}, {"hex", "0a"}}}}}}));
  RegValue v;
  uint32_t error = 0;
  ASSERT_TRUE(world->Property(world->Core()->hosts[0].instanceId, spdrp::kBusNumber, &v, &error));
  EXPECT_EQ(v.type, RegType::kBinary);
  EXPECT_EQ(v.data, (Bytes{0x0A}));
}

}  // namespace
}  // namespace os::sim
