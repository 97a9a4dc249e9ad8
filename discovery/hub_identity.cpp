#include "discovery/hub_identity.h"

#include <algorithm>
#include <vector>

#include "app/wformat.h"

bool AtPlaceOf(const DriverInfo& record, const HubListEntry& hub) {
  return !record.PortChain.empty() && record.PortChain == hub.m_strPortChain &&
         fmt::Upper(record.ParentHubName) == fmt::Upper(hub.m_strParentHubName);
}

std::wstring ReadHubString(CTALXFILTER0& channel, os::Device* device, uint8_t index, size_t chars) {
  std::vector<char> buffer(chars, 0);
  channel.Get_StringDescriptor(device, buffer, index);
  size_t length = 0;
  while (length < buffer.size() && buffer[length]) ++length;
  return fmt::Widen(std::string(buffer.data(), length));
}

std::wstring SerialNumberOf(CTALXFILTER0& channel, os::Device* device, const std::array<uint8_t, 18>& descriptor) {
  const uint8_t index = descriptor[16];
  return index ? ReadHubString(channel, device, index, 20) : L"----";
}

bool SameSerialNumber(const std::wstring& offered, const HubListEntry& hub) {
  return fmt::Upper(offered) == fmt::Upper(hub.m_strSerialNumber);
}

const DriverInfo* FindRecordOf(CTalxHubDev& hubs, const HubListEntry& hub) {
  const size_t records = std::min<size_t>(hubs.m_DriverNum, kMaxDriverInfo);
  for (size_t i = 0; i < records; ++i) {
    const DriverInfo& record = hubs.m_DriverInfo[i];
    if (!AtPlaceOf(record, hub)) continue;
    uint32_t error = 0;
    auto device = os::Env().OpenDevice(record.DeviceObjectName, &error);
    if (!device) continue;
    std::array<uint8_t, 18> descriptor{};
    if (hubs.TALXFILTER0.Get_Descriptor(device.get(), descriptor) != talx::kOk) continue;
    if (SameSerialNumber(SerialNumberOf(hubs.TALXFILTER0, device.get(), descriptor), hub)) return &record;
  }
  return nullptr;
}
