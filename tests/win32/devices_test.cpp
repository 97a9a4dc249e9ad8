// Device access through the real Windows backend under wine, which has no
// USB hubs: the SetupAPI interface list works and is empty or well formed,
// and device objects and nodes that do not exist are reported as errors.
#include <gtest/gtest.h>

#include <vector>

#include "tests/win32/win32_fixture.h"

namespace {

using DevicesTest = win32test::WindowsBackendTest;

const wchar_t kHubInterface[] = L"{F18A0E88-C30C-11D0-8815-00A0C906BED8}";

TEST_F(DevicesTest, InterfaceListOfTheHubClass) {
  uint32_t error = 99;
  auto list = Env().DeviceInterfaces(kHubInterface, &error);
  ASSERT_TRUE(list.has_value()) << error;
  EXPECT_EQ(error, 0u);
  for (const auto& item : *list) {
    EXPECT_EQ(item.devicePath.rfind(L"\\\\?\\", 0), 0u);
    EXPECT_FALSE(item.instanceId.empty());
  }
}

TEST_F(DevicesTest, MalformedClassIsRejected) {
  uint32_t error = 0;
  EXPECT_FALSE(Env().DeviceInterfaces(L"{F18A0E88-C30C-11D0-8815}", &error).has_value());
  EXPECT_EQ(error, os::err::kInvalidParameter);
}

TEST_F(DevicesTest, MissingDevicesAreErrors) {
  uint32_t error = 0;
  EXPECT_EQ(Env().OpenDevice(L"\\\\.\\TLXNoSuchDevice", &error), nullptr);
  EXPECT_NE(error, 0u);
  os::RegValue value;
  EXPECT_NE(Env().DeviceProperty(L"USB\\VID_3A9E&PID_0570\\NOSUCH", os::spdrp::kHardwareId, &value), 0u);
  auto change = Env().ChangeDeviceState(L"USB\\VID_3A9E&PID_0570\\NOSUCH", 3 /* DICS_PROPCHANGE */);
  EXPECT_NE(change.setParamsError, 0u);
}

// Once the process has cancelled its device requests the cancellation holds:
// every later request fails at once with ERROR_OPERATION_ABORTED, on a device
// object opened before or after, without reaching the device. (wine cannot
// cancel a request pending in a driver; the simulated PC's tests show that.)
TEST_F(DevicesTest, CancellationHoldsForEveryLaterRequest) {
  uint32_t error = 0;
  auto before = Env().OpenDevice(L"\\\\.\\pipe\\", &error);  // the pipe file system, a device anybody may open
  ASSERT_NE(before, nullptr) << error;
  const uint32_t kPipeWait = 0x00110018;  // FSCTL_PIPE_WAIT, with a malformed request
  const std::vector<uint8_t> request(4, 0);
  EXPECT_NE(before->Control(kPipeWait, request, {}).error, static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  Env().CancelDeviceRequests();
  auto after = Env().OpenDevice(L"\\\\.\\pipe\\", &error);
  ASSERT_NE(after, nullptr) << error;
  for (os::Device* device : {before.get(), after.get()}) {
    os::IoResult result = device->Control(kPipeWait, request, {});
    EXPECT_EQ(result.stage, os::IoResult::Stage::kStartFailed);
    EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  }
}

}  // namespace
