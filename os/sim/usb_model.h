// The simulated USB world as data: host controllers, their root hubs and the
// tree of devices on the hubs' ports, with every descriptor and Windows
// identity (instance id, device interface path, physical device object name,
// hardware ids) the tool can ask for. Hubs of the TLX508x family appear as two
// nodes (their USB 3.0 and USB 2.0 halves) sharing one TlxHub with its chip.
//
// Everything lives in a UsbWorldCore behind one mutex; device handles given to
// the tool keep the core alive.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/sim/hub_chip.h"
#include "os/sim/usb_faults.h"

namespace os::sim {

class Scheduler;
struct TlxHub;

inline constexpr const wchar_t* kHubInterfaceClass = L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr const wchar_t* kHostControllerInterfaceClass = L"{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";

// How long a device stack restart (state change, device console) keeps a
// device off the bus unless a scenario gives a hub its own time.
inline constexpr uint32_t kStackRestartMs = 1500;

enum class UsbSpeed : uint8_t { kLow = 0, kFull = 1, kHigh = 2, kSuper = 3 };

// Faults and odd answers of the Windows USB stack around one node or host
// controller (the scenario's "stack" object, USB_SCENARIO.md).
struct StackFaults {
  // Controls sent to this hub (or host controller):
  std::optional<uint32_t> openError;              // opening its device path
  std::optional<uint32_t> nodeInformationError;   // node information; the root hub name of a host
  std::optional<uint32_t> connectionInfoExError;  // extended connection information of its ports
  std::optional<uint32_t> connectionInfoError;    // older connection information of its ports
  // Asked of the parent hub about this node's port:
  std::optional<uint32_t> descriptorError;        // descriptor requests
  uint32_t nameError = err::kGenFailure;
  uint32_t nameFailures = 0;                      // the first n connection-name requests fail
  uint32_t nameRequests = 0;                      // connection-name requests so far
  std::optional<std::wstring> name;               // reported instead of the real name
  std::optional<uint32_t> nameLength;             // ActualLength reported instead of the true one
};

// How the MCCI host stack knows a hub: its device number in the stack and
// the stack's GUID tail. The stack registers the hub's interface under the
// number of its interface instance, one above the device number, in upper
// case ("{0000000B-1C4D-...}"); the filter driver names its device object
// after the device number, in lower case with "_" ("{0000000a_1c4d_...}0001").
struct McciNumbering {
  uint32_t device = 0;
  std::wstring guid = L"1C4D-11E0-8D4F-0024E8B2C2F1";
};

struct UsbNode {
  enum class Kind { kRootHub, kHub, kDevice };
  Kind kind = Kind::kDevice;
  std::string id;               // scenario name or place in the tree; key of the saved state
  UsbNode* parent = nullptr;
  uint8_t port = 0;             // 1-based port on the parent; 0 for a root hub
  uint8_t depth = 0;            // tier: root hub 0, a hub on a root-hub port 1
  UsbSpeed speed = UsbSpeed::kHigh;
  // device descriptor and strings
  uint16_t bcdUSB = 0x0200, vid = 0, pid = 0, bcdDevice = 0x0100;
  uint8_t deviceClass = 0, maxPacket0 = 64, numConfigurations = 1;
  uint8_t iManufacturer = 0, iProduct = 0, iSerialNumber = 0;
  std::wstring manufacturer, product, serial;
  std::vector<uint16_t> languages{0x0409};  // string descriptor 0: the languages its strings come in
  uint8_t portCount = 0;        // hubs only
  std::vector<std::unique_ptr<UsbNode>> children;
  // Windows identity
  std::wstring enumerator = L"USB";  // the bus driver's name: "USB", or a vendor stack's ("IUSB3", ...)
  std::wstring instanceSuffix;  // "6&1a2b3c4d&0&1"
  std::wstring description;     // SPDRP_DEVICEDESC
  std::wstring driverKey;       // SPDRP_DRIVER
  uint32_t pdo = 0;             // "\\Device\\USBPDO-<pdo>"
  uint32_t stack = 0;           // bumped when the device stack is rebuilt; older handles then fail
  uint64_t awayUntil = 0;       // a restarted device is off the bus until then
  // The filter driver was registered when this device's stack last started:
  // only then does the stack hold the filter's device object. A driver
  // registered later joins the stack at its next restart.
  bool filterAttached = false;
  StackFaults stackFaults;
  std::optional<McciNumbering> mcci;        // under the MCCI host stack
  std::map<uint32_t, RegValue> properties;  // SPDRP values the scenario gives instead
  // family hubs
  std::shared_ptr<TlxHub> tlx;
  int half = -1;                // 0 the USB 3.0 half, 1 the USB 2.0 half

  bool IsHub() const { return kind != Kind::kDevice; }
  uint16_t CurrentVid() const;  // a family hub announces the vendor ID its flash says
  std::array<uint8_t, 18> DeviceDescriptor() const;
  const std::wstring* String(uint8_t index) const;
  std::wstring InstanceId() const;     // "USB\\VID_3A9E&PID_0570\\6&1a2b3c4d&0&1"
  std::wstring InterfacePath() const;  // "\\\\?\\USB#VID_3A9E&PID_0570#6&1a2b3c4d&0&1#{f18a0e88-...}"
  std::wstring PdoName() const;        // "\\Device\\USBPDO-7"
  std::wstring FilterObjectPath() const;  // "\\\\.\\USBPDO_70001"
  std::vector<std::wstring> HardwareIds() const;
  // The name its parent's port reports (IOCTL_USB_GET_NODE_CONNECTION_NAME)
  // and under which its hub driver is opened: the interface path without
  // "\\\\?\\", or the scenario's name.
  std::wstring ConnectionName() const;
  // Under the MCCI host stack: the name of the hub's interface instance
  // ("{0000000B-1C4D-...}") and the filter's device object
  // ("\\\\.\\{0000000a_1c4d_...}0001"), both from the stack's numbering.
  std::optional<std::wstring> McciName() const;
  std::optional<std::wstring> McciFilterObjectPath() const;
};

enum class RegisterCommands { kCurrentAndOld, kOldOnly, kNone };

// One physical hub of the family: its chip, its two halves, its faults.
struct TlxHub {
  TlxHub(std::string id, HubChip::Settings settings, std::function<uint64_t()> now)
      : id(std::move(id)), chip(std::move(settings), std::move(now)) {}
  std::string id;
  HubChip chip;
  FaultPlan faults;
  RegisterCommands commands = RegisterCommands::kCurrentAndOld;
  uint32_t requestLatencyMs = 0;
  uint32_t restartAwayMs = kStackRestartMs;
  std::optional<uint32_t> openError;
  std::optional<uint32_t> unplugAfterRequests;
  std::optional<uint32_t> powerCutAfterRequests;  // the power goes after that many requests
  uint32_t requests = 0;                          // filter requests that reached the chip
  // A state change of either half only flags it DI_NEEDRESTART (a device
  // below it has open handles); the stack is not restarted.
  bool restartNeedsReboot = false;
  std::array<UsbNode*, 2> halves{};
  // A processor reset brings a half back on this port instead of its own.
  std::array<std::optional<uint8_t>, 2> returnOnPort{};
};

struct HostController {
  std::wstring description, hardwareId, devicePath, instanceId;
  uint8_t bus = 0, device = 0, function = 0;
  std::unique_ptr<UsbNode> rootHub;
  StackFaults stackFaults;
  std::map<uint32_t, RegValue> properties;  // SPDRP values the scenario gives instead
};

struct UsbWorldCore {
  std::mutex mutex;
  std::shared_ptr<Scheduler> clock;
  std::function<bool()> filterInstalled;  // asked outside the mutex
  std::vector<HostController> hosts;
  std::vector<std::shared_ptr<TlxHub>> tlxHubs;
  uint32_t nextPdo = 0;
  // Requests the filter driver refused as outside its command table
  // ("<node>: <rule>"), for the tests to assert that none was.
  std::vector<std::string> refusals;
  // Bumped (inside clock->Mutate) by every cancellation; a pending request
  // that sees it change was cancelled.
  std::atomic<uint64_t> cancelGeneration{0};

  uint64_t Now();
  // Under the mutex:
  bool Present(UsbNode& node);
  void ForEachNode(const std::function<void(UsbNode&)>& visit);
  void Renumber(UsbNode& node);  // new PDO numbers for the node and all below it
  void ResetChip(TlxHub& hub);   // processor reset: both halves leave and come back renumbered
  void MovePort(UsbNode& node, uint8_t port);  // the node re-appears on another port of its parent
  // Device stack restart (state change, devcon) of the node and all below
  // it; the stacks take the filter driver in when it is registered now.
  // Answers how long the restart takes.
  uint32_t Restart(UsbNode& node, bool filterRegistered);
};

}  // namespace os::sim
