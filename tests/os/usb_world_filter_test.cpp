// The USB world's filter-driver device objects, driven with raw command
// blocks as the driver receives them.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <nlohmann/json.hpp>

#include "os/sim/filter_driver.h"
#include "os/sim/scheduler.h"
#include "os/sim/usb_world.h"

namespace os::sim {
namespace {

using nlohmann::json;

// Packs a command block as the driver receives it: six little-endian 32-bit fields in the order
// timeOut, type, index, request, value, address, then `extra` payload bytes. For example, timeOut
// 2500 (0x09C4) starts the block with C4 09 00 00.
std::vector<uint8_t> Block(uint32_t type, uint32_t index, uint32_t request, uint32_t value, uint32_t address,
                           uint32_t timeOut = 2500, size_t extra = 0) {
  // Zero-filled, so any payload bytes after the 24 header bytes are zeros.
  std::vector<uint8_t> b(24 + extra, 0);
  uint32_t fields[6] = {timeOut, type, index, request, value, address};
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i) b[f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
  return b;
}

// One host controller with a 4-port root hub. It holds family hub hubA (USB 3.0 half on port 1,
// USB 2.0 half on port 3, hubB attached below it on port 2 of both halves) and an ordinary hub on
// port 2 with one device.
json Scenario(const json& hubA = json::object()) {
  json a = {{"kind", "tlx508x"}, {"id", "hubA"},
            {"usb3", {{"port", 1}, {"serial", "SN0001"}}},
            {"usb2", {{"port", 3}}},
            {"chip", {{"eraseMs", 300}, {"resetAwayMs", 4000}}},
            {"attached", {{{"kind", "tlx508x"}, {"id", "hubB"}, {"usb3", {{"port", 2}}}, {"usb2", {{"port", 2}}}}}}};
  // JSON merge patch merges objects recursively, so a patch such as {"chip": {"registerCommands":
  // "old"}} keeps eraseMs and resetAwayMs beside the new key.
  a.merge_patch(hubA);
  return {{"hostControllers",
           {{{"description", "Test xHCI"},
             {"rootHub",
              {{"ports", 4},
               {"attached",
                {a,
                 {{"kind", "hub"}, {"port", 2}, {"vid", "05E3"}, {"pid", "0610"},
                  {"attached", {{{"kind", "device"}, {"port", 1}, {"vid", "046D"}, {"pid", "C52B"}}}}}}}}}}}}};
}

// Every world in these tests shares one virtual clock. Sleeps, pending requests and restarts
// advance it, so timeouts of minutes cost no real time.
class UsbWorldTest : public ::testing::Test {
 protected:
  void Build(const json& usb) {
    // No saved state is given, so the world starts fresh. The lambda reads filterInstalled on
    // every call, which lets a test change it after Build.
    world = std::make_unique<UsbWorld>(usb, nullptr, clock, [this] { return filterInstalled.load(); });
  }
  // Index 0 is the USB 3.0 half and index 1 the USB 2.0 half, as the hardware ids below show. The
  // hub id must exist, because FindTlxHub's result is dereferenced unchecked.
  UsbNode* Half(const std::string& hub, int half) { return world->FindTlxHub(hub)->halves[half]; }
  // Opens the half through its filter object path. The error is reported only when the caller
  // passes a place for it.
  std::unique_ptr<Device> Open(UsbNode* node, uint32_t* error = nullptr) {
    uint32_t e = 0;
    auto d = world->Open(node->FilterObjectPath(), &e);
    if (error) *error = e;
    return d;
  }
  // A register read is request 0x52 with the register in the address field. The reply fills `out`,
  // and IoResult.bytes tells how many bytes came back.
  static IoResult Read(Device& d, uint16_t reg, std::vector<uint8_t>& out) {
    return d.Control(kIoctlRead, Block(2, 0, 0x52, 0, reg), out);
  }
  // A register write carries its byte in the value field and adds one payload byte, making a
  // 25-byte block.
  static IoResult Write(Device& d, uint16_t reg, uint8_t value, uint32_t timeOut = 2500) {
    return d.Control(kIoctlWrite, Block(2, 0, 0x53, value, reg, timeOut, 1), {});
  }

  std::shared_ptr<Scheduler> clock = std::make_shared<Scheduler>();
  std::atomic<bool> filterInstalled{true};
  std::unique_ptr<UsbWorld> world;
};

// The PDO name, the filter object path and the interface path all derive from the node's pdo
// number and the family's vendor and product ids.
TEST_F(UsbWorldTest, HalvesHaveWindowsIdentities) {
  Build(Scenario());
  UsbNode* usb3 = Half("hubA", 0);
  EXPECT_EQ(usb3->PdoName(), L"\\Device\\USBPDO-" + std::to_wstring(usb3->pdo));
  EXPECT_EQ(usb3->FilterObjectPath(), L"\\\\.\\USBPDO_" + std::to_wstring(usb3->pdo) + L"0001");
  EXPECT_EQ(usb3->HardwareIds(), (std::vector<std::wstring>{L"USB\\VID_3A9E&PID_0570&REV_0104", L"USB\\VID_3A9E&PID_0570"}));
  EXPECT_EQ(usb3->InterfacePath().rfind(L"\\\\?\\USB#VID_3A9E&PID_0570#", 0), 0u);
  // hubB hangs below hubA, so its halves report depth 2.
  EXPECT_EQ(Half("hubB", 1)->depth, 2);

  std::vector<DeviceInterface> hubs;
  world->AppendInterfaces(L"{F18A0E88-C30C-11D0-8815-00A0C906BED8}", hubs);
  EXPECT_EQ(hubs.size(), 5u);  // two family hubs with two halves each, one other hub
  RegValue pdo;
  uint32_t error = 0;
  ASSERT_TRUE(world->Property(usb3->InstanceId(), spdrp::kPhysicalDeviceObjectName, &pdo, &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(pdo.type, RegType::kSz);
  // The REG_SZ data is UTF-16 with a terminating null. For pdo 5, "\Device\USBPDO-5" is 16
  // characters, which gives 34 bytes.
  EXPECT_EQ(pdo.data.size(), (usb3->PdoName().size() + 1) * 2);
}

TEST_F(UsbWorldTest, AMarkWrittenThroughOneHalfReadsBackThroughTheOther) {
  Build(Scenario());
  auto usb3 = Open(Half("hubA", 0));
  auto usb2 = Open(Half("hubA", 1));
  ASSERT_TRUE(usb3 && usb2);
  ASSERT_EQ(Write(*usb3, 0x07FB, 0x5A).stage, IoResult::Stage::kDone);
  ASSERT_EQ(Write(*usb3, 0x07FC, '2').stage, IoResult::Stage::kDone);
  std::vector<uint8_t> mark(4);
  IoResult r = Read(*usb2, 0x07FB, mark);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  // The reply length follows the 4-byte buffer, not the two bytes that were written.
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_EQ(mark[0], 0x5A);
  EXPECT_EQ(mark[1], '2');
  auto other = Open(Half("hubB", 1));
  std::vector<uint8_t> otherMark(1);
  Read(*other, 0x07FB, otherMark);
  EXPECT_EQ(otherMark[0], 0xFF);  // another chip
}

// Type 1 asks for the device descriptor, which holds bcdUSB at bytes 2–3, the vendor at 8–9, the
// product at 10–11 and the serial string index at byte 16, all little-endian. Type 3 with index 0
// gives the language list.
TEST_F(UsbWorldTest, DescriptorsAnswerThroughTheFilter) {
  Build(Scenario());
  auto usb3 = Open(Half("hubA", 0));
  std::vector<uint8_t> d(18);
  ASSERT_EQ(usb3->Control(kIoctlReply, Block(1, 0, 0, 0, 0), d).bytes, 18u);
  EXPECT_EQ(d[8] | (d[9] << 8), 0x3A9E);
  EXPECT_EQ(d[10] | (d[11] << 8), 0x0570);
  EXPECT_EQ(d[2] | (d[3] << 8), 0x0320);
  std::vector<uint8_t> lang(4);
  ASSERT_EQ(usb3->Control(kIoctlReply, Block(3, 0, 0, 0, 0), lang).bytes, 4u);
  EXPECT_EQ(lang[2] | (lang[3] << 8), 0x0409);
  std::vector<uint8_t> serial(40);
  IoResult r = usb3->Control(kIoctlReply, Block(3, d[16], 0x0409, 0, 0), serial);
  ASSERT_EQ(r.stage, IoResult::Stage::kDone);
  // "SN0001" is 6 UTF-16 characters, 12 bytes, after a 2-byte header. serial[12] is character 5,
  // '1'.
  EXPECT_EQ(r.bytes, 2u + 12u);
  EXPECT_EQ(serial[2], 'S');
  EXPECT_EQ(serial[12], '1');
}

// With registerCommands "old", the read form through kIoctlRead fails at start with 31. The
// register read answers only through kIoctlReply with type 0x52 and the register in the index
// field.
TEST_F(UsbWorldTest, OnlyTheOldRegisterCommandIsAnsweredWhenTheChipSaysSo) {
  Build(Scenario({{"chip", {{"registerCommands", "old"}}}}));
  auto dev = Open(Half("hubA", 0));
  std::vector<uint8_t> block(16);
  IoResult current = Read(*dev, 0x07F0, block);
  EXPECT_EQ(current.stage, IoResult::Stage::kStartFailed);
  EXPECT_EQ(current.error, 31u);
  IoResult old = dev->Control(kIoctlReply, Block(0x52, 0, 0x07F0, 0, 0), block);
  ASSERT_EQ(old.stage, IoResult::Stage::kDone);
  EXPECT_EQ(block[10], 7);
}

// The registerRead faults are counted per occurrence. The 1st fails at start, the 2nd pends 50 ms
// then fails at completion, the 3rd pends 700 ms then succeeds, the 4th replies with only 2 bytes,
// and the 5th has no fault and fills all 4.
TEST_F(UsbWorldTest, InjectedFaultsFailStartCompletionOrAnswerLate) {
  json faults = {{"faults",
                  {{"requests",
                    {{{"kind", "registerRead"}, {"occurrence", 1}, {"error", 31}},
                     {{"kind", "registerRead"}, {"occurrence", 2}, {"error", 5}, {"stage", "completion"}, {"pendingMs", 50}},
                     {{"kind", "registerRead"}, {"occurrence", 3}, {"pendingMs", 700}},
                     {{"kind", "registerRead"}, {"occurrence", 4}, {"replyBytes", 2}},
                     {{"kind", "flashRead"}, {"half", "usb2"}, {"error", 31}}}}}}};
  Build(Scenario(faults));
  auto dev = Open(Half("hubA", 0));
  std::vector<uint8_t> out(4);
  IoResult first = Read(*dev, 0x5820, out);
  EXPECT_EQ(first.stage, IoResult::Stage::kStartFailed);
  EXPECT_EQ(first.error, 31u);
  IoResult second = Read(*dev, 0x5820, out);
  EXPECT_EQ(second.stage, IoResult::Stage::kCompletionFailed);
  EXPECT_EQ(second.error, 5u);
  // Before the third read, the clock is noted so the 700 ms of virtual pending time can be
  // measured.
  uint64_t before = clock->Now();
  IoResult third = Read(*dev, 0x5820, out);
  EXPECT_EQ(third.stage, IoResult::Stage::kDone);
  EXPECT_EQ(clock->Now() - before, 700u);  // pending, then completed in virtual time
  EXPECT_EQ(Read(*dev, 0x5820, out).bytes, 2u);
  EXPECT_EQ(Read(*dev, 0x5820, out).bytes, 4u);
  // The flash-read rule is for the USB 2.0 half only.
  std::vector<uint8_t> chunk(32);
  EXPECT_EQ(dev->Control(kIoctlRead, Block(2, 0, 0x55, 0, 0), chunk).stage, IoResult::Stage::kDone);
  auto usb2 = Open(Half("hubA", 1));
  EXPECT_EQ(usb2->Control(kIoctlRead, Block(2, 0, 0x55, 0, 0), chunk).error, 31u);
}

// A request the driver never completes ends only when the process cancels
// its requests; the cancellation reaches no request started after it.
TEST_F(UsbWorldTest, CancellingEndsARequestThatWouldPendForEver) {
  // pendingMs kInfinite: this request never completes unless it is cancelled.
  json faults = {{"faults", {{"requests", {{{"kind", "registerRead"}, {"occurrence", 1}, {"pendingMs", kInfinite}}}}}}};
  Build(Scenario(faults));
  auto dev = Open(Half("hubA", 0));
  std::optional<IoResult> pending;
  // The request runs on a scheduler thread so the test thread can move the clock and cancel it.
  auto requester = clock->StartThread([&] {
    std::vector<uint8_t> out(4);
    pending = Read(*dev, 0x5820, out);
  });
  clock->Sleep(60000);  // a minute later it still waits
  EXPECT_FALSE(requester->Finished());
  // The waiting request fails at its completion stage with kOperationAborted.
  world->CancelRequests();
  ASSERT_TRUE(requester->Join(kInfinite));
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->stage, IoResult::Stage::kCompletionFailed);
  EXPECT_EQ(pending->error, err::kOperationAborted);
  std::vector<uint8_t> out(4);
  // The second read matches no fault rule, so it completes normally.
  EXPECT_EQ(Read(*dev, 0x5820, out).stage, IoResult::Stage::kDone);
}

// The rule hits each download at chunk index 2, counting from 0: two writes pass and the third
// fails. Each chunk block is 24 header bytes plus 32 payload bytes, 56 in all.
TEST_F(UsbWorldTest, TheNamedChunkOfEveryDownloadFails) {
  Build(Scenario({{"faults", {{"requests", {{{"kind", "downloadConfig"}, {"chunk", 2}, {"error", 31}}}}}}}));
  auto dev = Open(Half("hubA", 0));
  auto chunk = Block(2, 0, 0x51, 0, 256, 2500, 32);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dev->Control(kIoctlWrite, chunk, {}).stage, IoResult::Stage::kDone);
  EXPECT_EQ(dev->Control(kIoctlWrite, chunk, {}).error, 31u);
  // Only 16 payload bytes make a 40-byte block, so it is refused.
  auto shortChunk = Block(2, 0, 0x51, 1, 256, 2500, 16);
  // A chunk input is 56 bytes: anything else is refused as a stalled device refuses it.
  EXPECT_EQ(dev->Control(kIoctlWrite, shortChunk, {}).error, 31u);
}

// Request 0x54 resets the chip's CPU. Both halves and hubB below them leave at once and return
// after hubA's resetAwayMs with new pdo numbers, so paths built before the reset stay unknown.
TEST_F(UsbWorldTest, ACpuResetTakesBothHalvesAwayAndBringsThemBackRenumbered) {
  Build(Scenario());
  UsbNode* usb3 = Half("hubA", 0);
  UsbNode* usb2 = Half("hubA", 1);
  UsbNode* child = Half("hubB", 0);
  uint32_t oldPdo3 = usb3->pdo, oldPdo2 = usb2->pdo, oldChild = child->pdo;
  std::wstring oldPath = usb3->FilterObjectPath();
  auto dev = Open(usb3);
  auto childDev = Open(child);
  ASSERT_EQ(dev->Control(kIoctlWrite, Block(2, 0, 0x54, 0, 0), {}).stage, IoResult::Stage::kDone);
  std::vector<uint8_t> out(1);
  EXPECT_EQ(Read(*dev, 0x5820, out).error, err::kNoSuchDevice);
  EXPECT_EQ(Read(*childDev, 0x5820, out).error, err::kNoSuchDevice);  // everything below left too
  uint32_t error = 99;
  EXPECT_EQ(world->Open(oldPath, &error), nullptr);
  EXPECT_EQ(error, 0u);  // unknown name
  EXPECT_EQ(Open(usb3), nullptr);  // still away
  // 4000 ms is hubA's resetAwayMs from Scenario, after which the halves are back.
  clock->Sleep(4000);
  EXPECT_NE(usb3->pdo, oldPdo3);
  EXPECT_NE(usb2->pdo, oldPdo2);
  EXPECT_NE(child->pdo, oldChild);
  EXPECT_EQ(world->Open(oldPath, &error), nullptr);
  EXPECT_NE(Open(usb3), nullptr);
  EXPECT_NE(Open(child), nullptr);
}

// After 0 is written to 0x5846, writing 1 to 0x5810 resets the chip. The request, given a 200 ms
// timeout, fails at completion after exactly 200 virtual ms, and the chip counts one reset.
TEST_F(UsbWorldTest, TheRegisterResetMethodRestartsWhileItsRequestTimesOut) {
  Build(Scenario());
  auto dev = Open(Half("hubA", 0));
  ASSERT_EQ(Write(*dev, 0x5846, 0).stage, IoResult::Stage::kDone);
  uint64_t before = clock->Now();
  IoResult r = Write(*dev, 0x5810, 1, 200);
  EXPECT_EQ(r.stage, IoResult::Stage::kCompletionFailed);
  EXPECT_EQ(clock->Now() - before, 200u);
  EXPECT_EQ(world->FindTlxHub("hubA")->chip.ResetCount(), 1u);
}

// openError applies to hubA only, so hubB still opens. Without the filter no device object exists,
// and Open fails with error 0, as for an unknown name.
TEST_F(UsbWorldTest, DeviceObjectsExistOnlyWithTheFilterInstalled) {
  Build(Scenario({{"faults", {{"openError", 5}}}}));
  uint32_t error = 0;
  EXPECT_EQ(Open(Half("hubA", 0), &error), nullptr);
  EXPECT_EQ(error, 5u);
  EXPECT_NE(Open(Half("hubB", 0)), nullptr);
  filterInstalled = false;
  EXPECT_EQ(Open(Half("hubB", 0), &error), nullptr);
  EXPECT_EQ(error, 0u);
}

// The stacks were built while the filter was absent. Setting the flag afterwards adds no device
// objects until a stack restarts.
TEST_F(UsbWorldTest, AFilterRegisteredLaterJoinsAStackWhenItRestarts) {
  filterInstalled = false;
  Build(Scenario({{"chip", {{"restartAwayMs", 700}}}}));
  filterInstalled = true;
  uint32_t error = 0;
  EXPECT_EQ(Open(Half("hubA", 0), &error), nullptr);
  EXPECT_EQ(error, 0u);
  StateChangeResult result;
  uint64_t before = clock->Now();
  ASSERT_TRUE(world->ChangeState(Half("hubA", 0)->InstanceId(), 0, &result));
  EXPECT_EQ(clock->Now() - before, 700u);  // the hub's own restart time; returns once it is back
  EXPECT_NE(Open(Half("hubA", 0)), nullptr);
  EXPECT_EQ(Open(Half("hubA", 1)), nullptr);  // its other half's stack did not restart
  before = clock->Now();
  // The two USB 2.0 halves restart together, hubA in 700 ms and hubB in the default 1500 ms. The
  // call waits for the slower one, 1500 ms, not 2200.
  EXPECT_EQ(world->RestartByHardwareId(L"USB\\VID_3A9E&PID_0571"), 2);  // both USB 2.0 halves
  EXPECT_EQ(clock->Now() - before, 1500u);  // hubB restarts in the default time
  EXPECT_NE(Open(Half("hubA", 1)), nullptr);
  EXPECT_NE(Open(Half("hubB", 1)), nullptr);
}

TEST_F(UsbWorldTest, AnUnpluggedHubAnswersNoMore) {
  // After two answered requests the hub is unplugged. The third read gets kNoSuchDevice, and ten
  // virtual minutes later the hub has still not come back.
  Build(Scenario({{"faults", {{"unplugAfterRequests", 2}}}}));
  auto dev = Open(Half("hubA", 0));
  std::vector<uint8_t> out(1);
  EXPECT_EQ(Read(*dev, 0x5820, out).stage, IoResult::Stage::kDone);
  EXPECT_EQ(Read(*dev, 0x5820, out).stage, IoResult::Stage::kDone);
  EXPECT_EQ(Read(*dev, 0x5820, out).error, err::kNoSuchDevice);
  clock->Sleep(600'000);
  EXPECT_EQ(Open(Half("hubA", 1)), nullptr);
}

TEST_F(UsbWorldTest, RestartByHardwareIdRebuildsTheStack) {
  Build(Scenario());
  auto dev = Open(Half("hubA", 1));
  // The hardware id matches regardless of case. The call returns with the stack rebuilt, so the
  // handle opened before it is dead while a new open succeeds.
  EXPECT_EQ(world->RestartByHardwareId(L"usb\\vid_3a9e&pid_0571"), 2);  // both family hubs' USB 2.0 halves
  std::vector<uint8_t> out(1);
  EXPECT_EQ(Read(*dev, 0x5820, out).error, err::kNoSuchDevice);
  clock->Sleep(1000);
  EXPECT_NE(Open(Half("hubA", 1)), nullptr);
}

// After the reset the chip needs 4000 ms to come back, and the handle must be reopened because the
// pdo changed. The 300 ms sleep matches the chip's eraseMs.
TEST_F(UsbWorldTest, SavedStateKeepsFlashAndDeviceNumbers) {
  Build(Scenario());
  {
    auto dev = Open(Half("hubA", 0));
    dev->Control(kIoctlWrite, Block(2, 0, 0x54, 0, 0), {});
    clock->Sleep(4000);
    dev = Open(Half("hubA", 0));
    dev->Control(kIoctlWrite, Block(2, 0, 0x57, 0x0001, 0), {});  // block 0 of image 1
    clock->Sleep(300);
  }
  json state;
  world->SaveState(state);
  uint32_t pdo = Half("hubA", 0)->pdo;
  // A second world built from the saved state, with the filter present, keeps the pdo numbers.
  // Image 1 reads erased (0xFF) at 0x100 while image 0 keeps its contents.
  auto again = std::make_unique<UsbWorld>(Scenario(), &state, clock, [] { return true; });
  EXPECT_EQ(again->FindTlxHub("hubA")->halves[0]->pdo, pdo);
  EXPECT_EQ(again->FindTlxHub("hubA")->chip.Image(1)[0x100], 0xFF);
  EXPECT_NE(again->FindTlxHub("hubA")->chip.Image(0)[0x100], 0xFF);
}

}  // namespace
}  // namespace os::sim
