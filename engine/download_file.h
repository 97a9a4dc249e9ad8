// Making the download file "TempBinData.bin" (in "TLXFW_Temp" under the
// program folder) from the three kinds of image file, once per run before
// the first hub is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/firmware_image.h"

namespace fwimage {

// The configuration-file variant: its first 256 bytes go into the
// configuration buffer (filled with 0xFF first), the rest is the download file.
bool ConfigFileToDownloadFile(const std::wstring& path, std::span<uint8_t, kConfigTableSize> configBuffer,
                              const std::wstring& moduleDir);

// A plain image: length, image, end marker, checksum. `readRevision` answers
// register 0x5820 of the hub at list index 0, nullopt when it cannot be read.
bool CreateDownloadFile(const std::wstring& imagePath, const std::wstring& moduleDir,
                        const std::function<std::optional<uint8_t>()>& readRevision);

// The dump variant: writes its image (all but the 57-byte trailer) to
// "./<version>.bin" in the current folder. The dump itself stays.
struct DumpConversion {
  bool ok = false;         // false: the dump could not be buffered, or holds no bootable image
  bool invalid = false;    // its image is not one the chip boots
  std::wstring version;    // "%02x" x 6 of the trailer's version bytes
  std::wstring imagePath;  // the converted plain image
};
DumpConversion ConvertDump(const std::wstring& dumpPath);

}  // namespace fwimage
