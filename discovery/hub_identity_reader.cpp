#include "discovery/hub_identity_reader.h"

#include <array>
#include <vector>

#include "base/wide_text.h"

std::wstring ReadHubString(CTALXFILTER0& channel, os::Device* device, uint8_t index, size_t chars) {
  std::vector<char> buffer(chars, 0);
  channel.Get_StringDescriptor(device, buffer, index);
  size_t length = 0;
  while (length < buffer.size() && buffer[length]) ++length;
  return wtext::Widen(std::string(buffer.data(), length));
}

int ReadDeviceDescriptor(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity) {
  std::array<uint8_t, usb::kDeviceDescriptorBytes> bytes{};
  int ret = channel.Get_Descriptor(device, bytes);
  if (ret != talx::kOk) return ret;
  // Get_Descriptor answers kOk only with all 18 bytes.
  identity.descriptor = usb::ParseDeviceDescriptor(bytes).value();
  return talx::kOk;
}

void ReadSerialNumber(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity) {
  const uint8_t index = identity.descriptor.iSerialNumber;
  identity.serialNumber = index ? ReadHubString(channel, device, index, kSerialNumberChars) : kNoSerialNumber;
}

void ReadNames(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity) {
  identity.manufacturer = ReadHubString(channel, device, identity.descriptor.iManufacturer, kManufacturerChars);
  identity.product = ReadHubString(channel, device, identity.descriptor.iProduct, kProductChars);
}

int ReadHubIdentity(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity) {
  if (int ret = ReadDeviceDescriptor(channel, device, identity); ret != talx::kOk) return ret;
  ReadSerialNumber(channel, device, identity);
  ReadNames(channel, device, identity);
  return talx::kOk;
}
