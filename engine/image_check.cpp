/*
 * Decides whether a file can be written to a hub, judging its kind by its path. A configuration
 * file must be a table that passes IsGoodConfigTable, followed by exactly one download file that
 * passes IsBootableDownloadFile. A dump is only bounded in length, and anything else goes through
 * PlainImageProblem. Each check returns a reason text, or nullopt when the file passes.
 */
#include "engine/image_check.h"

#include <algorithm>

#include "base/wide_text.h"
#include "engine/chip_family.h"

namespace fwimage {

namespace {
bool IsEndMarkerByte(uint8_t b) {
  return std::ranges::find(chipfamily::kEndMarkers, b) != chipfamily::kEndMarkers.end();
}
}  // namespace

bool IsBootableImageSize(size_t size) { return size >= kMinImageSize && size <= kMaxImageSize; }

bool IsBootableDownloadFile(std::span<const uint8_t> file) {
  if (file.size() < kDownloadOverhead) return false;
  // The length word is little-endian: bytes 0x00, 0x50 give n = 0x5000.
  size_t n = file[0] | (file[1] << 8);
  // The layout is the length word, then n image bytes at 2, the end marker at 2 + n and the
  // checksum at 3 + n; any extra or missing byte fails the size match.
  if (!IsBootableImageSize(n) || file.size() != n + kDownloadOverhead) return false;
  auto image = file.subspan(2, n);
  return IsEndMarkerByte(file[2 + n]) && Checksum(image) == file[3 + n];
}

uint8_t TableChecksum(std::span<const uint8_t, kConfigTableSize> table) {
  // Covers bytes 4 through 254; the first four bytes and the checksum byte itself are left out.
  return Checksum(std::span<const uint8_t>(table).subspan(4, 251));
}

uint16_t TableVendorId(std::span<const uint8_t, kConfigTableSize> table) {
  return static_cast<uint16_t>(table[kTableVidOffset] | (table[kTableVidOffset + 1] << 8));
}

bool IsGoodConfigTable(std::span<const uint8_t, kConfigTableSize> table, std::optional<uint16_t> hubVid) {
  uint16_t vid = TableVendorId(table);
  if (TableChecksum(table) != table[kConfigTableSize - 1] || vid == 0x0000 || vid == 0xFFFF) return false;
  // Without hubVid, any vendor ID is accepted.
  return !hubVid || *hubVid == vid;
}

std::optional<std::wstring> PlainImageProblem(std::span<const uint8_t> image) {
  if (image.size() < kMinImageSize)
    return wtext::WFormat(L"image of %d bytes holds no version bytes", static_cast<int>(image.size()));
  // The length is clamped to INT32_MAX before the int cast, so a huge size still prints as a
  // positive number.
  if (image.size() > kMaxImageSize)
    return wtext::WFormat(L"image of %d bytes is longer than %d",
                          static_cast<int>(std::min<size_t>(image.size(), INT32_MAX)), static_cast<int>(kMaxImageSize));
  return std::nullopt;
}

std::optional<std::wstring> ImageFileProblem(const std::wstring& path, std::span<const uint8_t> bytes) {
  if (IsConfigFilePath(path)) {
    if (bytes.size() < kConfigTableSize || bytes.size() > kMaxConfigFileSize)
      return wtext::WFormat(L"configuration file of %d bytes",
                            static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)));
    // The size check above guarantees the fixed-extent first<> view; no hub vendor ID is required
    // here.
    if (!IsGoodConfigTable(bytes.first<kConfigTableSize>()))
      return std::wstring(L"configuration table without a valid checksum and vendor ID");
    if (!IsBootableDownloadFile(bytes.subspan(kConfigTableSize)))
      return std::wstring(L"download file whose length, end marker or checksum do not agree with its content");
    return std::nullopt;
  }
  if (IsDumpFilePath(path)) {
    // Its image is checked in full when the dump is converted; a dump of
    // the largest image is longer than a plain image may be.
    if (bytes.size() > kMaxImageSize + kDumpTrailerSize)
      return wtext::WFormat(L"dump of %d bytes", static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)));
    return std::nullopt;
  }
  return PlainImageProblem(bytes);
}

}  // namespace fwimage
