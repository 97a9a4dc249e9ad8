// What the tool knows of the TLX508x chip family, in one place: the maker's
// vendor ID, the revision register with the names, end markers and image
// version limits of the revisions, the chip generation the tool updates and
// the firmware versions that need the old reset. A new revision of the chip
// is a change of this file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace chipfamily {

// ---- The maker
inline constexpr uint16_t kMakersVendorId = 0x3A9E;
// The same as the selection criteria hold a vendor ID: four upper-case hexadecimal digits.
inline constexpr const wchar_t* kMakersVendorIdText = L"3A9E";

// ---- Revisions
// The register that names the chip's revision: bits 6..4 its letter, bits
// 5..4 its download file's end marker, bits 3..0 its digit.
inline constexpr uint16_t kRevisionRegister = 0x5820;

// A revision is named "TLX508x" + letter + digit.
inline constexpr const wchar_t* kFamilyName = L"TLX508x";
struct RevisionLetter {
  uint8_t bits;  // bits 6..4 of the revision register
  wchar_t letter;
};
inline constexpr std::array<RevisionLetter, 2> kRevisionLetters{{{0x10, L'B'}, {0x20, L'C'}}};
inline constexpr wchar_t kOtherRevisionLetter = L'A';  // any other bits
inline constexpr uint8_t kLastRevisionDigit = 5;       // digits 1..5 name a revision; 0 and 6..15 none

// The download file's end marker, by bits 5..4 of the revision register.
inline constexpr std::array<uint8_t, 4> kEndMarkers{0xAA, 0x4B, 0x3C, 0x2D};

// The image versions (read as 48-bit numbers) a revision takes; a revision
// without a row takes every image.
enum class Limit {
  kNewestTaken,   // takes images up to and including the version
  kOldestRefused  // takes only images above the version
};
struct ImageVersionLimit {
  const wchar_t* revisionName;  // compared ignoring case
  Limit kind;
  uint64_t version;
};
inline constexpr std::array<ImageVersionLimit, 2> kImageVersionLimits{{
    {L"TLX508xA1", Limit::kNewestTaken, 0x120621000000},
    {L"TLX508xA2", Limit::kOldestRefused, 0x120720000000},
}};

// ---- Running firmware
// The upper four bits of version byte 3 name the chip generation; the tool
// leaves the hubs of generation 0 (the "508" chips) alone.
constexpr bool IsUpdatedGeneration(uint8_t versionByte3) { return (versionByte3 >> 4) != 0; }

// Versions (read as 48-bit numbers) whose hubs need the long reset wait and
// the register reset method.
inline constexpr std::array<uint64_t, 2> kOldFirmwareVersions{0x121030000000, 0x111117000000};
constexpr bool IsOldFirmware(uint64_t version) {
  return std::find(kOldFirmwareVersions.begin(), kOldFirmwareVersions.end(), version) != kOldFirmwareVersions.end();
}

// ---- Consistency of the tables above, checked by the compiler
namespace detail {
constexpr bool IsUpperHexOf(const wchar_t* text, uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4, ++text) {
    unsigned digit = (value >> shift) & 0xF;
    if (*text != static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'A' + digit - 10)) return false;
  }
  return *text == L'\0';
}
}  // namespace detail
static_assert(detail::IsUpperHexOf(kMakersVendorIdText, kMakersVendorId));

}  // namespace chipfamily
