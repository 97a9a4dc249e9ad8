// USB devices through the real Windows API: device objects opened by path
// and driven by overlapped I/O controls, SetupAPI device-interface lists,
// registry properties and state changes.
#include <atomic>
#include <cwchar>
#include <mutex>
#include <set>

#include "os/win32/device_state_change.h"
#include "os/win32/system_library.h"
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

// Open device handles, shared through shared_ptr by the surface and by every WindowsDevice it
// opens. CancelAll cancels I/O on each registered handle and sets a flag that Control checks
// before it starts a request and again while it waits for one.
class OpenDevices {
 public:
  void Add(HANDLE file) {
    std::lock_guard lock(mutex_);
    files_.insert(file);
  }
  void Remove(HANDLE file) {
    std::lock_guard lock(mutex_);
    files_.erase(file);
  }
  // A handle is removed before it is closed, so none is cancelled after.
  // The cancellation holds: every request started later fails at once.
  void CancelAll() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // The mutex keeps Remove from running during this loop, so no handle can be closed while
    // CancelIoEx is using it. A null OVERLAPPED cancels all of this process's pending I/O on that
    // handle.
    for (HANDLE file : files_) ::CancelIoEx(file, nullptr);
  }
  bool Cancelled() const { return cancelled_; }

 private:
  std::mutex mutex_;
  std::set<HANDLE> files_;
  // Atomic so that Cancelled can be read by request threads without taking the mutex.
  std::atomic<bool> cancelled_{false};
};

namespace {
constexpr DWORD kRecancelMs = 100;  // how often a waiting request looks for a cancellation

// Owns one handle opened for overlapped I/O. The destructor body runs before file_ is destroyed,
// so the handle is unregistered from openDevices_ before it is closed.
class WindowsDevice : public Device {
 public:
  WindowsDevice(Handle file, std::shared_ptr<OpenDevices> openDevices)
      : file_(std::move(file)), openDevices_(std::move(openDevices)) {
    openDevices_->Add(file_.get());
  }
  ~WindowsDevice() override { openDevices_->Remove(file_.get()); }
  WindowsDevice(const WindowsDevice&) = delete;
  WindowsDevice& operator=(const WindowsDevice&) = delete;

  // Reports how far a request got: kNoEvent or kStartFailed if it never ran, kCompletionFailed if
  // it failed or was cancelled while pending, and kDone with the byte count otherwise.
  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    // After CancelDeviceRequests no request reaches a device any more.
    if (openDevices_->Cancelled()) return IoResult{IoResult::Stage::kStartFailed, ERROR_OPERATION_ABORTED, 0};
    // One event per request: the request is waited for before it returns.
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Manual-reset event that starts unsignaled; the completion of the overlapped request signals
    // it.
    if (!event.valid()) return IoResult{IoResult::Stage::kNoEvent, LastError(), 0};
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD bytes = 0;
    // DeviceIoControl does not write to the input buffer (METHOD_BUFFERED).
    void* input = const_cast<uint8_t*>(in.data());
    if (!::DeviceIoControl(file_.get(), code, in.empty() ? nullptr : input, static_cast<DWORD>(in.size()),
                           out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &bytes, &overlapped)) {
      DWORD error = ::GetLastError();
      // A failed start always carries a nonzero error, so callers can treat 0 as success.
      if (error != ERROR_IO_PENDING) return IoResult{IoResult::Stage::kStartFailed, error ? error : ERROR_GEN_FAILURE, 0};
    }
    // A request started just after a cancellation missed it: the cancel is
    // repeated while the request is waited for.
    while (::WaitForSingleObject(event.get(), kRecancelMs) == WAIT_TIMEOUT) {
      if (openDevices_->Cancelled()) ::CancelIoEx(file_.get(), &overlapped);
    }
    // bWait is TRUE, so this blocks until the request has finished. A cancelled request fails
    // here, normally with ERROR_OPERATION_ABORTED.
    if (!::GetOverlappedResult(file_.get(), &overlapped, &bytes, TRUE))
      return IoResult{IoResult::Stage::kCompletionFailed, LastError(), 0};
    return IoResult{IoResult::Stage::kDone, 0, static_cast<uint32_t>(bytes)};
  }

 private:
  Handle file_;
  std::shared_ptr<OpenDevices> openDevices_;
};

// "{36FC9E60-C465-11CF-8056-444553540000}" (braces optional) as a GUID.
std::optional<GUID> ParseGuid(const std::wstring& text) {
  std::wstring t = text;
  // Braces are stripped only when both are present. A string with a single brace stays at 37
  // characters and is rejected by the next check.
  if (t.size() == 38 && t.front() == L'{' && t.back() == L'}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != L'-' || t[13] != L'-' || t[18] != L'-' || t[23] != L'-') return std::nullopt;
  auto hex = [&](size_t at, size_t digits, uint64_t* value) {
    *value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      wchar_t c = t[i];
      // Upper- and lowercase hex are both accepted; any other character makes the whole parse
      // fail.
      int d = (c >= L'0' && c <= L'9') ? c - L'0' : (c >= L'a' && c <= L'f') ? c - L'a' + 10 : (c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
      if (d < 0) return false;
      *value = *value * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  GUID guid{};
  uint64_t v = 0;
  if (!hex(0, 8, &v)) return std::nullopt;
  guid.Data1 = static_cast<uint32_t>(v);
  if (!hex(9, 4, &v)) return std::nullopt;
  guid.Data2 = static_cast<uint16_t>(v);
  if (!hex(14, 4, &v)) return std::nullopt;
  guid.Data3 = static_cast<uint16_t>(v);
  // Data4 takes the two bytes before the last dash (positions 19 and 21), then skips the dash at
  // 23 and reads six more bytes.
  const size_t bytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!hex(bytePositions[i], 2, &v)) return std::nullopt;
    guid.Data4[i] = static_cast<uint8_t>(v);
  }
  return guid;
}

// Returns an empty string on any failure, including when cfgmgr32.dll or its functions cannot be
// loaded.
std::wstring InstanceIdOf(DEVINST devInst) {
  // CFGMGR32.dll is no known DLL: taken from System32 only.
  static const auto idSize = SystemFunction<decltype(&::CM_Get_Device_ID_Size)>(L"cfgmgr32.dll", "CM_Get_Device_ID_Size");
  static const auto idOf = SystemFunction<decltype(&::CM_Get_Device_IDW)>(L"cfgmgr32.dll", "CM_Get_Device_IDW");
  if (!idSize || !idOf) return {};
  ULONG length = 0;
  if (idSize(&length, devInst, 0) != CR_SUCCESS) return {};
  // The reported size excludes the terminating null, hence the +1. The string is then trimmed back
  // to the text actually written.
  std::wstring id(static_cast<size_t>(length) + 1, L'\0');
  if (idOf(devInst, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS) return {};
  id.resize(std::wcslen(id.c_str()));
  return id;
}

// A device node opened by its instance id, for property and state calls.
struct OpenedNode {
  DevInfoSet set{::SetupDiCreateDeviceInfoList(nullptr, nullptr)};
  SP_DEVINFO_DATA data{};
  uint32_t error = 0;

  explicit OpenedNode(const std::wstring& instanceId) {
    data.cbSize = sizeof(data);
    if (!set.valid()) {
      error = LastError();
    } else if (!::SetupDiOpenDeviceInfoW(set.get(), instanceId.c_str(), nullptr, 0, &data)) {
      error = LastError();
    }
  }
};
}  // namespace

WindowsSurface::WindowsSurface() : openDevices_(std::make_shared<OpenDevices>()) {}

// One-way: no call clears the flag, so all later Control calls on any device of this surface fail
// at once.
void WindowsSurface::CancelDeviceRequests() { openDevices_->CancelAll(); }

std::unique_ptr<Device> WindowsSurface::OpenDevice(const std::wstring& path, uint32_t* error) {
  // FILE_FLAG_OVERLAPPED is required by Control, which always passes an OVERLAPPED and waits on
  // its event.
  Handle file(::CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!file.valid()) {
    if (error) *error = LastError();
    return nullptr;
  }
  if (error) *error = 0;
  return RecordDeviceRequests(std::make_unique<WindowsDevice>(std::move(file), openDevices_), path, deviceTrace_);
}

// Returns nullopt only for an unparsable GUID or a failed device list. Otherwise it returns a list
// that may be empty, in which entries whose details cannot be read are skipped and the instance id
// may be empty.
std::optional<std::vector<DeviceInterface>> WindowsSurface::DeviceInterfaces(const std::wstring& classGuid,
                                                                             uint32_t* error) {
  auto guid = ParseGuid(classGuid);
  if (!guid) {
    if (error) *error = err::kInvalidParameter;
    return std::nullopt;
  }
  DevInfoSet set(::SetupDiGetClassDevsW(&*guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) {
    if (error) *error = LastError();
    return std::nullopt;
  }
  std::vector<DeviceInterface> interfaces;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof(item);
    // Any failure ends the enumeration, not only ERROR_NO_MORE_ITEMS, and the result is still
    // reported as success.
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &*guid, index, &item)) break;  // ERROR_NO_MORE_ITEMS
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set.get(), &item, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // The detail record is variable-sized; DWORD storage keeps it aligned.
    std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // cbSize must be the size of the fixed structure, not of the buffer; the buffer length is
    // passed separately as size.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof(node);
    if (!::SetupDiGetDeviceInterfaceDetailW(set.get(), &item, detail, size, nullptr, &node)) continue;
    interfaces.push_back(DeviceInterface{detail->DevicePath, InstanceIdOf(node.DevInst)});
  }
  if (error) *error = 0;
  return interfaces;
}

// Returns a Windows error code and leaves value untouched on failure. A null value only tests
// whether the property can be read.
uint32_t WindowsSurface::DeviceProperty(const std::wstring& instanceId, uint32_t property, RegValue* value) {
  OpenedNode node(instanceId);
  if (node.error) return node.error;
  DWORD type = 0;
  DWORD size = 0;
  ::SetupDiGetDeviceRegistryPropertyW(node.set.get(), &node.data, property, &type, nullptr, 0, &size);
  DWORD sizeError = ::GetLastError();
  // An absent property leaves size at 0 and sets its own error, which is returned. A size-only
  // failure with no other error reports ERROR_INVALID_DATA instead.
  if (size == 0) return sizeError && sizeError != ERROR_INSUFFICIENT_BUFFER ? sizeError : ERROR_INVALID_DATA;
  Bytes data(size);
  if (!::SetupDiGetDeviceRegistryPropertyW(node.set.get(), &node.data, property, &type, data.data(), size, &size))
    return LastError();
  // The second call may report fewer bytes than the first, so data is trimmed to the returned
  // size.
  data.resize(size);
  if (value) {
    value->type = static_cast<RegType>(type);
    value->data = std::move(data);
  }
  return err::kSuccess;
}

// A failure to open the node is reported in setParamsError. needsReboot is filled only when both
// calls succeed, and LastError is read right after the call that failed, before any other call can
// change it.
StateChangeResult WindowsSurface::ChangeDeviceState(const std::wstring& instanceId, uint32_t newState) {
  StateChangeResult result;
  OpenedNode node(instanceId);
  if (node.error) {
    result.setParamsError = node.error;
    return result;
  }
  const StateChangeFailure failure = RequestStateChange(node.set.get(), node.data, newState);
  if (failure == StateChangeFailure::kSetParams) result.setParamsError = LastError();
  if (failure == StateChangeFailure::kInstaller) result.installerError = LastError();
  if (failure == StateChangeFailure::kNone) result.needsReboot = StateChangeNeedsReboot(node.set.get(), node.data);
  return result;
}

}  // namespace os::win32
