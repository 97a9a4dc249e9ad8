// Selective suspend of the hubs, switched off while the tool works and on
// again at the end. Which key and value apply depends on the Windows version
// and on the driver stack the hub runs on.
//
// Platform integration: members of the utility object `CHubUtility`.
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

namespace {

constexpr const wchar_t* kLogScope = L"CHubUtility::bSetHubPowerManagementByRegistry";
constexpr const wchar_t* kUsbClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}\\";
constexpr const wchar_t* kEnumKey = L"System\\CurrentControlSet\\Enum\\";
constexpr size_t kKeyChars = 8192;

bool Contains(const std::wstring& text, const wchar_t* part) {
  return wtext::Upper(text).find(part) != std::wstring::npos;
}

// "\\\\?\\USB#VID_3A9E&PID_0570#6&1a2b&0&1#{f18a...}" -> "6&1A2B&0&1".
std::wstring InstanceText(const std::wstring& deviceText) {
  size_t last = deviceText.rfind(L'#');
  if (last == std::wstring::npos) return {};
  std::wstring head = deviceText.substr(0, last);
  size_t previous = head.rfind(L'#');
  return wtext::Upper(previous == std::wstring::npos ? head : head.substr(previous + 1));
}

struct Setting {
  std::wstring key;
  std::wstring valueName;
};

// The key and value of one device text, with the log line of its family.
Setting ChooseSetting(uint8_t osCode, const HubPowerInfo& info, const std::wstring& deviceText,
                      const std::wstring& instance, const std::wstring& driverKey) {
  auto devicePart = [&](const std::wstring& root) {
    return wtext::WFormat(L"%sVID_%s&PID_%s\\%s\\Device Parameters", root, info.strVID, info.strPID, instance);
  };
  const std::wstring classSetting = kUsbClassKey + driverKey;
  if (osCode >= oscode::kWin8) {
    if (Contains(deviceText, L"KORVANEUSBD")) {
      LOG_MSG(L"Korvane driver USB 3.0 driver");
      if (Contains(deviceText, L"KORVANEUSBD_HUB")) LOG_MSG(L"MCCI driver USB 3.0 on Win 8");
      return {classSetting, L"SelectiveSuspendEnabled"};
    }
    LOG_MSG(L"Win8 or Win10 Inbox driver");
    size_t enhanced = info.strHostDescription.find(L"Enhanced");
    std::wstring root = std::wstring(kEnumKey) + L"USB\\";
    if (enhanced != std::wstring::npos && enhanced > 0) return {devicePart(root) + L"\\", L"EnableSelectiveSuspend"};
    return {devicePart(root) + L"\\WDF\\", L"IdleInWorkingState"};
  }
  if (Contains(deviceText, L"KORVANEUSBD")) {
    LOG_MSG(L"MCCI driver USB 3.0 ");
    return {classSetting, L"SelectiveSuspendEnabled"};
  }
  const std::wstring& name = info.strConnectedHubName;
  std::wstring enumRoot = kEnumKey;
  if (Contains(name, L"IUSB")) {
    LOG_MSG(L"Intel driver USB 3.0 , HubName[%s]", name);
    return {devicePart(enumRoot + L"IUSB3\\"), L"EnableSelectiveSuspend"};
  }
  if (Contains(name, L"AMDUSB")) {
    LOG_MSG(L"AMD driver USB 3.0 , HubName[%s], strSN[%s]", name, instance);
    size_t amp = instance.find(L'&');
    std::wstring key = devicePart(enumRoot + (amp != std::wstring::npos && amp > 0 ? L"USB\\" : L"AMDUSB30\\"));
    LOG_MSG(L"AMD driver USB 3.0 , strSubKeyRoot[%s]", key);
    return {key, L"EnableSelectiveSuspend"};
  }
  if (Contains(name, L"RENESAS_USB3")) {
    LOG_MSG(L"RENESAS driver USB 3.0 , HubName[%s]", name);
    return {devicePart(enumRoot + L"RENESAS_USB3\\"), L"EnableSelectiveSuspend"};
  }
  if (Contains(name, L"NUSB3")) {
    LOG_MSG(L"NEC driver USB 3.0 , HubName[%s]", name);
    return {devicePart(enumRoot + L"NUSB3\\"), L"EnableSelectiveSuspend"};
  }
  LOG_MSG(L"Others driver USB 3.0 , HubName[%s]", name);
  return {devicePart(enumRoot + L"USB\\"), L"EnableSelectiveSuspend"};
}

}  // namespace

bool CHubUtility::bSetHubPowerManagementByRegistry(const HubPowerInfo& info, uint32_t ulTarget) {
  uint8_t osCode = GetOSVersion();
  std::vector<std::wstring> deviceTexts;
  if (osCode == oscode::kWin7) {
    // The maker's own host stack on Windows 7 keeps its hubs awake itself.
    if (info.ucMakersHost) return true;
    // A "{...}" name has no instance part: the hub's interface path has.
    if (info.strConnectedHubName.find(L'#') != std::wstring::npos)
      deviceTexts.push_back(L"\\\\?\\" + info.strConnectedHubName);
    else
      deviceTexts = vGet508HardwareID(info);
  } else if (ulTarget == 1) {
    deviceTexts.push_back(info.strHardwareID);
  } else {
    deviceTexts = vGet508HardwareID(info);
    if (deviceTexts.empty()) deviceTexts = vGet508HardwareID(info);
  }

  for (size_t i = 0; i < deviceTexts.size(); ++i) {
    const std::wstring& text = deviceTexts[i];
    std::wstring instance = InstanceText(text);
    const std::wstring& driverKey = m_strDriverKey[i % m_strDriverKey.size()];
    Setting setting = ChooseSetting(osCode, info, text, instance, driverKey);
    // A key made without its device part (no instance in the device text,
    // no driver key for the class key) names no hub: nothing is written there.
    bool classKey = setting.key.rfind(kUsbClassKey, 0) == 0;
    if (classKey ? driverKey.empty() : instance.empty()) {
      LOG_WRN(L"No device key for the device text[%s], left alone", text);
      continue;
    }
    std::wstring key = setting.key.substr(0, kKeyChars - 1);
    std::wstring valueName = setting.valueName.substr(0, kKeyChars - 1);

    std::wstring data;
    bool exists = bRegistryReadWrite(key, valueName, data, false, kRegDword);
    uint32_t current = exists && data.size() >= 2 ? (static_cast<uint32_t>(data[0]) & 0xFFFF) |
                                                         ((static_cast<uint32_t>(data[1]) & 0xFFFF) << 16)
                                                   : 0;
    if (exists && current == ulTarget) continue;  // already as wanted: nothing is written
    if (exists)
      LOG_MSG(
          L"Hub's power management is enable, set it disable szSubKeyHub3=%s, szKeyName=%s, "
          L"szKeyValue=%d",
          key, valueName, current);
    std::wstring target(1, static_cast<wchar_t>(ulTarget));
    if (!bRegistryReadWrite(key, valueName, target, true, kRegDword)) {
      if (!exists) {
        // Keys are never created: a hub without its key is left as it is.
        uint32_t error = os::Env().RegOpenKey(key, true);
        LOG_ERR(L"RegCreateKeyEx fail, szSubKeyHub3=%s, dwErrorCode=%d", key, error ? error : os::err::kAccessDenied);
        continue;
      }
      LOG_ERR(L"set registry value fail, szSubKeyHub3=%s, szKeyName=%S, szKeyValue=%d", key, wtext::Narrow(valueName),
              ulTarget);
      return false;
    }
    RememberPowerSettingChange(key, valueName, exists ? std::optional<uint32_t>(current) : std::nullopt);
    // The hub must be restarted before it is used with its new setting.
    uint8_t record = m_TalxHubDev.m_DriverNum;
    if (record < kMaxDriverInfo) m_TalxHubDev.m_DriverInfo[record].bRelinkRequired = 1;
  }
  return true;
}

void CHubUtility::RememberPowerSettingChange(const std::wstring& key, const std::wstring& valueName,
                                             std::optional<uint32_t> before) {
  for (const PowerSettingChange& change : m_PowerSettingChanges)
    if (wtext::Upper(change.key) == wtext::Upper(key) && wtext::Upper(change.valueName) == wtext::Upper(valueName))
      return;
  m_PowerSettingChanges.push_back({key, valueName, before});
}

bool CHubUtility::bRestoreHubPowerManagement() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bRestoreHubPowerManagement";
  // Every setting the run changed, whatever became of its hub (rejected by a
  // later test, not back after its reset) and whichever stack drives it, on
  // the very key that was changed.
  bool restored = true;
  for (size_t i = m_PowerSettingChanges.size(); i-- > 0;) {
    const PowerSettingChange& change = m_PowerSettingChanges[i];
    LOG_MSG(L" Set Power Management registery to be active!!!m_DriverNum=%d ", static_cast<int>(i));
    if (!change.before) {
      if (uint32_t error = os::Env().RegDeleteValue(change.key, change.valueName)) {
        LOG_ERR(L"RegDeleteValue fail, szSubKeyHub3=%s, szKeyName=%s, dwErrorCode=%d", change.key, change.valueName,
                error);
        restored = false;
      }
      continue;
    }
    std::wstring data(1, static_cast<wchar_t>(*change.before & 0xFFFF));
    if (!bRegistryReadWrite(change.key, change.valueName, data, true, kRegDword)) {
      LOG_ERR(L"set registry value fail, szSubKeyHub3=%s, szKeyName=%S, szKeyValue=%d", change.key,
              wtext::Narrow(change.valueName), *change.before);
      restored = false;
    }
  }
  m_PowerSettingChanges.clear();
  return restored;
}
