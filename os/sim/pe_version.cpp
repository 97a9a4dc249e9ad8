/*
 * Reads the file version from a PE image's version resource, and builds minimal PE images that
 * carry one. ReadPeFileVersion does all its reading through Reader's bounds-checked little-endian
 * reads. ReadLayout finds the section table and the resource directory's RVA, and RvaToOffset maps
 * RVAs to file offsets. DirectoryEntry then walks the three resource levels, and ReadFixedInfo
 * decodes the version from VS_FIXEDFILEINFO. MakePeWithVersion writes a one-section image laid out
 * the way this reader expects, with VersionBlock as its resource data. Every malformed or
 * truncated input yields nullopt rather than an exception.
 */
#include "os/sim/pe_version.h"

#include <algorithm>
#include <cstring>

namespace os::sim {

namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kRtVersion = 16;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe64Magic = 0x20B;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
// On an entry's name word this high bit marks a named entry. On its target word it marks a
// sub-directory rather than a data entry.
constexpr uint32_t kSubdirectoryFlag = 0x80000000;

// Bounds-checked little-endian reads from the file.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  // Written as size <= size() - offset so offset + size can never overflow. For example, with 100
  // bytes Has(98, 2) is true and Has(99, 2) is false.
  bool Has(uint64_t offset, uint64_t size) const { return offset <= data_.size() && size <= data_.size() - offset; }
  std::optional<uint16_t> U16(uint64_t offset) const {
    if (!Has(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  std::optional<uint32_t> U32(uint64_t offset) const {
    if (!Has(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
           static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
  }

 private:
  std::span<const uint8_t> data_;
};

struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// Where the headers say the sections and the resource directory are.
struct PeLayout {
  std::vector<Section> sections;
  uint32_t resourceRva = 0;
};

std::optional<PeLayout> ReadLayout(const Reader& r) {
  if (r.U16(0) != uint16_t{0x5A4D}) return std::nullopt;  // "MZ"
  auto peOffset = r.U32(0x3C);
  if (!peOffset || r.U32(*peOffset) != uint32_t{0x00004550}) return std::nullopt;  // "PE\0\0"
  // The COFF header follows the 4-byte signature. Its section count is at +2, the optional
  // header's size at +16, and the optional header itself starts at +20.
  uint64_t coff = uint64_t{*peOffset} + 4;
  auto sectionCount = r.U16(coff + 2);
  auto optionalSize = r.U16(coff + 16);
  if (!sectionCount || !optionalSize) return std::nullopt;
  uint64_t optional = coff + 20;
  auto magic = r.U16(optional);
  if (!magic) return std::nullopt;
  uint64_t countField = 0, directories = 0;
  // PE32+ widens ImageBase and the stack and heap fields. That moves NumberOfRvaAndSizes from 92
  // to 108 and the data directories from 96 to 112.
  if (*magic == kPe32Magic) {
    countField = 92;
    directories = 96;
  } else if (*magic == kPe64Magic) {
    countField = 108;
    directories = 112;
  } else {
    return std::nullopt;
  }
  auto directoryCount = r.U32(optional + countField);
  // The resource directory is data directory index 2. So at least three directories must be
  // counted, and the first three must fit inside the declared optional header.
  if (!directoryCount || *directoryCount < 3 || directories + 3 * 8 > *optionalSize) return std::nullopt;
  auto resourceRva = r.U32(optional + directories + 2 * 8);
  if (!resourceRva || *resourceRva == 0) return std::nullopt;

  PeLayout layout;
  layout.resourceRva = *resourceRva;
  // The section table starts where the declared optional-header size ends, not at a fixed offset.
  uint64_t table = optional + *optionalSize;
  for (uint32_t i = 0; i < *sectionCount; ++i) {
    uint64_t h = table + uint64_t{i} * kSectionHeaderSize;
    auto vsize = r.U32(h + 8), va = r.U32(h + 12), rawSize = r.U32(h + 16), rawOffset = r.U32(h + 20);
    if (!vsize || !va || !rawSize || !rawOffset) return std::nullopt;
    layout.sections.push_back({*va, *vsize, *rawSize, *rawOffset});
  }
  return layout;
}

// File offset of an RVA and the bytes available from there in its section.
std::optional<uint64_t> RvaToOffset(const PeLayout& layout, uint32_t rva, uint64_t size) {
  for (const auto& s : layout.sections) {
    // The larger of virtual and raw size decides whether the RVA falls in this section, but only
    // raw bytes exist in the file. Example: a section at RVA 0x1000 with raw size 0x200 maps RVA
    // 0x1100 of size 0x10 to rawOffset + 0x100. The same RVA with size 0x200 gives nullopt.
    uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva < s.virtualAddress || rva - uint64_t{s.virtualAddress} >= extent) continue;
    uint64_t delta = rva - uint64_t{s.virtualAddress};
    if (delta + size > s.rawSize) return std::nullopt;  // not backed by file data
    return uint64_t{s.rawOffset} + delta;
  }
  return std::nullopt;
}

// The first entry of a resource directory, or the one with `id` when given.
std::optional<uint32_t> DirectoryEntry(const Reader& r, uint64_t directory, std::optional<uint32_t> id) {
  // The counts of named and id entries sit at +12 and +14. The 8-byte entries follow the 16-byte
  // header, named ones first.
  auto named = r.U16(directory + 12);
  auto ids = r.U16(directory + 14);
  if (!named || !ids) return std::nullopt;
  uint32_t total = uint32_t{*named} + *ids;
  for (uint32_t i = 0; i < total; ++i) {
    uint64_t entry = directory + kDirectoryHeaderSize + uint64_t{i} * kDirectoryEntrySize;
    auto name = r.U32(entry);
    auto target = r.U32(entry + 4);
    if (!name || !target) return std::nullopt;
    bool isNamed = (*name & kSubdirectoryFlag) != 0;
    // Without an id the first entry is returned whatever its kind. Only with an id are named
    // entries skipped and ids compared.
    if (!id || (!isNamed && *name == *id)) return *target;
  }
  return std::nullopt;
}

std::optional<FileVersionParts> ReadFixedInfo(const Reader& r, uint64_t block, uint32_t size) {
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr uint64_t kKeyOffset = 6;
  constexpr uint64_t kKeyBytes = sizeof(kKey);  // with its terminator
  auto length = r.U16(block);
  auto valueLength = r.U16(block + 2);
  // The value must be at least the 52 bytes of VS_FIXEDFILEINFO. The block's own length must not
  // exceed the resource data's size.
  if (!length || !valueLength || *length > size || *valueLength < 52) return std::nullopt;
  for (uint64_t i = 0; i < kKeyBytes / 2; ++i)
    if (r.U16(block + kKeyOffset + 2 * i) != uint16_t{kKey[i]}) return std::nullopt;
  // The key starts at 6 and spans 16 UTF-16 units (32 bytes with its terminator), so it ends at
  // 38; rounding up to a 4-byte boundary gives 40.
  uint64_t fixed = (kKeyOffset + kKeyBytes + 3) & ~uint64_t{3};
  if (fixed + 52 > *length) return std::nullopt;
  if (r.U32(block + fixed) != kFixedInfoSignature) return std::nullopt;
  // FileVersionMS is at +8 and FileVersionLS at +12. For example, 0x00010002 and 0x00030004 give
  // 1.2.3.4.
  auto ms = r.U32(block + fixed + 8);
  auto ls = r.U32(block + fixed + 12);
  if (!ms || !ls) return std::nullopt;
  return FileVersionParts{static_cast<uint16_t>(*ms >> 16), static_cast<uint16_t>(*ms & 0xFFFF),
                          static_cast<uint16_t>(*ls >> 16), static_cast<uint16_t>(*ls & 0xFFFF)};
}

// ---------------------------------------------------------------- writer
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// VS_VERSIONINFO with only its fixed part: 6-byte header, the key with its
// terminator, padding to 4 bytes, then VS_FIXEDFILEINFO.
std::vector<uint8_t> VersionBlock(uint32_t ms, uint32_t ls) {
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr size_t kFixed = 40;
  // 40 bytes before the fixed part plus 52 for it make 92. The length field records that total.
  std::vector<uint8_t> b(kFixed + 52, 0);
  Put16(b, 0, static_cast<uint16_t>(b.size()));
  Put16(b, 2, 52);
  Put16(b, 4, 0);  // binary value
  for (size_t i = 0; i < sizeof(kKey) / 2; ++i) Put16(b, 6 + 2 * i, static_cast<uint16_t>(kKey[i]));
  Put32(b, kFixed + 0, kFixedInfoSignature);
  Put32(b, kFixed + 4, 0x00010000);  // structure version 1.0
  Put32(b, kFixed + 8, ms);
  Put32(b, kFixed + 12, ls);
  Put32(b, kFixed + 16, ms);  // product version
  Put32(b, kFixed + 20, ls);
  Put32(b, kFixed + 24, 0x3F);       // flags mask
  Put32(b, kFixed + 32, 0x00040004);  // VOS_NT_WINDOWS32
  Put32(b, kFixed + 36, 1);           // VFT_APP
  return b;
}

}  // namespace

std::optional<FileVersionParts> ReadPeFileVersion(std::span<const uint8_t> file) {
  Reader r(file);
  auto layout = ReadLayout(r);
  if (!layout) return std::nullopt;
  auto base = RvaToOffset(*layout, layout->resourceRva, kDirectoryHeaderSize);
  if (!base) return std::nullopt;
  // Three levels: type, name, language. Each entry but the last points at a
  // sub-directory (flag set), the last at a data entry.
  uint64_t directory = *base;
  // Only the type level is matched, against RT_VERSION (16). The name and language levels take
  // their first entry.
  std::optional<uint32_t> wanted = kRtVersion;
  for (int level = 0; level < 2; ++level) {
    auto target = DirectoryEntry(r, directory, wanted);
    if (!target || !(*target & kSubdirectoryFlag)) return std::nullopt;
    // Sub-directory targets are offsets from the start of the resource directory, with the flag
    // masked off.
    directory = *base + (*target & ~kSubdirectoryFlag);
    wanted.reset();
  }
  auto leaf = DirectoryEntry(r, directory, std::nullopt);
  if (!leaf || (*leaf & kSubdirectoryFlag)) return std::nullopt;
  // The leaf points at a data entry whose first field is a true RVA, not an offset in the resource
  // tree, so it is mapped through the sections again.
  uint64_t dataEntry = *base + *leaf;
  auto dataRva = r.U32(dataEntry);
  auto dataSize = r.U32(dataEntry + 4);
  if (!dataRva || !dataSize) return std::nullopt;
  auto block = RvaToOffset(*layout, *dataRva, *dataSize);
  // RvaToOffset only checks the section's raw size. Has confirms those bytes actually exist in
  // this file.
  if (!block || !r.Has(*block, *dataSize)) return std::nullopt;
  return ReadFixedInfo(r, *block, *dataSize);
}

// Produces 0x200 bytes of headers followed by one .rsrc section at RVA 0x1000, stored at file
// offset 0x200. This is the layout ReadLayout and RvaToOffset walk.
std::vector<uint8_t> MakePeWithVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision,
                                       bool pe64) {
  constexpr size_t kPeOffset = 0x40;
  constexpr size_t kHeadersSize = 0x200;
  constexpr uint32_t kSectionRva = 0x1000;
  // The optional header is 224 bytes for PE32 and 240 for PE32+. It starts after the 4-byte
  // signature and 20-byte COFF header at 0x40.
  const size_t optionalSize = pe64 ? 240 : 224;
  const size_t optional = kPeOffset + 24;
  const size_t sectionTable = optional + optionalSize;

  // The resource tree: type 16 -> name 1 -> language 0x409 -> data.
  auto version = VersionBlock(uint32_t{major} << 16 | minor, uint32_t{build} << 16 | revision);
  // 88 bytes hold three 24-byte directories (a 16-byte header plus one entry) at 0, 24 and 48, and
  // a 16-byte data entry at 72. The version block is appended at 88.
  std::vector<uint8_t> rsrc(88, 0);
  auto directory = [&rsrc](size_t at, uint32_t id, uint32_t target) {
    Put16(rsrc, at + 14, 1);  // one id entry
    Put32(rsrc, at + 16, id);
    Put32(rsrc, at + 20, target);
  };
  directory(0, kRtVersion, kSubdirectoryFlag | 24);
  directory(24, 1, kSubdirectoryFlag | 48);
  directory(48, 0x409, 72);
  // The data entry takes an RVA, so it is the section's RVA plus the block's offset of 88 in the
  // section.
  Put32(rsrc, 72, kSectionRva + 88);
  Put32(rsrc, 76, static_cast<uint32_t>(version.size()));
  rsrc.insert(rsrc.end(), version.begin(), version.end());
  // Rounded up to the 0x200 file alignment. For example, 88 + 92 = 180 bytes become 512.
  const uint32_t rawSize = static_cast<uint32_t>((rsrc.size() + 0x1FF) & ~size_t{0x1FF});

  std::vector<uint8_t> b(kHeadersSize + rawSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPeOffset);
  std::memcpy(&b[kPeOffset], "PE\0\0", 4);
  Put16(b, kPeOffset + 4, pe64 ? 0x8664 : 0x014C);     // machine
  Put16(b, kPeOffset + 6, 1);                           // one section
  Put16(b, kPeOffset + 20, static_cast<uint16_t>(optionalSize));
  Put16(b, kPeOffset + 22, pe64 ? 0x0022 : 0x0102);    // executable image
  Put16(b, optional, pe64 ? kPe64Magic : kPe32Magic);
  Put32(b, optional + 8, rawSize);  // initialised data
  if (pe64) {
    Put64(b, optional + 24, 0x140000000ULL);
  } else {
    Put32(b, optional + 28, 0x400000);
  }
  Put32(b, optional + 32, 0x1000);  // section alignment
  Put32(b, optional + 36, 0x200);   // file alignment
  Put16(b, optional + 40, 6);       // operating system 6.0
  Put16(b, optional + 48, 6);       // subsystem 6.0
  // One page for the headers and one for the section.
  Put32(b, optional + 56, kSectionRva + 0x1000);  // image size
  Put32(b, optional + 60, kHeadersSize);
  Put16(b, optional + 68, 2);  // Windows GUI subsystem
  const size_t countField = pe64 ? 108 : 92;
  Put32(b, optional + countField, 16);
  // The data directories start 4 bytes after the count field. The resource directory is entry 2,
  // 16 bytes further on.
  const size_t resourceDirectory = optional + countField + 4 + 2 * 8;
  Put32(b, resourceDirectory, kSectionRva);
  Put32(b, resourceDirectory + 4, static_cast<uint32_t>(rsrc.size()));

  std::memcpy(&b[sectionTable], ".rsrc\0\0\0", 8);
  // The virtual size is the exact resource size and the raw size the padded one, so RvaToOffset
  // sees all the data as file-backed.
  Put32(b, sectionTable + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(b, sectionTable + 12, kSectionRva);
  Put32(b, sectionTable + 16, rawSize);
  Put32(b, sectionTable + 20, kHeadersSize);
  Put32(b, sectionTable + 36, 0x40000040);  // initialised data, readable
  std::memcpy(&b[kHeadersSize], rsrc.data(), rsrc.size());
  return b;
}

}  // namespace os::sim
