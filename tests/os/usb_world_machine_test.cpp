// The USB world inside the simulated PC: built from the scenario's "usb"
// section, device objects gated by the filter's registry entry, and the chips'
// flash carried to the next run through the machine's saved state.
#include <gtest/gtest.h>

#include "os/sim/filter_driver.h"
#include "tests/os/sim_fixture.h"

namespace os::sim {
namespace {

using nlohmann::json;

std::vector<uint8_t> Block(uint32_t request, uint32_t value, uint32_t address) {
  std::vector<uint8_t> b(24, 0);
  uint32_t fields[6] = {2500, 2, 0, request, value, address};
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i) b[f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
  return b;
}

json Scenario(bool filterInstalled) {
  json scenario = SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  scenario["filterDriver"]["installed"] = filterInstalled;
  scenario["usb"] = {{"hostControllers",
                      {{{"rootHub",
                         {{"ports", 2},
                          {"attached",
                           {{{"kind", "tlx508x"}, {"id", "hubA"}, {"usb3", {{"port", 1}}}, {"usb2", {{"port", 2}}}}}}}}}}}};
  return scenario;
}

class UsbWorldInMachine : public testing::SimMachineTest {};

TEST_F(UsbWorldInMachine, FilterObjectsFollowTheRegistry) {
  auto& m = Make(Scenario(false));
  uint32_t error = 0;
  EXPECT_EQ(m.OpenDevice(L"\\\\.\\USBPDO_10001", &error), nullptr);  // root hub 0, USB 3.0 half 1
  auto listed = m.DeviceInterfaces(L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}", &error);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  RegValue filters{RegType::kMultiSz, {'T', 0, 'A', 0, 'L', 0, 'X', 0, 'F', 0, 'I', 0, 'L', 0, 'T', 0, 'E', 0, 'R', 0, 0, 0, 0, 0}};
  ASSERT_EQ(m.RegSetValue(L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
                          L"UpperFilters", filters),
            0u);
  // Registered, but the hubs' stacks started without it: the filter joins
  // each stack at its next restart, which also gives new device objects.
  EXPECT_EQ(m.OpenDevice(L"\\\\.\\usbpdo_10001", &error), nullptr);
  uint64_t before = m.NowMs();
  EXPECT_EQ(m.RestartDevicesByHardwareId(L"USB\\VID_3A9E&PID_0570"), 1);
  EXPECT_EQ(m.NowMs() - before, 1500u);  // the default restart time
  EXPECT_NE(m.OpenDevice(L"\\\\.\\usbpdo_10001", &error), nullptr);
  EXPECT_EQ(m.OpenDevice(L"\\\\.\\USBPDO_20001", &error), nullptr);  // the USB 2.0 half is not restarted yet
}

TEST_F(UsbWorldInMachine, FlashSurvivesToTheNextRun) {
  auto& m = Make(Scenario(true));
  uint32_t error = 0;
  auto dev = m.OpenDevice(L"\\\\.\\USBPDO_10001", &error);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(dev->Control(kIoctlWrite, Block(0x57, 0x0001, 0), {}).stage, IoResult::Stage::kDone);
  m.Sleep(1000);
  json state = m.SaveState();
  ASSERT_TRUE(state.contains("usb"));
  dev.reset();
  os::Install(nullptr);
  machine_.reset();

  machine_ = std::make_shared<SimMachine>(Scenario(true), root_, &state);
  os::Install(machine_);
  dev = machine_->OpenDevice(L"\\\\.\\USBPDO_10001", &error);
  ASSERT_NE(dev, nullptr);
  std::vector<uint8_t> head(32);
  ASSERT_EQ(dev->Control(kIoctlRead, Block(0x55, 1, 256), head).stage, IoResult::Stage::kDone);
  EXPECT_EQ(head, std::vector<uint8_t>(32, 0xFF));  // image 1 stays erased
  ASSERT_EQ(dev->Control(kIoctlRead, Block(0x55, 0, 256), head).stage, IoResult::Stage::kDone);
  EXPECT_EQ(head[0] | (head[1] << 8), 0x8000);  // image 0 keeps its firmware
}

}  // namespace
// Once the process has cancelled its device requests, the cancellation
// holds: a request started afterwards, on a device object opened before or
// after, fails at once instead of waiting for a hub that never answers.
TEST_F(UsbWorldInMachine, CancellationHoldsForEveryLaterRequest) {
  json scenario = Scenario(true);
  scenario["usb"]["hostControllers"][0]["rootHub"]["attached"][0]["faults"] = {
      {"requests", {{{"kind", "registerRead"}, {"pendingMs", 600000}}}}};
  auto& m = Make(scenario);
  uint32_t error = 0;
  auto before = m.OpenDevice(L"\\\\.\\USBPDO_10001", &error);
  ASSERT_NE(before, nullptr);
  m.CancelDeviceRequests();
  auto after = m.OpenDevice(L"\\\\.\\USBPDO_20001", &error);
  ASSERT_NE(after, nullptr);
  const uint64_t start = m.NowMs();
  for (Device* device : {before.get(), after.get()}) {
    std::vector<uint8_t> out(4);
    IoResult result = device->Control(kIoctlRead, Block(0x52, 0, 0x5820), out);
    EXPECT_EQ(result.stage, IoResult::Stage::kStartFailed);
    EXPECT_EQ(result.error, err::kOperationAborted);
  }
  EXPECT_EQ(m.NowMs(), start);  // neither waited for the hub

  // The next process of the program reaches the hub again; the handle of
  // the process before stays cancelled.
  m.BeginProcess();
  auto next = m.OpenDevice(L"\\\\.\\USBPDO_20001", &error);
  ASSERT_NE(next, nullptr);
  std::vector<uint8_t> out(4);
  EXPECT_EQ(next->Control(kIoctlRead, Block(0x52, 0, 0x5820), out).stage, IoResult::Stage::kDone);
  EXPECT_EQ(before->Control(kIoctlRead, Block(0x52, 0, 0x5820), out).error, err::kOperationAborted);
}

}  // namespace os::sim
