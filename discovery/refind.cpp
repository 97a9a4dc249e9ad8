// Finding a hub again after its processor reset: it comes back under new
// device object names, so it is recognised by its place in the USB tree (its
// root hub and its chain of ports) together with its serial number, and its
// hub list entry is refreshed. The position index is only logged: two hubs
// at different places can share it.
#include <optional>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "discovery/hub_identity.h"
#include "discovery/hub_identity_reader.h"
#include "engine/firmware_image.h"
#include "platform/hub_utility.h"

namespace {

constexpr int kAttempts = 3;

}  // namespace

bool CHubUtility::ReEnumrationTargetHub(HubList& list, uint8_t ucHubCount, uint8_t ucTargetNumber,
                                        bool bKeepRecords) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::ReEnumrationTargetHub";
  if (ucTargetNumber >= m_ulOldPositionIndex.size()) return false;
  HubListEntry& target = list.entry[ucTargetNumber];
  CTalxHubDev& hubs = m_TalxHubDev;
  auto& env = os::Env();

  // One re-find at a time: the hub records and the re-enumeration mode are shared.
  std::optional<os::LockGuard> guard;
  if (m_EnumCriticalSection) guard.emplace(*m_EnumCriticalSection);
  m_ulOldPositionIndex[ucTargetNumber] = target.m_ucPositionIndex;
  const uint8_t wanted = static_cast<uint8_t>(m_ulOldPositionIndex[ucTargetNumber]);
  LOG_MSG(L"ucTargetNumber[%d], ucHubCount[%d], ucOldPositionIndex[%d]", ucTargetNumber, ucHubCount, wanted);

  bool found = false;
  for (int retry = 0; retry < kAttempts && !found; ++retry) {
    if (!bKeepRecords) hubs.m_DriverNum = 0;
    m_bAllHubCheck4ReEnum = 1;
    m_TalxUSBLib.OpenDev(&list, true);
    if (hubs.m_DriverNum == 0) {
      env.Sleep(2000);
      LOG_ERR(L"ucTargetNumber[%d], get Hubs Number is 0, Retry[%d]!!!", ucTargetNumber, retry);
      continue;
    }
    // Every record: with both halves of eight hubs the target may be the last.
    uint8_t records = std::min<uint8_t>(hubs.m_DriverNum, kMaxDriverInfo);
    for (uint8_t i = 0; i < records && !found; ++i) {
      const DriverInfo& record = hubs.m_DriverInfo[i];
      if (!AtPlaceOf(record, target)) continue;
      uint32_t error = 0;
      auto device = env.OpenDevice(record.DeviceObjectName, &error);
      if (!device) {
        LOG_ERR(L"This device[%s] handle can not be open,", record.DeviceObjectName);
        env.Sleep(5000);
        continue;
      }
      HubIdentity identity;
      int ret = ReadDeviceDescriptor(hubs.TALXFILTER0, device.get(), identity);
      if (ret != talx::kOk) {
        LOG_ERR(L"TALXFILTER0.Get_Descriptor Failed, Error:%d", ret);
        env.Sleep(5000);
        continue;
      }
      ReadSerialNumber(hubs.TALXFILTER0, device.get(), identity);
      const std::wstring& serial = identity.serialNumber;
      // Another hub plugged in at the hub's place is not the hub.
      if (!SameSerialNumber(serial, target)) {
        LOG_ERR(L"ucTargetNumber[%d], the hub at its place has another serial number[%s]", ucTargetNumber, serial);
        continue;
      }
      LOG_MSG(L"ucTargetNumber[%d], Find the target hub[%s] ucOldPositionIndex[%d]", ucTargetNumber,
              target.m_strDeviceObjectName, wanted);
      target.m_strFWVersion = fwimage::HubVersionText(fwimage::VersionOfBlock(record.ucFWVersion));
      ReadNames(hubs.TALXFILTER0, device.get(), identity);  // read, not refreshed
      std::wstring bcdUSB = identity.BcdUsb();
      target.m_strbcdUSB = bcdUSB;
      target.m_strVID = wtext::Upper(identity.VendorId());
      std::wstring pid = wtext::Upper(identity.ProductId());
      (bcdUSB.substr(0, 2) == L"03" ? target.m_strPID30 : target.m_strPID20) = pid;
      target.m_strSerialNumber = wtext::Upper(serial);
      target.m_strDeviceObjectName = record.DeviceObjectName;
      found = true;
    }
    if (!found) env.Sleep(750);
  }
  m_bAllHubCheck4ReEnum = 0;
  return found;
}
