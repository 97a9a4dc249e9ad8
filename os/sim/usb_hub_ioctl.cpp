/*
 * Answers the USB stack's device-control requests in the simulated world. A host controller handle
 * gives its root hub's name. A hub handle gives node, connection, descriptor and name structures
 * for its ports. OpenUsbStackDevice picks the device by path, trying host controller paths before
 * hub names, and may fail with an injected open error. Each Control call holds the shared
 * UsbWorldCore mutex while it reads the tree. Structures are written little-endian into the
 * caller's buffer and clipped to its size. Injected stackFaults on the host, hub or attached
 * device replace an answer with a Windows error.
 */
#include "os/sim/usb_hub_ioctl.h"

#include <algorithm>

#include "os/sim/usb_text.h"

namespace os::sim {

namespace {

constexpr uint32_t kDeviceConnected = 1;  // USB_CONNECTION_STATUS DeviceConnected
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kConfigDescriptorType = 2;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint8_t kDeviceToHostStandardDevice = 0x80;  // bmRequest of GET_DESCRIPTOR

uint32_t Get32(std::span<const uint8_t> in, size_t at) {
  // The top byte is cast first because an int-promoted byte shifted left by 24 could overflow a
  // signed int.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}
uint16_t Get16(std::span<const uint8_t> in, size_t at) { return static_cast<uint16_t>(in[at] | (in[at + 1] << 8)); }

void Put32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::span<uint8_t> out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes a name as the USB name structures carry it (UTF-16, then a NUL
// character) from byte `at`, as far as the buffer reaches; answers the bytes
// the structure would take whole.
uint32_t PutName(std::span<uint8_t> out, size_t at, const std::wstring& name) {
  // `whole` counts from the buffer start, header included. For "AB" at 4 it is 10, and an 8-byte
  // buffer gets both characters but not the NUL.
  size_t whole = at + (name.size() + 1) * 2;
  // Only whole 16-bit units are written. Each wchar_t is cut to 16 bits, with no surrogate pairs.
  for (size_t i = 0; i <= name.size() && at + 2 * i + 1 < out.size(); ++i)
    Put16(out, at + 2 * i, i < name.size() ? static_cast<uint16_t>(name[i]) : 0);
  return static_cast<uint32_t>(std::min(whole, static_cast<size_t>(UINT32_MAX)));
}

// Records a Windows error for Control and answers "no bytes".
uint32_t Fail(uint32_t* error, uint32_t code) {
  *error = code;
  return 0;
}

IoResult Done(uint32_t bytes) { return {IoResult::Stage::kDone, 0, bytes}; }
IoResult Failed(uint32_t error) { return {IoResult::Stage::kStartFailed, error, 0}; }

bool SameText(const std::wstring& a, const std::wstring& b) { return usbtext::Upper(a) == usbtext::Upper(b); }

// A string descriptor as the device sends it: string 0 lists the languages
// (asked with language 0), the others come only in one of those languages;
// at most 126 characters fit.
std::vector<uint8_t> StringDescriptor(const UsbNode& node, uint8_t index, uint16_t language, bool* found) {
  *found = true;
  if (index == 0) {
    // The first byte is the descriptor's total length: two header bytes plus two per language.
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * node.languages.size()), kStringDescriptorType};
    for (uint16_t id : node.languages) d.insert(d.end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)});
    *found = language == 0;
    return d;
  }
  const std::wstring* text = node.String(index);
  if (!text || std::find(node.languages.begin(), node.languages.end(), language) == node.languages.end()) {
    *found = false;
    return {};
  }
  // The 126-character limit keeps the length byte within range: 2 + 252 = 254. "ABC" becomes {8,
  // 3, 'A', 0, 'B', 0, 'C', 0}.
  size_t chars = std::min<size_t>(text->size(), 126);
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + chars * 2), kStringDescriptorType};
  for (size_t i = 0; i < chars; ++i) {
    d.push_back(static_cast<uint8_t>((*text)[i]));
    d.push_back(static_cast<uint8_t>((*text)[i] >> 8));
  }
  return d;
}

// Configuration, interface and endpoint descriptors of a simple device.
std::vector<uint8_t> ConfigurationDescriptor(const UsbNode& node) {
  uint8_t cls = node.IsHub() ? 9 : 0xFF;
  return {9, kConfigDescriptorType, 25, 0, 1, 1, 0, 0xE0, 0,
          9, 4, 0, 0, 1, cls, 0, 0, 0,
          7, 5, 0x81, 3, 2, 0, 12};
}

}  // namespace

// ---------------------------------------------------------------- host controller

HostControllerDevice::HostControllerDevice(std::shared_ptr<UsbWorldCore> core, size_t host)
    : core_(std::move(core)), host_(host) {}

IoResult HostControllerDevice::Control(uint32_t code, std::span<const uint8_t>, std::span<uint8_t> out) {
  std::lock_guard lock(core_->mutex);
  if (code != kIoctlUsbGetRootHubName) return Failed(1);  // ERROR_INVALID_FUNCTION
  const HostController& host = core_->hosts[host_];
  if (host.stackFaults.nodeInformationError) return Failed(*host.stackFaults.nodeInformationError);
  // Six bytes hold the 4-byte length and one character.
  if (out.size() < 6) return Failed(err::kInsufficientBuffer);
  std::wstring name = host.rootHub->ConnectionName();
  uint32_t whole = PutName(out, 4, name);
  // The header always carries the full size. A 20-character name gives 46, so a caller with a
  // 6-byte buffer gets 6 bytes back and can retry with 46.
  Put32(out, 0, whole);
  return Done(std::min<uint32_t>(whole, static_cast<uint32_t>(out.size())));
}

// ---------------------------------------------------------------- hub driver

HubDriverDevice::HubDriverDevice(std::shared_ptr<UsbWorldCore> core, UsbNode* hub)
    : core_(std::move(core)), hub_(hub), stack_(hub->stack) {}

UsbNode* HubDriverDevice::Attached(uint32_t port) {
  for (auto& child : hub_->children)
    if (child->port == port && core_->Present(*child)) return child.get();
  return nullptr;
}

IoResult HubDriverDevice::Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::lock_guard lock(core_->mutex);
  // A handle opened before the hub left the bus belongs to a stack that is gone.
  if (hub_->stack != stack_ || !core_->Present(*hub_)) return Failed(err::kNoSuchDevice);
  // The input and the output may be the same buffer (METHOD_BUFFERED): the
  // request is read before anything is written.
  uint32_t port = in.size() >= 4 ? Get32(in, 0) : 0;
  // The request is copied because `out` may overwrite the same memory while Descriptor is still
  // reading it.
  std::vector<uint8_t> request(in.begin(), in.end());
  uint32_t error = 0;
  uint32_t bytes = 0;
  switch (code) {
    case kIoctlUsbGetNodeInformation: bytes = NodeInformation(out, &error); break;
    case kIoctlUsbGetNodeConnectionInformationEx: bytes = ConnectionInformation(true, out, port, &error); break;
    case kIoctlUsbGetNodeConnectionInformation: bytes = ConnectionInformation(false, out, port, &error); break;
    case kIoctlUsbGetDescriptorFromNodeConnection: bytes = Descriptor(request, out, &error); break;
    case kIoctlUsbGetNodeConnectionName: bytes = ConnectionName(out, port, &error); break;
    default: error = 1;  // ERROR_INVALID_FUNCTION
  }
  return error ? Failed(error) : Done(bytes);
}

uint32_t HubDriverDevice::NodeInformation(std::span<uint8_t> out, uint32_t* error) {
  if (hub_->stackFaults.nodeInformationError) return Fail(error, *hub_->stackFaults.nodeInformationError);
  if (out.size() < kNodeInformationSize) return Fail(error, err::kInsufficientBuffer);
  std::fill_n(out.begin(), kNodeInformationSize, 0);
  Put32(out, 0, 0);  // UsbHub
  out[4] = 9;        // the hub descriptor: length, type, ports, characteristics, ...
  out[5] = hub_->speed == UsbSpeed::kSuper ? 0x2A : 0x29;
  out[6] = hub_->portCount;
  Put16(out, 7, 0x0009);
  out[9] = 50;
  out[10] = 100;
  return kNodeInformationSize;
}

uint32_t HubDriverDevice::ConnectionInformation(bool extended, std::span<uint8_t> out, uint32_t port,
                                                uint32_t* error) {
  // The extended and plain requests carry separate injected errors.
  const auto& fault = extended ? hub_->stackFaults.connectionInfoExError : hub_->stackFaults.connectionInfoError;
  if (fault) return Fail(error, *fault);
  if (out.size() < kConnectionInfoHeader) return Fail(error, err::kInsufficientBuffer);
  if (port == 0 || port > hub_->portCount) return Fail(error, err::kInvalidParameter);
  std::fill_n(out.begin(), kConnectionInfoHeader, 0);
  Put32(out, 0, port);
  UsbNode* device = Attached(port);
  // With nothing attached, only the zeroed header with the port number goes back.
  if (!device) return kConnectionInfoHeader;  // NoDeviceConnected
  auto d = device->DeviceDescriptor();
  std::copy(d.begin(), d.end(), out.begin() + 4);
  out[22] = 1;  // configured
  // The extended form reports the speed enum as is. The plain form only flags low speed.
  out[23] = extended ? static_cast<uint8_t>(device->speed) : (device->speed == UsbSpeed::kLow ? 1 : 0);
  out[24] = device->IsHub() ? 1 : 0;
  // The value always lies in 1..127: pdo 126 gives 127, pdo 127 gives 1.
  Put16(out, 25, static_cast<uint16_t>(device->pdo % 127 + 1));
  uint32_t pipes = device->IsHub() ? 1 : 2;
  Put32(out, 27, pipes);
  Put32(out, 31, kDeviceConnected);
  // This cannot underflow, since the header size was checked above.
  size_t capacity = (out.size() - kConnectionInfoHeader) / kPipeInfoSize;
  // The pipe count written above stays the device's real count even when the buffer holds fewer
  // entries.
  size_t shown = std::min<size_t>(pipes, capacity);
  for (size_t p = 0; p < shown; ++p) {
    size_t at = kConnectionInfoHeader + p * kPipeInfoSize;
    const uint8_t endpoint[7] = {7, 5, static_cast<uint8_t>(0x81 + p), 3, 8, 0, 12};
    std::copy(std::begin(endpoint), std::end(endpoint), out.begin() + at);
    Put32(out, at + 7, 0);
  }
  return static_cast<uint32_t>(kConnectionInfoHeader + shown * kPipeInfoSize);
}

uint32_t HubDriverDevice::Descriptor(std::span<const uint8_t> request, std::span<uint8_t> out, uint32_t* error) {
  if (request.size() < kDescriptorRequestHeader || out.size() < kDescriptorRequestHeader)
    return Fail(error, err::kInsufficientBuffer);
  uint32_t port = Get32(request, 0);
  uint8_t bmRequest = request[4];
  uint8_t bRequest = request[5];
  uint16_t wValue = Get16(request, 6);
  uint16_t wIndex = Get16(request, 8);
  uint16_t wLength = Get16(request, 10);
  if (port == 0 || port > hub_->portCount) return Fail(error, err::kInvalidParameter);
  UsbNode* device = Attached(port);
  // A request the device does not understand stalls.
  if (!device || bRequest != kGetDescriptor || bmRequest != kDeviceToHostStandardDevice)
    return Fail(error, err::kGenFailure);
  if (device->stackFaults.descriptorError) return Fail(error, *device->stackFaults.descriptorError);
  std::vector<uint8_t> data;
  // The high byte of wValue selects the descriptor type and the low byte the string index. wIndex
  // carries the language.
  uint8_t type = static_cast<uint8_t>(wValue >> 8);
  if (type == kDeviceDescriptorType) {
    auto d = device->DeviceDescriptor();
    data.assign(d.begin(), d.end());
  } else if (type == kStringDescriptorType) {
    bool found = false;
    data = StringDescriptor(*device, static_cast<uint8_t>(wValue), wIndex, &found);
    if (!found) return Fail(error, err::kGenFailure);  // the device stalls
  } else if (type == kConfigDescriptorType) {
    data = ConfigurationDescriptor(*device);
  } else {
    return Fail(error, err::kGenFailure);
  }
  // The reply is cut to the shortest of the descriptor, wLength and the room after the header. An
  // 18-byte device descriptor asked with wLength 8 returns 8 data bytes.
  size_t n = std::min({data.size(), static_cast<size_t>(wLength), out.size() - kDescriptorRequestHeader});
  // The caller's request header is echoed ahead of the data.
  std::copy(request.begin(), request.begin() + kDescriptorRequestHeader, out.begin());
  std::copy_n(data.begin(), n, out.begin() + kDescriptorRequestHeader);
  return static_cast<uint32_t>(kDescriptorRequestHeader + n);
}

uint32_t HubDriverDevice::ConnectionName(std::span<uint8_t> out, uint32_t port, uint32_t* error) {
  // Ten bytes fit the 8-byte header and one NUL character.
  if (out.size() < 10) return Fail(error, err::kInsufficientBuffer);
  if (port == 0 || port > hub_->portCount) return Fail(error, err::kInvalidParameter);
  UsbNode* device = Attached(port);
  std::wstring name;
  std::optional<uint32_t> reported;
  if (device) {
    StackFaults& f = device->stackFaults;
    // nameRequests counts every request for this device, so the first nameFailures of them fail
    // with nameError and later ones succeed.
    if (++f.nameRequests <= f.nameFailures) return Fail(error, f.nameError);
    if (device->IsHub()) name = device->ConnectionName();  // other devices have no node name
    reported = f.nameLength;
  }
  Put32(out, 0, port);
  uint32_t whole = PutName(out, 8, name);
  // An injected nameLength replaces the true size in the header. The bytes written still follow
  // the real name.
  Put32(out, 4, reported.value_or(whole));
  return std::min<uint32_t>(whole, static_cast<uint32_t>(out.size()));
}

// ---------------------------------------------------------------- opening

std::unique_ptr<Device> OpenUsbStackDevice(const std::shared_ptr<UsbWorldCore>& core, const std::wstring& path,
                                           uint32_t* error) {
  *error = 0;
  for (size_t i = 0; i < core->hosts.size(); ++i) {
    const HostController& host = core->hosts[i];
    // Host controller paths are compared ignoring case and tried before any hub name.
    if (!SameText(host.devicePath, path)) continue;
    if (host.stackFaults.openError) {
      *error = *host.stackFaults.openError;
      return nullptr;
    }
    return std::make_unique<HostControllerDevice>(core, i);
  }
  // "\\\\.\\" and "\\\\?\\" both name the same device's symbolic link.
  if (path.size() <= 4 || path[0] != L'\\' || path[1] != L'\\' || (path[2] != L'.' && path[2] != L'?') ||
      path[3] != L'\\')
    return nullptr;
  std::wstring name = path.substr(4);
  std::wstring upperName = usbtext::Upper(name);
  UsbNode* found = nullptr;
  core->ForEachNode([&](UsbNode& n) {
    if (found || !n.IsHub()) return;
    // Every real name holds the instance suffix: a cheap test before the whole name is built.
    if (!n.stackFaults.name && !n.mcci && upperName.find(usbtext::Upper(n.instanceSuffix)) == std::wstring::npos) return;
    // Only a present hub can match, and the first match in ForEachNode order is kept.
    if (core->Present(n) && SameText(n.ConnectionName(), name)) found = &n;
  });
  if (!found) return nullptr;
  if (found->stackFaults.openError) {
    *error = *found->stackFaults.openError;
    return nullptr;
  }
  return std::make_unique<HubDriverDevice>(core, found);
}

}  // namespace os::sim
