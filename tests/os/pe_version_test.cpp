/*
 * Checks the simulated reader of a Windows executable's file version against executables built by
 * MakePeWithVersion, as PE32+ when the test parameter is true and as PE32 when it is false. A
 * written version must read back. Truncated files, single bytes overwritten at every offset and
 * targeted damage to the headers must give no version, or at least stay inside the buffer. Data
 * that are not an executable give none. Get32, Put32 and SignatureOffset edit and inspect the
 * built bytes.
 */
#include <gtest/gtest.h>

#include "os/sim/pe_version.h"

namespace os::sim {
namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to uint32 first; as a promoted int, a byte of 0x80 or more shifted by
  // 24 would not fit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Offset of the VS_FIXEDFILEINFO signature in a file.
size_t SignatureOffset(const std::vector<uint8_t>& file) {
  for (size_t i = 0; i + 4 <= file.size(); ++i)
    if (Get32(file, i) == 0xFEEF04BD) return i;
  // Zero when the signature is absent.
  return 0;
}

class PeVersion : public ::testing::TestWithParam<bool> {};

TEST_P(PeVersion, WrittenVersionReadsBack) {
  // The second version uses values near the 16-bit limit, so each part must keep its full width.
  for (FileVersionParts v : {FileVersionParts{1, 0, 7, 0}, FileVersionParts{65535, 1, 2, 65534}}) {
    auto file = MakePeWithVersion(v[0], v[1], v[2], v[3], GetParam());
    auto back = ReadPeFileVersion(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
}

// A truncated file yields no version until the whole version block is there;
// a bit pattern anywhere yields either a version or none, never a read
// outside the file (the sanitizer builds check that).
TEST_P(PeVersion, TruncatedAndCorruptedFilesAreSafe) {
  const auto file = MakePeWithVersion(1, 0, 7, 0, GetParam());
  // VS_FIXEDFILEINFO is 52 bytes long, so no prefix that ends before its last byte can hold a
  // complete version.
  const size_t blockEnd = SignatureOffset(file) + 52;
  for (size_t n = 0; n < file.size(); ++n) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + n);
    auto v = ReadPeFileVersion(cut);
    if (n < blockEnd) {
      EXPECT_FALSE(v) << n;
    }
  }
  // Every byte is overwritten with three patterns in turn; the result is ignored, since only a
  // read outside the buffer would count.
  for (size_t i = 0; i < file.size(); ++i) {
    for (uint8_t pattern : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x80}}) {
      auto bad = file;
      bad[i] = pattern;
      (void)ReadPeFileVersion(bad);
    }
  }
}

TEST_P(PeVersion, BrokenStructuresGiveNoVersion) {
  const auto good = MakePeWithVersion(1, 0, 7, 0, GetParam());
  // The offset of the PE header is the 32-bit value at 0x3C of the DOS header.
  const size_t peOffset = Get32(good, 0x3C);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"no MZ", [](auto& b) { b[0] = 'X'; }},
      {"PE header beyond the end", [](auto& b) { Put32(b, 0x3C, 0xFFFFFFF0); }},
      {"no PE signature", [&](auto& b) { b[peOffset] = 'X'; }},
      {"unknown optional header", [&](auto& b) { b[peOffset + 24] = 0x55; }},
      {"no fixed-info signature", [](auto& b) { Put32(b, SignatureOffset(b), 0x12345678); }},
      {"section raw data beyond the end", [&](auto& b) {
         // The section table follows the 4-byte signature and the 20-byte file header, then the
         // optional header whose size is at peOffset+20; table+20 is the first section's raw data
         // pointer.
         size_t table = peOffset + 24 + (b[peOffset + 20] | b[peOffset + 21] << 8);
         Put32(b, table + 20, 0x7FFFFFF0);
       }},
      {"huge section count", [&](auto& b) { b[peOffset + 6] = 0xFF; b[peOffset + 7] = 0xFF; }},
  };
  for (const auto& c : cases) {
    auto bad = good;
    c.damage(bad);
    EXPECT_FALSE(ReadPeFileVersion(bad)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(BothImageKinds, PeVersion, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pe64" : "Pe32"; });

TEST(PeVersionFiles, NonPeDataHasNoVersion) {
  EXPECT_FALSE(ReadPeFileVersion({}));
  const std::string text = "[TLX508xFWUpg]\r\nVID=3A9E\r\n";
  EXPECT_FALSE(ReadPeFileVersion({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  std::vector<uint8_t> mzOnly(64, 0);
  mzOnly[0] = 'M';
  mzOnly[1] = 'Z';
  EXPECT_FALSE(ReadPeFileVersion(mzOnly));
}

}  // namespace
}  // namespace os::sim
