#include "discovery/hub_identity.h"

#include <algorithm>

#include "base/wide_text.h"
#include "discovery/hub_identity_reader.h"

bool AtPlaceOf(const DriverInfo& record, const HubListEntry& hub) {
  return !record.PortChain.empty() && record.PortChain == hub.m_strPortChain &&
         wtext::Upper(record.ParentHubName) == wtext::Upper(hub.m_strParentHubName);
}

bool SameSerialNumber(const std::wstring& offered, const HubListEntry& hub) {
  return wtext::Upper(offered) == wtext::Upper(hub.m_strSerialNumber);
}

const DriverInfo* FindRecordOf(CTalxHubDev& hubs, const HubListEntry& hub) {
  const size_t records = std::min<size_t>(hubs.m_DriverNum, kMaxDriverInfo);
  for (size_t i = 0; i < records; ++i) {
    const DriverInfo& record = hubs.m_DriverInfo[i];
    if (!AtPlaceOf(record, hub)) continue;
    uint32_t error = 0;
    auto device = os::Env().OpenDevice(record.DeviceObjectName, &error);
    if (!device) continue;
    HubIdentity identity;
    if (ReadDeviceDescriptor(hubs.TALXFILTER0, device.get(), identity) != talx::kOk) continue;
    ReadSerialNumber(hubs.TALXFILTER0, device.get(), identity);
    if (SameSerialNumber(identity.serialNumber, hub)) return &record;
  }
  return nullptr;
}
