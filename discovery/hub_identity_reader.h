// What a hub says about itself through the filter driver: its device
// descriptor and the serial number, manufacturer and product strings it
// names. The hub scan and the re-find read a hub's identity here, and only
// here; the bytes are parsed by platform/usb_descriptors.h. The strings come
// as 8-bit texts (the low byte of each character) of at most 20, 44 and 48
// characters, the buffers the hub lists have always used.
//
// The reader asks the hub in a fixed order, step by step, so that a caller
// may stop after the serial number: the device descriptor, the serial
// number, then manufacturer and product. A hostile device cannot make it
// read out of bounds; a reply it cannot use gives an empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ctalxfilter0.h"
#include "os/os.h"
#include "platform/usb_descriptors.h"

inline constexpr size_t kSerialNumberChars = 20;
inline constexpr size_t kManufacturerChars = 44;
inline constexpr size_t kProductChars = 48;
// The serial number of a hub whose descriptor names none.
inline constexpr const wchar_t* kNoSerialNumber = L"----";

struct HubIdentity {
  usb::DeviceDescriptor descriptor;
  std::wstring serialNumber;
  std::wstring manufacturer;
  std::wstring product;

  // The descriptor's fields as four lower-case hexadecimal digits ("3a9e").
  std::wstring VendorId() const { return usb::Hex4(descriptor.idVendor); }
  std::wstring ProductId() const { return usb::Hex4(descriptor.idProduct); }
  std::wstring BcdUsb() const { return usb::Hex4(descriptor.bcdUSB); }
  std::wstring BcdDevice() const { return usb::Hex4(descriptor.bcdDevice); }
};

// String descriptor `index` of the hub, at most `chars` characters, up to its
// first zero; empty when the hub does not answer.
std::wstring ReadHubString(CTALXFILTER0& channel, os::Device* device, uint8_t index, size_t chars);

// Step 1: the device descriptor. Answers the filter's result code; the
// identity is left as it was unless it is talx::kOk.
int ReadDeviceDescriptor(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity);
// Step 2: the serial number the descriptor names (kNoSerialNumber, without
// asking the hub, when it names none).
void ReadSerialNumber(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity);
// Step 3: the manufacturer and product strings, at the indexes the
// descriptor names (whatever they are).
void ReadNames(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity);

// All three steps; stops after the first when the descriptor cannot be read.
int ReadHubIdentity(CTALXFILTER0& channel, os::Device* device, HubIdentity& identity);
