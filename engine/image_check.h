// What the chip needs to boot, checked before anything is written: a plain
// image, a configuration file (table + download file, as "/E" exports it) or
// a dump (plain image + 57-byte trailer), and a configuration table on its
// own. A file the chip could not boot from is refused before any hub is
// opened, so that a bad file never replaces a working firmware.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/firmware_image.h"

namespace fwimage {

// The version bytes lie at 0x200..0x205: a shorter image has no version and
// the chip does not boot it.
inline constexpr size_t kMinImageSize = kVersionOffset + 6;
inline constexpr size_t kMaxDownloadFileSize = kMaxImageSize + kDownloadOverhead;
// A configuration file holds the table and at most the largest download file.
inline constexpr size_t kMaxConfigFileSize = kConfigTableSize + kMaxDownloadFileSize;
inline constexpr size_t kTableVidOffset = 0x84;

bool IsBootableImageSize(size_t size);
// Length word N (a bootable image size), total size N + 4, one of the four
// end markers, and the checksum of the N image bytes.
bool IsBootableDownloadFile(std::span<const uint8_t> file);

// Configuration table: the checksum byte 0xFF is the low 8 bits of the sum of
// bytes 4..254.
uint8_t TableChecksum(std::span<const uint8_t, kConfigTableSize> table);
uint16_t TableVendorId(std::span<const uint8_t, kConfigTableSize> table);
// A valid checksum and a vendor ID (neither 0x0000 nor an erased 0xFFFF); with
// `hubVid` the vendor ID must be that one. An erased (all 0xFF) table fails.
bool IsGoodConfigTable(std::span<const uint8_t, kConfigTableSize> table,
                       std::optional<uint16_t> hubVid = std::nullopt);

// Why the image file at `path` (its kind told by its name) cannot be written
// into a hub; nullopt when it can. A dump is only measured here: its image
// is checked when it is converted (PlainImageProblem).
std::optional<std::wstring> ImageFileProblem(const std::wstring& path, std::span<const uint8_t> bytes);
// The same for the plain image inside a dump (all but the trailer).
std::optional<std::wstring> PlainImageProblem(std::span<const uint8_t> image);

}  // namespace fwimage
