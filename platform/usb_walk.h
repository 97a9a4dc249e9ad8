// What the USB tree walk works with: the Windows USB hub controls and their
// buffer sizes, the device interface classes, the host record of the
// controller being walked, and the block of hub information handed to the
// hardware-id lookup and the power-management step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace usbwalk {

// FILE_DEVICE_USB, METHOD_BUFFERED, FILE_ANY_ACCESS.
inline constexpr uint32_t IOCTL_USB_GET_ROOT_HUB_NAME = 0x220408;
inline constexpr uint32_t IOCTL_USB_GET_NODE_INFORMATION = 0x220408;  // the same number, sent to a hub
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
inline constexpr uint32_t IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x220410;
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_NAME = 0x220414;
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX = 0x220448;

// Buffer sizes and offsets of the byte-packed Windows structures.
inline constexpr size_t kNodeInformationBytes = 76;
inline constexpr size_t kNumberOfPortsAt = 6;
inline constexpr size_t kRootHubNameProbeBytes = 6;
inline constexpr size_t kConnectionNameProbeBytes = 10;
inline constexpr size_t kConnectionInfoExBytes = 695;      // the walk's own buffer
inline constexpr size_t kConnectionInfoBytes = 365;        // the older form; GetPortStatus
inline constexpr size_t kDescriptorRequestBytes = 2060;    // 12-byte header, 2048 data bytes
inline constexpr size_t kDescriptorHeaderBytes = 12;
inline constexpr size_t kBmRequestAt = 4;  // the setup packet of the descriptor request
inline constexpr size_t kBRequestAt = 5;
inline constexpr size_t kWValueAt = 6;
inline constexpr size_t kWIndexAt = 8;
inline constexpr size_t kWLengthAt = 10;
inline constexpr size_t kDeviceDescriptorAt = 4;
inline constexpr size_t kCurrentConfigurationAt = 22;
inline constexpr size_t kSpeedAt = 23;
inline constexpr size_t kDeviceIsHubAt = 24;
inline constexpr size_t kDeviceAddressAt = 25;
inline constexpr size_t kOpenPipesAt = 27;
inline constexpr size_t kConnectionStatusAt = 31;
inline constexpr uint32_t kDeviceConnected = 1;

inline constexpr const wchar_t* GUID_DEVINTERFACE_USB_HOST_CONTROLLER = L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
inline constexpr const wchar_t* GUID_DEVINTERFACE_USB_HUB = L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr const wchar_t* GUID_DEVINTERFACE_USB_DEVICE = L"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Texts of the host record hold 255 UTF-16 characters with the terminator.
inline constexpr size_t kHostTextChars = 254;

}  // namespace usbwalk

// The host controller being walked.
struct HostRecord {
  std::wstring strDeviceDescription;  // SPDRP_DEVICEDESC, cut to 254 characters
  std::wstring strHardwareID;         // first string of SPDRP_HARDWAREID, cut likewise
  uint8_t ucBusNumber = 0;            // PCI numbers read from the property texts
  uint8_t ucDeviceNumber = 0;
  uint8_t ucFunctionNumber = 0;
};

// A block of hub information (`strHubInfo` of the hardware-id lookup, and the
// hub power record of the power-management step).
struct HubInfo {
  std::wstring strConnectedHubName;  // the hub's device name, without "\\\\?\\"
  std::wstring strVID;
  std::wstring strPID;
  std::wstring strIManufacture;      // carried along, not read by either step
  std::wstring strIProduct;
  std::wstring strbcdUSB;
  std::wstring strHostDescription;   // the host controller's description
  // A device text of the hub (its device path) for switching power
  // management on again at the end of a run.
  std::wstring strHardwareID;
  uint8_t ucMakersHost = 0;          // the host controller's path carries "2C5D"
};
using HubPowerInfo = HubInfo;
