// Device access through the real Windows backend under wine, which has no
// USB hubs: the SetupAPI interface list works and is empty or well formed,
// and device objects and nodes that do not exist are reported as errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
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

// A request that never completes by itself: waiting for a free instance of a
// named pipe whose only instance is taken (FSCTL_PIPE_WAIT without a time
// limit on the pipe file system's root). The stand-in for a hub that never
// answers.
class BusyPipe {
 public:
  BusyPipe() : name_(L"tlx-busy-" + std::to_wstring(::GetCurrentProcessId())) {
    const std::wstring path = L"\\\\.\\pipe\\" + name_;
    server_ = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
    client_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~BusyPipe() {
    if (client_ != INVALID_HANDLE_VALUE) ::CloseHandle(client_);
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
  }
  bool Ready() const { return server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE; }
  // FILE_PIPE_WAIT_FOR_BUFFER: timeout, name length in bytes, timeout given, name.
  std::vector<uint8_t> WaitRequest() const {
    std::vector<uint8_t> in(14 + name_.size() * sizeof(wchar_t), 0);
    const uint32_t length = static_cast<uint32_t>(name_.size() * sizeof(wchar_t));
    std::memcpy(in.data() + 8, &length, sizeof(length));
    std::memcpy(in.data() + 14, name_.data(), length);
    return in;
  }
  static constexpr uint32_t kPipeWait = 0x00110018;  // FSCTL_PIPE_WAIT

 private:
  std::wstring name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

// Once the process has cancelled its device requests, a request pending then
// ends with ERROR_OPERATION_ABORTED, and every later request fails at once,
// on a device object opened before or after.
TEST_F(DevicesTest, CancellationEndsPendingRequestsAndHoldsForLaterOnes) {
  BusyPipe pipe;
  ASSERT_TRUE(pipe.Ready());
  uint32_t error = 0;
  auto root = Env().OpenDevice(L"\\\\.\\pipe\\", &error);
  ASSERT_NE(root, nullptr) << error;
  const std::vector<uint8_t> wait = pipe.WaitRequest();
  std::optional<os::IoResult> pending;
  std::atomic<bool> returned{false};
  std::thread requester([&] {
    pending = root->Control(BusyPipe::kPipeWait, wait, {});
    returned = true;
  });
  ::Sleep(300);
  EXPECT_FALSE(returned) << "the wait for a busy pipe did not stay pending";
  Env().CancelDeviceRequests();
  requester.join();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->error, static_cast<uint32_t>(ERROR_OPERATION_ABORTED));

  auto later = Env().OpenDevice(L"\\\\.\\pipe\\", &error);
  ASSERT_NE(later, nullptr) << error;
  for (os::Device* device : {root.get(), later.get()}) {
    os::IoResult result = device->Control(BusyPipe::kPipeWait, wait, {});
    EXPECT_EQ(result.stage, os::IoResult::Stage::kStartFailed);
    EXPECT_EQ(result.error, static_cast<uint32_t>(ERROR_OPERATION_ABORTED));
  }
}

}  // namespace
