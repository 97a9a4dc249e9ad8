// The standard USB descriptors the tool reads (device and string
// descriptors), parsed in one place from the bytes that came back. A reply
// is untrusted: it may be shorter or longer than asked, and a descriptor's
// own length byte (bLength) may say anything. Every reader here looks only
// at the bytes it is given and, within them, only at the bytes the
// descriptor claims; it never reads past either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace usb {

// Every descriptor begins with its length (bLength) and its type.
inline constexpr size_t kLengthAt = 0;
inline constexpr size_t kTypeAt = 1;
inline constexpr size_t kDescriptorHeaderBytes = 2;
// bLength is one byte: no descriptor is longer.
inline constexpr size_t kLargestDescriptorBytes = 255;

// GET_DESCRIPTOR: a standard request from the device to the host.
inline constexpr uint8_t kGetDescriptorRequestType = 0x80;
inline constexpr uint8_t kGetDescriptor = 6;
inline constexpr uint8_t kStringDescriptorType = 3;
// wValue names the descriptor type in its high byte and the index in its low byte.
inline constexpr uint16_t DescriptorValue(uint8_t type, uint8_t index) {
  return static_cast<uint16_t>(type << 8 | index);
}

// ---------------------------------------------------------------- device descriptor

// The device descriptor: 18 bytes, 16-bit fields little-endian.
inline constexpr size_t kDeviceDescriptorBytes = 18;
inline constexpr size_t kBcdUsbAt = 2;
inline constexpr size_t kIdVendorAt = 8;
inline constexpr size_t kIdProductAt = 10;
inline constexpr size_t kBcdDeviceAt = 12;
inline constexpr size_t kIManufacturerAt = 14;
inline constexpr size_t kIProductAt = 15;
inline constexpr size_t kISerialNumberAt = 16;

struct DeviceDescriptor {
  uint16_t bcdUSB = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  uint8_t iManufacturer = 0;  // string indexes; 0: the device offers no such string
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
};

// The fields of the device descriptor at the start of `reply`, or nothing
// when fewer than 18 bytes came. bLength and the type are not checked: every
// field the tool reads lies within the 18 bytes that came.
std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const uint8_t> reply);

// A 16-bit field as the four lower-case hexadecimal digits the tool shows
// and compares ("0320", "3a9e").
std::wstring Hex4(uint16_t value);

// ---------------------------------------------------------------- string descriptors

// String descriptor 0 lists the language IDs the device offers; asking for
// its header and the first language ID takes 4 bytes.
inline constexpr size_t kLanguageDescriptorBytes = 4;

// The first language ID of string descriptor 0, or nothing when the reply or
// the descriptor's length leaves no room for one.
std::optional<uint16_t> FirstLanguageId(std::span<const uint8_t> reply);

// The UTF-16 code units of a string descriptor: from byte 2 up to the end of
// the descriptor as its bLength gives it, or of the reply when that ends
// first. An odd last byte is no code unit; a bLength below 2 holds none.
std::u16string StringDescriptorUnits(std::span<const uint8_t> reply);

// The descriptor's text up to its first zero code unit (a descriptor needs no
// terminator: without one the text is all of it).
std::wstring StringDescriptorText(std::span<const uint8_t> reply);

// The low byte of each code unit, up to the first zero low byte and at most
// `maxChars` characters: the 8-bit text the filter driver's callers get.
std::string StringDescriptorLowBytes(std::span<const uint8_t> reply, size_t maxChars);

}  // namespace usb
