// The firmware image file: where its version bytes lie, the version texts and
// their 48-bit numbers, the configuration-file and dump variants, the
// download file layout, the chip revision names and the compatibility limits
// between an image version and a chip revision (their tables are the chip
// family's, engine/chip_family.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fwimage {

inline constexpr size_t kMaxImageSize = 65272;  // 0xFEF8, not 65536
inline constexpr size_t kVersionOffset = 0x200;
inline constexpr size_t kDumpTrailerSize = 57;
inline constexpr size_t kConfigTableSize = 256;
inline constexpr size_t kDownloadOverhead = 4;  // length word, end marker, checksum
inline constexpr const wchar_t* kTempFolderName = L"TLXFW_Temp";
inline constexpr const wchar_t* kDownloadFileName = L"TempBinData.bin";

using VersionBytes = std::array<uint8_t, 6>;

// V0..V5 at 0x200..0x205; nullopt when the image is too short to hold them.
std::optional<VersionBytes> ReadVersionBytes(std::span<const uint8_t> image);
// A hub's 16-byte version block (Get_Version) begins with the six version bytes.
VersionBytes VersionOfBlock(std::span<const uint8_t, 16> block);
uint8_t MajorType(const VersionBytes& v);  // bits 6..4 of V3, only logged

// The version texts: the six bytes as 12 hexadecimal digits, two a byte.
std::wstring HubVersionText(const VersionBytes& v);     // "23083015010a": lower case, as hubs report it
std::wstring ComparisonVersion(const VersionBytes& v);  // "23083015010A": the same in upper case
std::wstring DisplayVersion(const VersionBytes& v);     // "230830_15_01_0A": upper case, parted as the file name

// High part: the first 4 characters, low part: the last 8, each read as
// hexadecimal (either case) up to its first character that is not a digit.
// "120621000000" gives 0x120621000000; a text that is not a version reads as
// the digits its parts begin with (0 when none).
uint64_t VersionNumber(const std::wstring& text);
bool SameVersion(const std::wstring& a, const std::wstring& b);  // ignoring case
// The firmware-version filter of the hub selection: a hub's version text passes
// when the filter is empty or contains it, letter case not counting.
bool PassesVersionFilter(const std::wstring& filter, const std::wstring& version);

// The image argument as typed, upper-cased, without "CONFIG_", "_", ".BIN", ".ROM".
std::wstring VersionFromFileName(const std::wstring& argument);
bool IsConfigFilePath(const std::wstring& path);  // contains "Config_" or "CONFIG_" (exact case)
bool IsDumpFilePath(const std::wstring& path);    // contains "TLX508XFW.BIN" and is no configuration file

struct DumpTrailer {
  VersionBytes version{};
  uint8_t type = 0;
  uint16_t vid = 0;
  uint16_t pid30 = 0;
  uint16_t pid20 = 0;
  std::string manufacturer;  // up to 44 8-bit characters, zero padding removed
};
// The 57-byte trailer at the end of a dump; nullopt when the file is shorter.
std::optional<DumpTrailer> ParseDumpTrailer(std::span<const uint8_t> dump);

// End marker by bits 5..4 of the chip revision register.
uint8_t EndMarker(uint8_t revisionRegister);
uint8_t Checksum(std::span<const uint8_t> image);  // low 8 bits of the byte sum
// Length word, image, end marker, checksum (N + 4 bytes).
std::vector<uint8_t> BuildDownloadFile(std::span<const uint8_t> image, uint8_t endMarker);

// "TLX508x" + letter + digit, or "0" when the digit names no revision.
std::wstring RevisionName(uint8_t revisionRegister);

struct Compatibility {
  bool allowed = true;
  std::wstring message;  // the hub's result message when refused
};
// Applies the limits of the revision to the image version; a refusal is
// logged at error level by the calling function `caller`.
Compatibility CheckCompatibility(const std::wstring& revisionName, const std::wstring& imageVersion, int hubIndex,
                                 const wchar_t* caller = L"ChildThreadFun");

// "<program folder>\\TLXFW_Temp" and "<program folder>\\TLXFW_Temp\\TempBinData.bin".
std::wstring TempFolderPath(const std::wstring& moduleDir);
std::wstring DownloadFilePath(const std::wstring& moduleDir);

}  // namespace fwimage
