// The Windows USB stack's own device objects as the tree walk sees them: the
// host controller (which tells the name of its root hub) and the hub driver of
// every hub, root hubs included (node information, connection information of
// each port, descriptors of the attached device, the attached hub's name).
// The buffers follow the Windows USB headers byte for byte (byte-packed):
//
//   USB_ROOT_HUB_NAME / USB_NODE_CONNECTION_NAME
//     ActualLength at 0 (root hub) / ConnectionIndex at 0, ActualLength at 4;
//     the name from byte 4 / 8. ActualLength counts the whole structure with
//     the name and its terminator; a short buffer gets what fits.
//   USB_NODE_INFORMATION (76 bytes)
//     NodeType at 0, the hub descriptor from 4 (bNumberOfPorts at 6),
//     HubIsBusPowered at 75.
//   USB_NODE_CONNECTION_INFORMATION(_EX)
//     ConnectionIndex 0, device descriptor 4..21, CurrentConfigurationValue 22,
//     Speed (EX) or LowSpeed 23, DeviceIsHub 24, DeviceAddress 25,
//     NumberOfOpenPipes 27, ConnectionStatus 31, 11-byte pipe records from 35.
//   USB_DESCRIPTOR_REQUEST
//     ConnectionIndex 0, the setup packet 4..11, the data from 12.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "os/os.h"
#include "os/sim/usb_model.h"

namespace os::sim {

inline constexpr uint32_t kIoctlUsbGetRootHubName = 0x220408;
inline constexpr uint32_t kIoctlUsbGetNodeInformation = 0x220408;  // the same number, sent to a hub
inline constexpr uint32_t kIoctlUsbGetNodeConnectionInformation = 0x22040C;
inline constexpr uint32_t kIoctlUsbGetDescriptorFromNodeConnection = 0x220410;
inline constexpr uint32_t kIoctlUsbGetNodeConnectionName = 0x220414;
inline constexpr uint32_t kIoctlUsbGetNodeConnectionInformationEx = 0x220448;

inline constexpr size_t kNodeInformationSize = 76;
inline constexpr size_t kConnectionInfoHeader = 35;  // up to the pipe list
inline constexpr size_t kPipeInfoSize = 11;
inline constexpr size_t kDescriptorRequestHeader = 12;

// A host controller's device path opened with CreateFileW.
class HostControllerDevice final : public Device {
 public:
  HostControllerDevice(std::shared_ptr<UsbWorldCore> core, size_t host);
  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override;

 private:
  std::shared_ptr<UsbWorldCore> core_;
  size_t host_;
};

// A hub's driver ("\\\\.\\<root hub name>" or "\\\\?\\<hub name>").
class HubDriverDevice final : public Device {
 public:
  HubDriverDevice(std::shared_ptr<UsbWorldCore> core, UsbNode* hub);
  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override;

 private:
  // Each answers the bytes written into out, or a Windows error in *error.
  uint32_t NodeInformation(std::span<uint8_t> out, uint32_t* error);
  uint32_t ConnectionInformation(bool extended, std::span<uint8_t> out, uint32_t port, uint32_t* error);
  uint32_t Descriptor(std::span<const uint8_t> request, std::span<uint8_t> out, uint32_t* error);
  uint32_t ConnectionName(std::span<uint8_t> out, uint32_t port, uint32_t* error);
  UsbNode* Attached(uint32_t port);  // the present device on a port, or nullptr

  std::shared_ptr<UsbWorldCore> core_;
  UsbNode* hub_;
  uint32_t stack_;
};

// Finds what a CreateFileW path names in the USB stack: a host controller,
// a hub's driver, or (under the MCCI stack) a filter device object. Answers
// nullptr with *error = 0 when the path is none of them. Under the mutex.
std::unique_ptr<Device> OpenUsbStackDevice(const std::shared_ptr<UsbWorldCore>& core, const std::wstring& path,
                                           uint32_t* error);

}  // namespace os::sim
