/*
 * Reads and formats firmware versions and builds the download file. Six version bytes come from
 * offset 0x200 of an image or the start of a hub's version block. They become the lower-case hub
 * text, its upper-case comparison form and the underscored display form. VersionNumber and
 * VersionNumberText convert between 12-digit texts and the 48-bit numbers CheckCompatibility
 * compares with the chip family's limits. End markers, revision names and those limits come from
 * the chip family's tables. No function keeps state between calls.
 */
#include "engine/firmware_image.h"

#include <algorithm>
#include <numeric>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/chip_family.h"

namespace fwimage {

namespace {
// Reads hexadecimal digits from the front and stops at the first other character: "12G4" gives
// 0x12, "" and "G" give 0. Callers pass at most 8 characters, so the value fits.
uint64_t HexPrefix(const std::wstring& text) {
  uint64_t value = 0;
  for (wchar_t c : text) {
    int d = (c >= L'0' && c <= L'9') ? c - L'0' : (c >= L'a' && c <= L'f') ? c - L'a' + 10
          : (c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  return value;
}

// The 48-bit number as its 12 digits: the inverse of VersionNumber.
std::wstring VersionNumberText(uint64_t number) {
  // 0x120621000000 gives "1206" and "21000000"; bits above 47 are dropped.
  return wtext::WFormat(L"%04X%08X", static_cast<unsigned>(number >> 32 & 0xFFFF), static_cast<unsigned>(number));
}
}  // namespace

std::optional<VersionBytes> ReadVersionBytes(std::span<const uint8_t> image) {
  // Offset 0x200 plus six bytes: the image must hold at least 518 bytes.
  if (image.size() < kVersionOffset + 6) return std::nullopt;
  VersionBytes v;
  std::copy_n(image.begin() + kVersionOffset, 6, v.begin());
  return v;
}

VersionBytes VersionOfBlock(std::span<const uint8_t, 16> block) {
  VersionBytes v;
  std::copy_n(block.begin(), v.size(), v.begin());
  return v;
}

uint8_t MajorType(const VersionBytes& v) { return static_cast<uint8_t>((v[3] >> 4) & 7); }

std::wstring HubVersionText(const VersionBytes& v) {
  return wtext::WFormat(L"%02x%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::wstring ComparisonVersion(const VersionBytes& v) { return wtext::Upper(HubVersionText(v)); }

std::wstring DisplayVersion(const VersionBytes& v) {
  std::wstring text = ComparisonVersion(v);
  // Inserted from the right so earlier positions stay valid: "23083015010A" becomes
  // "230830_15_01_0A".
  for (size_t at : {10, 8, 6}) text.insert(at, L"_");
  return text;
}

uint64_t VersionNumber(const std::wstring& text) {
  // substr takes the whole text when it is shorter than 4 characters.
  uint64_t high = HexPrefix(text.substr(0, 4)) & 0xFFFF;
  // A text of 8 or fewer characters is read whole for both parts: "1234" gives 0x123400001234.
  uint64_t low = HexPrefix(text.size() > 8 ? text.substr(text.size() - 8) : text) & 0xFFFFFFFF;
  return (high << 32) | low;
}

bool SameVersion(const std::wstring& a, const std::wstring& b) { return wtext::Upper(a) == wtext::Upper(b); }

bool PassesVersionFilter(const std::wstring& filter, const std::wstring& version) {
  // A substring test: a short version such as "A" passes any filter holding that letter.
  return filter.empty() || wtext::Upper(filter).find(wtext::Upper(version)) != std::wstring::npos;
}

std::wstring VersionFromFileName(const std::wstring& argument) {
  std::wstring text = wtext::Upper(argument);
  // "CONFIG_" goes before "_" is stripped: "Config_230830_15_01_0a.bin" becomes "23083015010A".
  for (const wchar_t* part : {L"CONFIG_", L"_", L".BIN", L".ROM"}) text = wtext::ReplaceAll(text, part, L"");
  return text;
}

bool IsConfigFilePath(const std::wstring& path) {
  return path.find(L"Config_") != std::wstring::npos || path.find(L"CONFIG_") != std::wstring::npos;
}

bool IsDumpFilePath(const std::wstring& path) {
  return !IsConfigFilePath(path) && path.find(L"TLX508XFW.BIN") != std::wstring::npos;
}

std::optional<DumpTrailer> ParseDumpTrailer(std::span<const uint8_t> dump) {
  if (dump.size() < kDumpTrailerSize) return std::nullopt;
  // Layout: six version bytes, the type byte, three little-endian words at 7..12, then the
  // manufacturer from byte 13 up to its first zero byte.
  auto t = dump.subspan(dump.size() - kDumpTrailerSize);
  DumpTrailer out;
  std::copy_n(t.begin(), 6, out.version.begin());
  out.type = t[6];
  out.vid = static_cast<uint16_t>(t[7] | (t[8] << 8));
  out.pid30 = static_cast<uint16_t>(t[9] | (t[10] << 8));
  out.pid20 = static_cast<uint16_t>(t[11] | (t[12] << 8));
  for (size_t i = 13; i < kDumpTrailerSize && t[i] != 0; ++i) out.manufacturer.push_back(static_cast<char>(t[i]));
  return out;
}

// Bits 5..4 pick one of four table entries: 0x25 selects kEndMarkers[2].
uint8_t EndMarker(uint8_t revisionRegister) { return chipfamily::kEndMarkers[(revisionRegister >> 4) & 3]; }

uint8_t Checksum(std::span<const uint8_t> image) {
  // Summed as unsigned and cut to 8 bits: bytes 0xFF and 0x02 give 0x01.
  return static_cast<uint8_t>(std::accumulate(image.begin(), image.end(), 0u));
}

std::vector<uint8_t> BuildDownloadFile(std::span<const uint8_t> image, uint8_t endMarker) {
  std::vector<uint8_t> file;
  file.reserve(image.size() + kDownloadOverhead);
  // Little-endian length word; only its low 16 bits are kept, which CreateDownloadFile keeps
  // within range by refusing images above kMaxImageSize.
  file.push_back(static_cast<uint8_t>(image.size()));
  file.push_back(static_cast<uint8_t>(image.size() >> 8));
  file.insert(file.end(), image.begin(), image.end());
  file.push_back(endMarker);
  file.push_back(Checksum(image));
  return file;
}

std::wstring RevisionName(uint8_t r) {
  using namespace chipfamily;
  // The low nibble is the digit; 0, or one beyond kLastRevisionDigit, names no revision.
  unsigned digit = r & 0x0F;
  if (digit == 0 || digit > kLastRevisionDigit) return L"0";
  wchar_t letter = kOtherRevisionLetter;
  // Bits 6..4 choose the letter; the last matching table entry wins, and no match keeps
  // kOtherRevisionLetter.
  for (const RevisionLetter& named : kRevisionLetters)
    if ((r & 0x70) == named.bits) letter = named.letter;
  return std::wstring(kFamilyName) + letter + static_cast<wchar_t>(L'0' + digit);
}

Compatibility CheckCompatibility(const std::wstring& revisionName, const std::wstring& imageVersion, int hubIndex,
                                 const wchar_t* caller) {
  using chipfamily::Limit;
  uint64_t version = VersionNumber(imageVersion);
  // Only limits whose revision name matches, case ignored, apply. kNewestTaken refuses versions
  // strictly above it, kOldestRefused refuses versions equal or below it. With no refusal, an
  // allowed result with an empty message is answered.
  for (const chipfamily::ImageVersionLimit& limit : chipfamily::kImageVersionLimits) {
    if (wtext::Upper(revisionName) != wtext::Upper(limit.revisionName)) continue;
    const std::wstring limitText = VersionNumberText(limit.version);
    if (limit.kind == Limit::kNewestTaken && version > limit.version) {
      LOG_ERR_IN(caller, L" Firmware too new to update to 0x%s!!![%d]", limitText, hubIndex);
      return {false, wtext::WFormat(L" Firmware too new to update to current controller!![%d]", hubIndex)};
    }
    if (limit.kind == Limit::kOldestRefused && version <= limit.version) {
      LOG_ERR_IN(caller, L" Firmware too old to update to 0x%s!!![%d]", limitText, hubIndex);
      return {false, wtext::WFormat(L" Firmware too old to update to current controller!!![%d]", hubIndex)};
    }
  }
  return {};
}

std::wstring TempFolderPath(const std::wstring& moduleDir) { return moduleDir + L"\\" + kTempFolderName; }

std::wstring DownloadFilePath(const std::wstring& moduleDir) {
  return TempFolderPath(moduleDir) + L"\\" + kDownloadFileName;
}

}  // namespace fwimage
