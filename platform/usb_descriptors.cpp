/*
 * Reads USB device and string descriptors out of reply buffers whose length and bLength byte may
 * both be wrong. OwnBytes cuts a reply to the smaller of the two, and each reader checks the size
 * it needs before indexing, so Get16 is only handed offsets already shown to be in range.
 */
#include "platform/usb_descriptors.h"

#include <algorithm>

namespace usb {

namespace {

uint16_t Get16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The bytes of the descriptor at the start of the reply: as many as its
// bLength claims, but never more than came back.
std::span<const uint8_t> OwnBytes(std::span<const uint8_t> reply) {
  if (reply.empty()) return {};
  // The empty check comes first because reading bLength needs byte 0; bLength 10 in a 64-byte
  // reply keeps 10 bytes, bLength 200 in a 12-byte reply keeps 12.
  return reply.first(std::min<size_t>(reply[kLengthAt], reply.size()));
}

}  // namespace

std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const uint8_t> reply) {
  if (reply.size() < kDeviceDescriptorBytes) return std::nullopt;
  DeviceDescriptor d;
  d.bcdUSB = Get16(reply, kBcdUsbAt);
  d.idVendor = Get16(reply, kIdVendorAt);
  d.idProduct = Get16(reply, kIdProductAt);
  d.bcdDevice = Get16(reply, kBcdDeviceAt);
  d.iManufacturer = reply[kIManufacturerAt];
  d.iProduct = reply[kIProductAt];
  d.iSerialNumber = reply[kISerialNumberAt];
  return d;
}

std::wstring Hex4(uint16_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text(4, L'0');
  // Digit i comes from nibble i and fills from the right: 0x3a9e puts 'e' in text[3], then '9',
  // 'a' and '3'.
  for (size_t i = 0; i < 4; ++i) text[3 - i] = kDigits[(value >> (4 * i)) & 0xF];
  return text;
}

std::optional<uint16_t> FirstLanguageId(std::span<const uint8_t> reply) {
  std::span<const uint8_t> own = OwnBytes(reply);
  if (own.size() < kLanguageDescriptorBytes) return std::nullopt;
  return Get16(own, kDescriptorHeaderBytes);
}

std::u16string StringDescriptorUnits(std::span<const uint8_t> reply) {
  std::span<const uint8_t> own = OwnBytes(reply);
  std::u16string units;
  for (size_t at = kDescriptorHeaderBytes; at + 1 < own.size(); at += 2)
    units.push_back(static_cast<char16_t>(Get16(own, at)));
  return units;
}

std::wstring StringDescriptorText(std::span<const uint8_t> reply) {
  std::wstring text;
  for (char16_t unit : StringDescriptorUnits(reply)) {
    if (unit == 0) break;
    text.push_back(static_cast<wchar_t>(unit));
  }
  return text;
}

std::string StringDescriptorLowBytes(std::span<const uint8_t> reply, size_t maxChars) {
  std::string text;
  for (char16_t unit : StringDescriptorUnits(reply)) {
    char low = static_cast<char>(unit & 0xFF);
    // Only the low byte is tested, so a unit such as 0x0100 also ends the text.
    if (low == 0 || text.size() >= maxChars) break;
    text.push_back(low);
  }
  return text;
}

}  // namespace usb
