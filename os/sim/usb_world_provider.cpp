/*
 * Implements the USB world's DeviceProvider over a shared UsbWorldCore. The constructor parses the
 * scenario, sets each node's filterAttached from the filter's registration at that moment, and
 * loads any saved state. Each entry point then takes the core's mutex to find present nodes. Open
 * sends USBPDO_ numbered paths and brace-named paths to filter devices on hubs, and every other
 * path to the stack's own devices. Property answers host controllers before nodes. Restarts happen
 * under the mutex, but the clock's sleep comes after the lock is released, and the filter's
 * registration is always asked before locking.
 */
#include "os/sim/usb_world.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "os/sim/filter_driver.h"
#include "os/sim/json_number.h"
#include "os/sim/scheduler.h"
#include "os/sim/usb_hub_ioctl.h"
#include "os/sim/usb_scenario.h"
#include "os/sim/usb_text.h"

namespace os::sim {

namespace {
constexpr const wchar_t* kUsbClassKey = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const wchar_t* kFilterPrefix = L"\\\\.\\USBPDO_";
constexpr const wchar_t* kFilterSuffix = L"0001";

// Each wchar_t becomes a little-endian 16-bit unit, followed by one zero unit as terminator: L"AB"
// gives 41 00 42 00 00 00.
Bytes Utf16(const std::wstring& text) {
  Bytes out;
  for (wchar_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

RegValue Sz(const std::wstring& text) { return {RegType::kSz, Utf16(text)}; }

// Each string keeps its own terminator, and one more zero unit ends the list: {L"A"} gives 41 00
// 00 00 00 00.
RegValue MultiSz(const std::vector<std::wstring>& texts) {
  RegValue v{RegType::kMultiSz, {}};
  for (const auto& t : texts) {
    Bytes b = Utf16(t);
    v.data.insert(v.data.end(), b.begin(), b.end());
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

// Four bytes, low byte first: 0x00010002 gives 02 00 01 00.
RegValue Dword(uint32_t value) {
  return {RegType::kDword,
          {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 24)}};
}

// Only ASCII letters are folded when comparing; other characters must match exactly.
bool SameText(const std::wstring& a, const std::wstring& b) { return usbtext::Upper(a) == usbtext::Upper(b); }

// GUIDs are compared upper case with the braces removed, so "{abc}" and "ABC" match.
std::wstring Unbraced(std::wstring guid) {
  guid = usbtext::Upper(guid);
  if (!guid.empty() && guid.front() == L'{') guid.erase(0, 1);
  if (!guid.empty() && guid.back() == L'}') guid.pop_back();
  return guid;
}

// "\\\\.\\USBPDO_70001" -> 7
std::optional<uint32_t> FilterObjectNumber(const std::wstring& path) {
  std::wstring upper = usbtext::Upper(path);
  std::wstring prefix = kFilterPrefix, suffix = kFilterSuffix;
  // At least one digit must stand between prefix and suffix, so a path with nothing between
  // USBPDO_ and 0001 is refused.
  if (upper.size() <= prefix.size() + suffix.size()) return std::nullopt;
  if (upper.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  if (upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
  std::wstring digits = upper.substr(prefix.size(), upper.size() - prefix.size() - suffix.size());
  // Nine decimal digits at most keep n below 10^9, which fits in uint32_t.
  if (digits.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - L'0');
  }
  return n;
}
}  // namespace

// A failed query answers false. Otherwise the value's bytes are read as UTF-16 units with each
// terminator turned into a blank, and the text is searched for the filter's name ignoring case, so
// a longer entry that contains the name also counts.
bool FilterListedInRegistry(Surface& machine) {
  RegValue value;
  if (machine.RegQueryValue(kUsbClassKey, L"UpperFilters", &value) != 0) return false;
  std::wstring text;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    text.push_back(c ? c : L' ');
  }
  return usbtext::Upper(text).find(L"TALXFILTER") != std::wstring::npos;
}

UsbWorld::UsbWorld(const nlohmann::json& usb, const nlohmann::json* savedState, std::shared_ptr<Scheduler> clock,
                   std::function<bool()> filterInstalled)
    : core_(std::make_shared<UsbWorldCore>()) {
  core_->clock = std::move(clock);
  core_->filterInstalled = std::move(filterInstalled);
  ParseUsbScenario(usb, *core_);
  // The machine started every device stack with the upper filters its
  // registry listed then.
  const bool filter = core_->filterInstalled && core_->filterInstalled();
  // Every node starts with the same filterAttached value, taken from the registration when the
  // world is built.
  core_->ForEachNode([filter](UsbNode& n) { n.filterAttached = filter; });
  if (savedState) {
    LoadUsbState(*savedState, *core_);
    // The saved restart count is kept so that SaveState can tell whether a restart happened after
    // this load; a missing count reads as 0.
    restartsAtLoad_ = WholeNumberOr(*savedState, "restartCount", 0u);
    // The tool restarted the PC during the run that saved this state and
    // asked for the hubs to be powered off: they boot their new firmware.
    auto usbState = savedState->find("usb");
    if (usbState != savedState->end() && usbState->value("hubsPowerCycled", false))
      for (auto& hub : core_->tlxHubs) hub->chip.PowerCycle();
  }
}

// An empty callback counts as not installed.
bool UsbWorld::FilterRegistered() const { return core_->filterInstalled && core_->filterInstalled(); }

TlxHub* UsbWorld::FindTlxHub(const std::string& id) const {
  for (auto& hub : core_->tlxHubs)
    if (hub->id == id) return hub.get();
  return nullptr;
}

std::unique_ptr<Device> UsbWorld::Open(const std::wstring& path, uint32_t* error) {
  *error = 0;
  // A numbered filter path gives its number here; brace-named paths are the other filter form.
  auto number = FilterObjectNumber(path);
  // Under the MCCI host stack the filter's objects carry the hubs' "{...}" names.
  bool mcciLike = path.rfind(L"\\\\.\\{", 0) == 0;
  // A path in neither filter form goes straight to the stack's own devices.
  if (!number && !mcciLike) {
    std::lock_guard lock(core_->mutex);
    return OpenUsbStackDevice(core_, path, error);
  }
  // The filter's device objects exist only while the filter is registered,
  // and only in stacks started since it was.
  bool filter = FilterRegistered();
  std::lock_guard lock(core_->mutex);
  UsbNode* found = nullptr;
  // While the filter is unregistered no hub matches, so a numbered path gets no device and a brace
  // path falls through to the stack.
  if (filter) {
    core_->ForEachNode([&](UsbNode& n) {
      if (found || n.kind != UsbNode::Kind::kHub || !n.filterAttached || !core_->Present(n)) return;
      // A numbered path matches the hub's pdo number. A brace path matches the hub's filter object
      // name ignoring case, and a hub without such a name compares as empty text. The first
      // present hub with the filter attached wins.
      if (number ? n.pdo == *number : SameText(n.McciFilterObjectPath().value_or(L""), path)) found = &n;
    });
  }
  // A numbered path with no match returns nullptr and leaves *error at 0.
  if (!found) return number ? nullptr : OpenUsbStackDevice(core_, path, error);
  // A hub set to fail opening reports its scenario error code and gives no device.
  if (found->tlx && found->tlx->openError) {
    *error = *found->tlx->openError;
    return nullptr;
  }
  return std::make_unique<FilterDevice>(core_, found);
}

void UsbWorld::AppendInterfaces(const std::wstring& classGuid, std::vector<DeviceInterface>& out) {
  // Both sides are unbraced and upper-cased, so the class GUID matches in any case, with or
  // without braces.
  std::wstring guid = Unbraced(classGuid);
  std::lock_guard lock(core_->mutex);
  if (guid == Unbraced(kHubInterfaceClass)) {
    core_->ForEachNode([&](UsbNode& n) {
      // SetupAPI hands out device paths in lower case; the hub driver
      // reports its children's names as they were registered.
      if (n.kind == UsbNode::Kind::kHub && core_->Present(n))
        out.push_back({usbtext::Lower(n.InterfacePath()), n.InstanceId()});
    });
  } else if (guid == Unbraced(kHostControllerInterfaceClass)) {
    // Host controllers are listed as given, with no presence check and no change of case.
    for (auto& host : core_->hosts) out.push_back({host.devicePath, host.instanceId});
  }
}

// Callers hold the core's mutex. The first present node whose instance ID matches, ignoring case,
// is returned.
UsbNode* UsbWorld::FindPresentByInstance(const std::wstring& instanceId) {
  UsbNode* found = nullptr;
  core_->ForEachNode([&](UsbNode& n) {
    if (!found && SameText(n.InstanceId(), instanceId) && core_->Present(n)) found = &n;
  });
  return found;
}

bool UsbWorld::Property(const std::wstring& instanceId, uint32_t property, RegValue* value, uint32_t* error) {
  constexpr uint32_t kInvalidData = 13;  // the device has no such property
  std::lock_guard lock(core_->mutex);
  *error = 0;
  // Host controllers are searched first, and a matching host always answers true, possibly with
  // *error set.
  for (auto& host : core_->hosts) {
    if (!SameText(host.instanceId, instanceId)) continue;
    if (auto given = host.properties.find(property); given != host.properties.end()) {
      *value = given->second;
      return true;
    }
    // Properties given in the scenario override these defaults. For a host at device 3, function
    // 1, the address is (3 << 16) | 1 = 0x30001.
    switch (property) {
      case spdrp::kDeviceDesc: *value = Sz(host.description); break;
      case spdrp::kHardwareId: *value = MultiSz({host.hardwareId}); break;
      case spdrp::kBusNumber: *value = Dword(host.bus); break;
      case spdrp::kAddress: *value = Dword((static_cast<uint32_t>(host.device) << 16) | host.function); break;
      default: *error = kInvalidData;
    }
    return true;
  }
  UsbNode* node = FindPresentByInstance(instanceId);
  // false means the instance is unknown or not present; true with *error = 13 means a known device
  // lacks the property.
  if (!node) return false;
  if (auto given = node->properties.find(property); given != node->properties.end()) {
    *value = given->second;
    return true;
  }
  switch (property) {
    case spdrp::kDeviceDesc: *value = Sz(node->description); break;
    case spdrp::kHardwareId: *value = MultiSz(node->HardwareIds()); break;
    case spdrp::kPhysicalDeviceObjectName: *value = Sz(node->PdoName()); break;
    case spdrp::kDriver: *value = Sz(node->driverKey); break;
    // A node's address is its port number.
    case spdrp::kAddress: *value = Dword(node->port); break;
    default: *error = kInvalidData;
  }
  return true;
}

// The requested state is ignored: every successful call restarts the present node.
bool UsbWorld::ChangeState(const std::wstring& instanceId, uint32_t, StateChangeResult* result) {
  const bool filter = FilterRegistered();
  uint32_t restartMs = 0;
  {
    std::lock_guard lock(core_->mutex);
    UsbNode* node = FindPresentByInstance(instanceId);
    if (!node) return false;
    *result = {};
    // A chip marked as needing a reboot reports that and is left untouched.
    if (node->tlx && node->tlx->restartNeedsReboot) {
      result->needsReboot = true;  // the class installer succeeds; nothing is restarted
      return true;
    }
    // The restart time is taken under the mutex, and the sleep below comes after the lock's scope
    // ends, so the mutex is not held while the clock waits.
    restartMs = core_->Restart(*node, filter);
  }
  // The class installer returns once the device has started again.
  core_->clock->Sleep(restartMs);
  return true;
}

int UsbWorld::RestartByHardwareId(const std::wstring& hardwareId) {
  const bool filter = FilterRegistered();
  std::unique_lock lock(core_->mutex);
  std::vector<UsbNode*> matches;
  core_->ForEachNode([&](UsbNode& n) {
    // Root hubs are never restarted by hardware ID, and each node is counted once even when
    // several of its IDs match.
    if (n.kind == UsbNode::Kind::kRootHub || !core_->Present(n)) return;
    for (const auto& id : n.HardwareIds())
      if (SameText(id, hardwareId)) {
        matches.push_back(&n);
        return;
      }
  });
  uint32_t restartMs = 0;
  // The wait is the longest single restart time, not the sum: restarts of 300 and 800 ms give 800.
  for (UsbNode* n : matches) restartMs = std::max(restartMs, core_->Restart(*n, filter));
  // The mutex is released before sleeping, as in ChangeState.
  lock.unlock();
  // The device console returns once the devices have started again.
  core_->clock->Sleep(restartMs);
  // Returns the count of devices restarted, which is 0 when none match.
  return static_cast<int>(matches.size());
}

void UsbWorld::CancelRequests() {
  core_->clock->Mutate([this] { ++core_->cancelGeneration; });
}

void UsbWorld::SaveState(nlohmann::json& state) const {
  std::lock_guard lock(core_->mutex);
  SaveUsbState(*core_, state);
  // True only when the machine's restart count has grown since this world was loaded. A state
  // saved without a restart stores false, so loading it does not power-cycle the hubs again.
  state["usb"]["hubsPowerCycled"] = WholeNumberOr(state, "restartCount", 0u) > restartsAtLoad_;
}

}  // namespace os::sim
