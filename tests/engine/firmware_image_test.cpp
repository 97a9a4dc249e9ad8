// The firmware image: versions, variants, download file, revisions and limits.
#include "engine/firmware_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/download_file.h"
#include "tests/support/tlx_pc.h"

namespace {

using namespace fwimage;

// Reads the shipped binary from the source tree. If the file cannot be opened the vector is empty,
// and the size assertions of its users fail.
std::vector<uint8_t> CarriedImage() {
  std::ifstream in(std::string(TLX_SOURCE_DIR) + "/resources/230830_15_01_04.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FirmwareVersion, CarriedImageCarriesItsVersion) {
  auto image = CarriedImage();
  // The download file adds two length bytes before the image and a marker and a checksum after it:
  // 65276 - 4 = 65272 = 0xFEF8 image bytes. The refusal test logs kMaxImageSize + 1 as fef9.
  ASSERT_EQ(image.size(), kMaxImageSize);
  auto v = ReadVersionBytes(image);
  ASSERT_TRUE(v);
  EXPECT_EQ(DisplayVersion(*v), L"230830_15_01_04");
  EXPECT_EQ(ComparisonVersion(*v), L"230830150104");
  EXPECT_EQ(MajorType(*v), 1);
  // 0x205 zero bytes are too few for ReadVersionBytes to find a version, so it returns an empty
  // result.
  EXPECT_FALSE(ReadVersionBytes(std::vector<uint8_t>(0x205)));
  EXPECT_EQ(HubVersionText({0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}), L"abcdef010203");
}

// Every byte gives two digits, its leading zero kept; the three texts differ
// only in letter case and the file name's underscores.
TEST(FirmwareVersion, TextsOfTheSixBytes) {
  struct Case {
    VersionBytes v;
    const wchar_t* hub;
    const wchar_t* comparison;
    const wchar_t* display;
  } cases[] = {
      {{0x23, 0x08, 0x30, 0x15, 0x01, 0x04}, L"230830150104", L"230830150104", L"230830_15_01_04"},
      {{0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}, L"abcdef010203", L"ABCDEF010203", L"ABCDEF_01_02_03"},
      {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, L"0a0b0c0d0e0f", L"0A0B0C0D0E0F", L"0A0B0C_0D_0E_0F"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, L"000000000000", L"000000000000", L"000000_00_00_00"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, L"ffffffffffff", L"FFFFFFFFFFFF", L"FFFFFF_FF_FF_FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HubVersionText(c.v), c.hub);
    EXPECT_EQ(ComparisonVersion(c.v), c.comparison);
    EXPECT_EQ(DisplayVersion(c.v), c.display);
  }
}

// VersionOfBlock takes the block's first six bytes, and the 0xEE fill after them stays out of the
// version.
TEST(FirmwareVersion, HubBlockBeginsWithTheVersion) {
  const VersionBytes version{0x23, 0x08, 0x30, 0x15, 0x01, 0x0A};
  std::array<uint8_t, 16> block;
  block.fill(0xEE);  // the rest of the block is not the version
  std::copy(version.begin(), version.end(), block.begin());
  EXPECT_EQ(VersionOfBlock(block), version);
  EXPECT_EQ(HubVersionText(VersionOfBlock(block)), L"23083015010a");
}

// The test is a substring search that ignores letter case, and an empty filter passes every
// version. The ';' in a list is never parsed, which is why the x…x filter also passes.
TEST(FirmwareVersion, FilterPassesTheVersionsItContains) {
  struct Case {
    const wchar_t* filter;
    const wchar_t* version;
    bool passes;
  } cases[] = {
      {L"", L"230830150104", true},  // no filter
      {L"230830150104", L"230830150104", true},
      {L"230211170000;23083015010a", L"23083015010A", true},  // a list; case does not count
      {L"230211170000;23083015010A", L"23083015010a", true},
      {L"230211170000", L"230830150104", false},
      {L"2308301501", L"230830150104", false},  // a longer version is not in a shorter filter
      {L"x230830150104x", L"230830150104", true},  // contained, not compared whole
  };
  for (const auto& c : cases)
    EXPECT_EQ(PassesVersionFilter(c.filter, c.version), c.passes) << c.filter << " " << c.version;
}

// The text is read as hexadecimal in either letter case, so twelve digits fill 48 bits. Non-hex
// text such as "MYFW", and empty text, give 0.
TEST(FirmwareVersion, NumbersAreFortyEightBits) {
  struct Case {
    const wchar_t* text;
    uint64_t number;
  } cases[] = {
      {L"120621000000", 0x120621000000}, {L"12072000000a", 0x12072000000A}, {L"12072000000A", 0x12072000000A},
      {L"ffffffffffff", 0xFFFFFFFFFFFF}, {L"MYFW", 0},                        {L"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionNumber(c.text), c.number) << c.text;
  // SameVersion ignores letter case.
  EXPECT_TRUE(SameVersion(L"23083015010a", L"23083015010A"));
}

// In each of these spellings the extension, a Config_ or CONFIG_ prefix and the underscores are
// dropped, leaving the twelve digits.
TEST(FirmwareVersion, FromTheFileNameAsTyped) {
  EXPECT_EQ(VersionFromFileName(L"230830_15_01_04.bin"), L"230830150104");
  EXPECT_EQ(VersionFromFileName(L"Config_230830_15_01_04.bin"), L"230830150104");
  EXPECT_EQ(VersionFromFileName(L"CONFIG_230830_15_01_04.ROM"), L"230830150104");
}

// A configuration file's name must begin with "Config_" or "CONFIG_", and in a path only the file
// name counts. A dump file must be named TLX508XFW.BIN in upper case, with no prefix.
TEST(FirmwareVariants, OnlyTheTwoSpellingsNameAConfigurationFile) {
  EXPECT_TRUE(IsConfigFilePath(L"Config_x.bin"));
  EXPECT_TRUE(IsConfigFilePath(L"C:\\fw\\CONFIG_x.bin"));
  EXPECT_FALSE(IsConfigFilePath(L"config_x.bin"));
  EXPECT_TRUE(IsDumpFilePath(L"C:\\TLXFW_TEMP\\TLX508XFW.BIN"));
  EXPECT_FALSE(IsDumpFilePath(L"Config_TLX508XFW.BIN"));
  EXPECT_FALSE(IsDumpFilePath(L"tlx508xfw.bin"));
}

// The trailer is the dump's last 57 bytes: six version bytes, the type, three little-endian words
// (0x9E, 0x3A gives vid 0x3A9E), and from byte 13 the zero-ended manufacturer text. A 56-byte file
// is too short to hold it.
TEST(FirmwareVariants, DumpTrailer) {
  std::vector<uint8_t> dump(100, 0x11);
  const uint8_t trailer[13] = {0x23, 0x08, 0x30, 0x15, 0x01, 0x04, 1, 0x9E, 0x3A, 0x70, 0x05, 0x71, 0x05};
  std::vector<uint8_t> tail(trailer, trailer + 13);
  for (char c : std::string("Korvane")) tail.push_back(static_cast<uint8_t>(c));
  tail.resize(57, 0);
  dump.insert(dump.end(), tail.begin(), tail.end());
  auto t = ParseDumpTrailer(dump);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->version[0], 0x23);
  EXPECT_EQ(t->type, 1);
  EXPECT_EQ(t->vid, 0x3A9E);
  EXPECT_EQ(t->pid30, 0x0570);
  EXPECT_EQ(t->pid20, 0x0571);
  EXPECT_EQ(t->manufacturer, "Korvane");
  EXPECT_FALSE(ParseDumpTrailer(std::vector<uint8_t>(56)));
}

TEST(DownloadFileLayout, EndMarkerFollowsTheRevisionBits) {
  struct Case {
    uint8_t revision, marker;
  } cases[] = {{0x00, 0xAA}, {0x35, 0x2D}, {0x1F, 0x4B}, {0x21, 0x3C}, {0xCF, 0xAA}};
  for (const auto& c : cases) EXPECT_EQ(EndMarker(c.revision), c.marker) << int(c.revision);
}

// The length bytes F8 FE are little-endian 0xFEF8 = 65272, the image size. The image follows, then
// the end marker at 65274 and the checksum at 65275. An empty image gives length 0, the marker and
// a zero checksum.
TEST(DownloadFileLayout, LengthImageMarkerChecksum) {
  auto image = CarriedImage();
  auto file = BuildDownloadFile(image, 0x4B);
  ASSERT_EQ(file.size(), 65276u);
  EXPECT_EQ(file[0], 0xF8);
  EXPECT_EQ(file[1], 0xFE);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 2));
  EXPECT_EQ(file[65274], 0x4B);
  EXPECT_EQ(file[65275], Checksum(image));
  EXPECT_EQ(BuildDownloadFile({}, 0xAA), (std::vector<uint8_t>{0, 0, 0xAA, 0}));
}

TEST(ChipRevision, Names) {
  struct Case {
    uint8_t r;
    const wchar_t* name;
  } cases[] = {{0x01, L"TLX508xA1"}, {0x02, L"TLX508xA2"}, {0x11, L"TLX508xB1"}, {0x25, L"TLX508xC5"},
               {0x45, L"TLX508xA5"}, {0x10, L"0"},         {0x16, L"0"},         {0x3F, L"0"}};
  for (const auto& c : cases) EXPECT_EQ(RevisionName(c.r), c.name) << int(c.r);
}

// A1 takes versions up to 120621000000 inclusive, and A2 needs versions strictly above
// 120720000000, in either hex case. The revision name is matched ignoring case. "0" and B1 have no
// limit. The last argument, 3, is copied into each message as [3].
TEST(ChipRevision, LimitsAtAndBesideTheirBounds) {
  struct Case {
    const wchar_t* revision;
    const wchar_t* version;
    bool allowed;
    const wchar_t* message;
  } cases[] = {
      {L"TLX508xA1", L"120621000000", true, L""},
      {L"TLX508xA1", L"120621000001", false, L" Firmware too new to update to current controller!![3]"},
      {L"tlx508xa1", L"230830150104", false, L" Firmware too new to update to current controller!![3]"},
      {L"TLX508xA2", L"120720000000", false, L" Firmware too old to update to current controller!!![3]"},
      {L"TLX508xA2", L"120720000001", true, L""},
      {L"TLX508xA2", L"12072000000a", true, L""},
      {L"TLX508xA2", L"12072000000A", true, L""},
      {L"0", L"000000000000", true, L""},
      {L"TLX508xB1", L"999999999999", true, L""},
  };
  // The simulated PC is built here so its log can be read. Each refusal logs its bound in hex
  // under the ChildThreadFun tag.
  testsupport::TlxPc pc;
  for (const auto& c : cases) {
    auto result = CheckCompatibility(c.revision, c.version, 3);
    EXPECT_EQ(result.allowed, c.allowed) << c.revision << " " << c.version;
    EXPECT_EQ(result.message, c.message);
  }
  EXPECT_TRUE(pc.Logged(L"ERR::ChildThreadFun:"));
  EXPECT_TRUE(pc.Logged(L" Firmware too new to update to 0x120621000000!!![3]"));
  EXPECT_TRUE(pc.Logged(L" Firmware too old to update to 0x120720000000!!![3]"));
}

class DownloadFileMaking : public ::testing::Test {
 protected:
  // A file that cannot be read comes back as DE AD. A read failure never matches expected content,
  // while an existing empty file still reads as empty.
  std::vector<uint8_t> Read(const std::wstring& path) {
    uint32_t error = 0;
    return os::Env().ReadFile(path, &error).value_or(std::vector<uint8_t>{0xDE, 0xAD});
  }
  void Put(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(os::Env().WriteFile(path, bytes, false), 0u);
  }
  testsupport::TlxPc pc;
  const std::wstring dir = L"C:\\TLXTool";
  const std::wstring target = L"C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin";
};

// The download file goes to TLXFW_Temp\TempBinData.bin under dir. Removing any old copy comes
// first, and its absence is logged with error 2. Revision 0x35 gives end marker 0x2D.
TEST_F(DownloadFileMaking, FromThePlainImage) {
  Put(L"C:\\TLXTool\\230830_15_01_04.bin", CarriedImage());
  ASSERT_TRUE(CreateDownloadFile(L"C:\\TLXTool\\230830_15_01_04.bin", dir, [] { return uint8_t{0x35}; }));
  auto file = Read(target);
  ASSERT_EQ(file.size(), 65276u);
  EXPECT_EQ(file[65274], 0x2D);
  EXPECT_TRUE(pc.Logged(L"No strTempBinDataFilePath[C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin] to Delete  , ErrorCode = 2"));
  // The revision cannot be read: marker 0xAA, and the failure is logged.
  ASSERT_TRUE(CreateDownloadFile(L"C:\\TLXTool\\230830_15_01_04.bin", dir, [] { return std::optional<uint8_t>(); }));
  EXPECT_EQ(Read(target)[65274], 0xAA);
  EXPECT_TRUE(pc.Logged(L"TLX508xAccessRegister Failed,pChildThreadInfo->ucTargetNumber[0]"));
}

// The source is the download file's own path, so it is read as the image before being replaced.
// The result is the 0x206-byte image wrapped once, with marker 0xAA for revision 0x00.
TEST_F(DownloadFileMaking, FromAnImageKeptAtTheDownloadFilesOwnPath) {
  // "/U TLXFW_TEMP\TEMPBINDATA.BIN": the old download file is the image.
  std::vector<uint8_t> image(0x206, 0x11);
  ASSERT_EQ(os::Env().CreateDirectory(dir + L"\\TLXFW_Temp"), 0u);
  Put(target, image);
  ASSERT_TRUE(CreateDownloadFile(target, dir, [] { return uint8_t{0x00}; }));
  EXPECT_EQ(Read(target), BuildDownloadFile(image, 0xAA));
}

TEST_F(DownloadFileMaking, RefusesImagesItCannotCarry) {
  // One byte over kMaxImageSize is refused and its size logged. The target file was already
  // created and stays empty.
  Put(L"C:\\TLXTool\\big.bin", std::vector<uint8_t>(kMaxImageSize + 1, 0));
  EXPECT_FALSE(CreateDownloadFile(L"C:\\TLXTool\\big.bin", dir, [] { return uint8_t{0}; }));
  EXPECT_TRUE(pc.Logged(L"malloc.  uiFWBinDataFileSize: [fef9]"));
  EXPECT_TRUE(Read(target).empty());  // the empty file stays
  // A missing source fails, and error 2 is logged with its path.
  EXPECT_FALSE(CreateDownloadFile(L"C:\\TLXTool\\missing.bin", dir, [] { return uint8_t{0}; }));
  EXPECT_TRUE(pc.Logged(L"vCreateTempBinDataFile: m_strFWBinFilePath : C:\\TLXTool\\missing.bin , dwErrorCode 2"));
}

// The first 256 bytes go into the caller's buffer, and the rest (10 bytes here) becomes the
// download file. Exactly 256 bytes leave an empty download file.
TEST_F(DownloadFileMaking, FromTheConfigurationFileVariant) {
  std::array<uint8_t, 256> buffer{};
  std::vector<uint8_t> config(256 + 10);
  for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(i);
  Put(L"C:\\TLXTool\\Config_x.bin", config);
  ASSERT_TRUE(ConfigFileToDownloadFile(L"C:\\TLXTool\\Config_x.bin", buffer, dir));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), config.begin()));
  EXPECT_EQ(Read(target), std::vector<uint8_t>(config.begin() + 256, config.end()));

  Put(L"C:\\TLXTool\\Config_256.bin", std::vector<uint8_t>(256, 0x01));
  ASSERT_TRUE(ConfigFileToDownloadFile(L"C:\\TLXTool\\Config_256.bin", buffer, dir));
  EXPECT_TRUE(Read(target).empty());

  Put(L"C:\\TLXTool\\Config_short.bin", std::vector<uint8_t>(255, 0x00));
  // A 255-byte file fails and logs, yet its zeros still reach the buffer up to byte 254, and byte
  // 255 is 0xFF.
  EXPECT_FALSE(ConfigFileToDownloadFile(L"C:\\TLXTool\\Config_short.bin", buffer, dir));
  EXPECT_TRUE(pc.Logged(L"ERR::CMy508FWUpgradeToolDlg::bConfig_File2TempBinFile:"));
  EXPECT_TRUE(pc.Logged(L"  mallco Fail !!!"));
  EXPECT_EQ(buffer[254], 0x00);
  EXPECT_EQ(buffer[255], 0xFF);
}

// The 57-byte trailer is cut off, and the remaining 1000 bytes are written as an image named after
// the trailer's version. That version comes back as lowercase hex text.
TEST_F(DownloadFileMaking, DumpConversion) {
  std::vector<uint8_t> dump(1000, 0x5A);
  std::vector<uint8_t> trailer(57, 0);
  trailer[0] = 0x23, trailer[1] = 0x08, trailer[2] = 0x30, trailer[3] = 0x15, trailer[4] = 0x01, trailer[5] = 0x0a;
  dump.insert(dump.end(), trailer.begin(), trailer.end());
  Put(L"C:\\TLXTool\\TLX508XFW.BIN", dump);
  auto result = ConvertDump(L"C:\\TLXTool\\TLX508XFW.BIN");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.version, L"2308301501" L"0a");
  EXPECT_EQ(Read(result.imagePath), std::vector<uint8_t>(1000, 0x5A));
  EXPECT_TRUE(pc.Logged(L"Get new  fw path=[./230830150" L"10a.bin],"));

  // A 56-byte file cannot hold the trailer, so conversion fails.
  Put(L"C:\\TLXTool\\short_TLX508XFW.BIN", std::vector<uint8_t>(56, 0));
  EXPECT_FALSE(ConvertDump(L"C:\\TLXTool\\short_TLX508XFW.BIN").ok);
  EXPECT_TRUE(pc.Logged(L"   ucpFWBinDataBuffer mallco Fail !!!"));

  // An image the chip cannot boot (no version bytes) is refused at the conversion.
  std::vector<uint8_t> tiny(100, 0x5A);
  tiny.insert(tiny.end(), trailer.begin(), trailer.end());
  Put(L"C:\\TLXTool\\tiny_TLX508XFW.BIN", tiny);
  auto refused = ConvertDump(L"C:\\TLXTool\\tiny_TLX508XFW.BIN");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.invalid);
  EXPECT_TRUE(pc.Logged(L"image of 100 bytes holds no version bytes"));
}

}  // namespace
