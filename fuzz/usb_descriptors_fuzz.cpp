// Any bytes as a descriptor reply: every reader of device and string
// descriptors looks only at the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/usb_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the reply's size, so that ASan sees a read one past it.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::span<const uint8_t> reply(bytes);
  if (const auto device = usb::ParseDeviceDescriptor(reply)) {
    (void)usb::Hex4(device->idVendor);
  }
  (void)usb::FirstLanguageId(reply);
  const std::u16string units = usb::StringDescriptorUnits(reply);
  // Never more code units than the reply has whole pairs of bytes after its header.
  if (units.size() > (size > 2 ? (size - 2) / 2 : 0)) __builtin_trap();
  (void)usb::StringDescriptorText(reply);
  const size_t maxChars = size ? data[0] % 64 : 0;
  if (usb::StringDescriptorLowBytes(reply, maxChars).size() > maxChars) __builtin_trap();
  return 0;
}
