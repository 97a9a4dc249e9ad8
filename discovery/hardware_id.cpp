// A hub's hardware identifiers, its restart through the operating system,
// its device texts for the power-management step, and the conversion of
// device registry properties to text.
//
// Hub discovery and identification: members of the utility object `CHubUtility`.
#include <algorithm>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

namespace {

constexpr size_t kPropertyBufferBytes = 4096;
constexpr uint32_t kPropertyChange = 3;          // DICS_PROPCHANGE: stop and start the device
constexpr uint32_t kDevconWaitMs = 12000000;
constexpr size_t kMaxDeviceTexts = 15;

std::wstring AfterFirstHash(const std::wstring& name) {
  size_t hash = name.find(L'#');
  return hash == std::wstring::npos ? std::wstring() : name.substr(hash + 1);
}

// The strings of a REG_SZ / REG_MULTI_SZ value, as far as the data reaches.
std::vector<std::wstring> Strings(const os::Bytes& data) {
  std::vector<std::wstring> out;
  std::wstring current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) break;  // the list's closing NUL
    out.push_back(current);
    current.clear();
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

struct HubInterface {
  std::wstring devicePath;
  std::wstring instanceId;
};

std::wstring WithoutPathPrefix(const std::wstring& devicePath) {
  return devicePath.rfind(L"\\\\?\\", 0) == 0 ? devicePath.substr(4) : devicePath;
}

// Whether an interface's device path belongs to the hub of `hubName`. Hub
// names come in two forms: the hub's own interface path ("USB#VID_...#...",
// compared after its first "#") and, under the MCCI host stack, a "{...}"
// name, which the walk adjusts (CHubUtility::strChangeDeviceNameForMCCI)
// before it names the hub: the interface's path is compared the same way.
bool BelongsToHub(CHubUtility& utility, const std::wstring& devicePath, const std::wstring& hubName) {
  std::wstring wanted = wtext::Upper(AfterFirstHash(hubName));
  if (!wanted.empty()) return wtext::Upper(AfterFirstHash(devicePath)) == wanted;
  if (hubName.empty()) return false;
  std::wstring own = WithoutPathPrefix(devicePath);
  return wtext::Upper(own) == wtext::Upper(hubName) ||
         wtext::Upper(utility.strChangeDeviceNameForMCCI(own)) == wtext::Upper(hubName);
}

// The interfaces of a class that belong to the hub of `info`; false when
// the list cannot be made.
bool FindHubInterfaces(CHubUtility& utility, const std::wstring& interfaceClass, const HubInfo& info,
                       std::vector<HubInterface>& found, const wchar_t* fn) {
  uint32_t error = 0;
  auto interfaces = os::Env().DeviceInterfaces(interfaceClass, &error);
  if (!interfaces) {
    LOG_ERR_IN(fn, L"hDevInfo = INVALID_HANDLE_VALUE, dwErrorCode : %d", error);
    return false;
  }
  for (const os::DeviceInterface& device : *interfaces) {
    if (device.devicePath.empty()) {
      LOG_ERR_IN(fn, L"SetupDiGetInterfaceDeviceDetail failed!!, dwErrorCode : %d", os::err::kInvalidParameter);
      continue;
    }
    if (BelongsToHub(utility, device.devicePath, info.strConnectedHubName))
      found.push_back({device.devicePath, device.instanceId});
  }
  return true;
}
// The device text of a hub interface for the power-management step: its
// device path when that has the "bus#device#instance#class" form; a "{...}"
// path names no device key, so the path is made from the instance id.
std::wstring DeviceText(const HubInterface& hub) {
  if (std::count(hub.devicePath.begin(), hub.devicePath.end(), L'#') >= 3 || hub.instanceId.empty())
    return hub.devicePath;
  return L"\\\\?\\" + wtext::ReplaceAll(hub.instanceId, L"\\", L"#") + L"#" + usbwalk::GUID_DEVINTERFACE_USB_HUB;
}

}  // namespace

uint8_t CHubUtility::ucGetHWId(const std::wstring& interfaceClass, const HubInfo& strHubInfo,
                               std::array<std::wstring, 16>& hardwareIds, bool bRestart) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::ucGetHWId";
  std::vector<HubInterface> hubs;
  if (!FindHubInterfaces(*this, interfaceClass, strHubInfo, hubs, kLogScope)) return 0;
  if (hubs.empty()) return 0;
  const HubInterface& hub = hubs.front();

  os::RegValue ids;
  uint8_t count = 0;
  if (os::Env().DeviceProperty(hub.instanceId, os::spdrp::kHardwareId, &ids) == 0) {
    std::wstring driverKey = vGetSetupDiDeviceRegistryProperty(hub.instanceId, os::spdrp::kDriver);
    driverKey = driverKey.substr(driverKey.rfind(L'\\') == std::wstring::npos ? 0 : driverKey.rfind(L'\\') + 1);
    for (const std::wstring& id : Strings(ids.data)) {
      if (count >= hardwareIds.size()) break;
      m_strDriverKey[count] = driverKey;
      hardwareIds[count++] = id;
    }
  }
  if (bRestart) {
    if (IsWow64()) {
      // A 32-bit process cannot restart a device of 64-bit Windows itself.
      std::wstring parameters = L"Restart " + (count ? hardwareIds[0] : std::wstring());
      LOG_MSG(L"Trigger Device!!!!!Get Hub ID Number, strDevConParam[%s]", parameters);
      os::ProcessLaunch launch;
      launch.application = os::Env().CurrentDirectory() + L".\\devconAMD64.exe";
      launch.commandLine = parameters;
      launch.hidden = true;
      launch.viaShell = true;
      os::Env().RunProcess(launch, kDevconWaitMs);
      os::Env().Sleep(500);
    } else {
      bChangeDeviceStatus(hub.instanceId, kPropertyChange);
    }
    os::Env().Sleep(500);
  }
  return count;
}

uint8_t CHubUtility::ucGetHubHWId(const HubInfo& strHubInfo, std::array<std::wstring, 16>& hardwareIds,
                                  bool bRestart) {
  return ucGetHWId(usbwalk::GUID_DEVINTERFACE_USB_HUB, strHubInfo, hardwareIds, bRestart);
}

std::vector<std::wstring> CHubUtility::vGet508HardwareID(const HubInfo& strHubInfo) {
  std::vector<HubInterface> hubs;
  std::vector<std::wstring> texts;
  if (!FindHubInterfaces(*this, usbwalk::GUID_DEVINTERFACE_USB_HUB, strHubInfo, hubs,
                         L"CHubUtility::vGet508HardwareID"))
    return texts;
  for (const HubInterface& hub : hubs) {
    if (texts.size() >= kMaxDeviceTexts) break;
    std::wstring driverKey = vGetSetupDiDeviceRegistryProperty(hub.instanceId, os::spdrp::kDriver);
    size_t slash = driverKey.rfind(L'\\');
    m_strDriverKey[texts.size()] = slash == std::wstring::npos ? driverKey : driverKey.substr(slash + 1);
    texts.push_back(DeviceText(hub));
  }
  return texts;
}

bool CHubUtility::bChangeDeviceStatus(const std::wstring& instanceId, uint32_t ulNewState) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bChangeDeviceStatus";
  os::StateChangeResult result = os::Env().ChangeDeviceState(instanceId, ulNewState);
  if (result.setParamsError) {
    LOG_ERR(L"SetupDiSetClassInstallParams Fail , dwErrorCode %d", result.setParamsError);
    return false;
  }
  if (result.installerError) {
    LOG_ERR(L"SetupDiCallClassInstaller Fail , dwErrorCode %d", result.installerError);
    return false;
  }
  if (result.needsReboot) {
    // The hub keeps running as before (without the filter driver, for one)
    // until Windows restarts: the restart did not happen.
    LOG_ERR(
        L"SetupDiCallClassInstaller: the device needs a restart or reboot "
        L"(DI_NEEDRESTART/DI_NEEDREBOOT), not restarted, instance[%s]",
        instanceId);
    return false;
  }
  return true;
}

std::wstring CHubUtility::vGetSetupDiDeviceRegistryProperty(const std::wstring& instanceId, uint32_t ulProperty) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::vGetSetupDiDeviceRegistryProperty";
  os::RegValue value;
  uint32_t error = os::Env().DeviceProperty(instanceId, ulProperty, &value);
  if (error == 0 && value.data.size() > kPropertyBufferBytes) error = os::err::kInsufficientBuffer;
  if (error) {
    LOG_MSG(L"  dwErrorCode %d", error);
    return {};
  }
  if (value.data.empty()) return {};
  auto byte = [&](size_t i) -> uint32_t { return i < value.data.size() ? value.data[i] : 0; };
  switch (value.type) {
    case os::RegType::kSz:
    case os::RegType::kExpandSz:
    case os::RegType::kMultiSz: {
      auto strings = Strings(value.data);
      return strings.empty() ? std::wstring() : strings.front();
    }
    case os::RegType::kDword:
      if (ulProperty == os::spdrp::kBusNumber)
        return wtext::WFormat(L"%d", static_cast<int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24));
      if (ulProperty == os::spdrp::kAddress)
        return wtext::WFormat(L"%d %d", byte(1) * 256 + byte(0), byte(3) * 256 + byte(2));
      return wtext::WFormat(L"%d", byte(0));
    case os::RegType::kNone:
      return {};
    default:
      LOG_WRN(L" Type[%d] Not Valid dwPropertyRegDataType %d", static_cast<uint32_t>(value.type),
              static_cast<uint32_t>(value.type));
      return {};
  }
}
