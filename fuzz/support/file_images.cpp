/*
 * Builds the good firmware files the targets put on the simulated PC: a plain image of one fill
 * byte with the version bytes at offset 0x200, a configuration file wrapping such an image, and a
 * dump that adds a 57-byte trailer; all three share the version bytes and the byte sum.
 */
#include "fuzz/support/file_images.h"

#include <numeric>

#include "engine/chip_family.h"

namespace fuzzsupport {

namespace {
constexpr uint8_t kVersion[] = {0x23, 0x08, 0x30, 0x15, 0x01, 0x04};

// Sums in an unsigned int, then keeps the low byte, so the result is the sum modulo 256; for 0x9E
// and 0x3A it is 0xD8.
uint8_t Sum(const uint8_t* begin, const uint8_t* end) { return static_cast<uint8_t>(std::accumulate(begin, end, 0u)); }
}  // namespace

std::vector<uint8_t> PlainImage(size_t size) {
  std::vector<uint8_t> image(size, 0x5A);
  // The bound keeps writes inside the image: size 0x205 keeps five version bytes, and a size of
  // 0x200 or less keeps none.
  for (size_t i = 0; i < 6 && 0x200 + i < size; ++i) image[0x200 + i] = kVersion[i];
  return image;
}

std::vector<uint8_t> ConfigFile(size_t imageSize) {
  std::vector<uint8_t> file(256, 0x00);
  file[0x84] = 0x9E;  // vendor ID 3A9E, little-endian
  file[0x85] = 0x3A;
  // The checksum covers bytes 4 to 254 and sits in the table's last byte.
  file[255] = Sum(file.data() + 4, file.data() + 255);
  const std::vector<uint8_t> image = PlainImage(imageSize);
  // Only the low 16 bits of the size are stored, low byte first.
  file.push_back(static_cast<uint8_t>(imageSize));
  file.push_back(static_cast<uint8_t>(imageSize >> 8));
  file.insert(file.end(), image.begin(), image.end());
  file.push_back(chipfamily::kEndMarkers[0]);
  file.push_back(Sum(image.data(), image.data() + image.size()));
  return file;
}

std::vector<uint8_t> DumpFile(size_t imageSize) {
  std::vector<uint8_t> file = PlainImage(imageSize);
  std::vector<uint8_t> trailer(57, 0x00);
  for (size_t i = 0; i < 6; ++i) trailer[i] = kVersion[i];
  trailer[7] = 0x9E;
  trailer[8] = 0x3A;
  const char maker[] = "USB hub maker";
  // The text starts at trailer offset 13 without its terminating zero; the bytes after it stay
  // zero.
  for (size_t i = 0; maker[i]; ++i) trailer[13 + i] = static_cast<uint8_t>(maker[i]);
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

}  // namespace fuzzsupport
