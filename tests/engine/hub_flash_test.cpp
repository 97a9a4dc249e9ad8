// Flash, configuration and register operations of one hub, through the
// utility object and the hub device object, against the simulated chip.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/firmware_image.h"
#include "platform/hub_utility.h"
#include "tests/support/tlx_pc.h"

namespace {

using nlohmann::json;
using testsupport::TlxPc;

std::vector<uint8_t> CarriedImage() {
  std::ifstream in(std::string(TLX_SOURCE_DIR) + "/resources/230830_15_01_04.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Fills 256 bytes with i * 7 + seed, wrapped to a byte, so the two images get different tables.
std::array<uint8_t, 256> Table(uint8_t seed) {
  std::array<uint8_t, 256> t;
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7 + seed);
  return t;
}

class HubFlash : public ::testing::Test {
 protected:
  // Builds the simulated PC, then a CHubUtility with its critical section, and points the hub
  // device at the fixture's list. TearDown undoes this in reverse: critical section, utility, PC.
  void Start(const json& usb) {
    pc = std::make_unique<TlxPc>(usb);
    pUtility = std::make_unique<CHubUtility>();
    pUtility->vInitializeCriticalSection();
    hubs().m_pDevList = &list;
  }
  void Start1(const json& hub = json::object()) { Start(TlxPc::OneHub(hub)); }
  void TearDown() override {
    if (pUtility) pUtility->vDeleteCriticalSection();
    pUtility.reset();
    pc.reset();
  }
  CTalxHubDev& hubs() { return pUtility->m_TalxHubDev; }
  // Records and list entry as the scan leaves them for hub `id` at `target`.
  void UseHub(uint8_t target, const std::string& id) {
    for (int half = 0; half < 2; ++half) {
      DriverInfo& r = hubs().m_DriverInfo[hubs().m_DriverNum];
      r.DeviceObjectName = pc->ObjectName(id, half);
      r.ucPositionIndex = static_cast<int8_t>(10 + target);
      hubs().m_DriverNum++;
    }
    HubListEntry& e = list.entry[target];
    e.m_ucIndex = target;
    e.m_ucPositionIndex = static_cast<uint8_t>(10 + target);
    e.m_strDeviceObjectName = pc->ObjectName(id, 0);
    list.m_ucCount = static_cast<uint8_t>(std::max<int>(list.m_ucCount, target + 1));
  }
  std::wstring ImagePath() {
    std::wstring path = L"C:\\TLXTool\\230830_15_01_04.bin";
    EXPECT_EQ(os::Env().WriteFile(path, CarriedImage(), false), 0u);
    return path;
  }
  std::vector<uint8_t> DownloadFile() {
    uint32_t error = 0;
    return os::Env().ReadFile(L"C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin", &error).value_or(std::vector<uint8_t>{});
  }

  std::unique_ptr<TlxPc> pc;
  HubList list;
};

TEST_F(HubFlash, BothImagesReadBackByteForByte) {
  Start1({{"chip", {{"revision", "0x11"}, {"runningVersion", "221117150104"}}}});
  UseHub(0, "hub0");
  ASSERT_TRUE(pUtility->vCreateTempBinDataFile(ImagePath()));
  auto download = DownloadFile();
  ASSERT_EQ(download.size(), 65276u);
  EXPECT_EQ(download[65274], 0x4B);  // revision 0x11
  // The read length is the firmware length word plus 32, rounded up to 32. Here the word is 0xFEF8
  // = 65272, giving 65304 rounded to 65312, so the buffer is the 256-byte table plus 65312.
  std::vector<uint8_t> out(256 + 65312);
  for (uint8_t image : {0, 1}) {
    auto table = Table(image);
    ASSERT_TRUE(pUtility->vWrRdConfiguration(0, 1, table, image));
    ASSERT_TRUE(pUtility->vUpdateFirmware(0, image));
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(pUtility->bReadSPIROM(0, out, image));
    EXPECT_TRUE(std::equal(table.begin(), table.end(), out.begin())) << "image " << int(image);
    EXPECT_TRUE(std::equal(download.begin(), download.end(), out.begin() + 256)) << "image " << int(image);
    EXPECT_EQ(out[256 + 65276], 0x00);  // the 4 zero bytes the rounding added
    EXPECT_EQ(out[256 + 65280], 0xFF);  // past the image area
  }
  // The chip runs the new firmware once its processor restarts.
  EXPECT_EQ(pUtility->vCPURST(0, 1, false), 0);
  pc->Machine().Sleep(5000);
  EXPECT_EQ(pc->Chip().RunningVersion(), (os::sim::HubChip::Version{0x23, 0x08, 0x30, 0x15, 0x01, 0x04}));
}

// Programming only clears bits, so writing over an unerased table leaves first AND second. The
// direct ConfigWrite skips the erase that vWrRdConfiguration does.
TEST_F(HubFlash, AWriteWithoutItsEraseCorruptsTheTable) {
  Start1();
  UseHub(0, "hub0");
  auto first = Table(1), second = Table(2);
  ASSERT_TRUE(pUtility->vWrRdConfiguration(0, 1, first, 0));
  ASSERT_EQ(hubs().TLX508xConfigWrite(0, second, 0), 0);  // no erase before it
  std::array<uint8_t, 256> back{};
  ASSERT_TRUE(pUtility->vWrRdConfiguration(0, 0, back, 0));
  EXPECT_NE(back, second);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], first[i] & second[i]) << i;
}

TEST_F(HubFlash, NothingIsSentBeforeTheFirstScan) {
  // With m_DriverNum at zero, calls that need driver records return kNoHubRecords. Any request
  // would remove the hub, so a successful Open shows none was sent. With the object name cleared,
  // erase and table write return kBadArgument instead.
  Start1({{"faults", {{"unplugAfterRequests", 0}}}});  // any request would take the hub away
  UseHub(0, "hub0");
  hubs().m_DriverNum = 0;
  uint8_t value = 0;
  std::array<uint8_t, 256> table{};
  EXPECT_EQ(hubs().TLX508xAccessRegister(0, std::span(&value, 1), 0x5820, false), talx::kNoHubRecords);
  EXPECT_EQ(hubs().TLX508xConfigRead(0, table, 0), talx::kNoHubRecords);
  EXPECT_EQ(hubs().TLX508xReset(0, false), talx::kNoHubRecords);
  EXPECT_NE(pc->Open(), nullptr);  // still on the bus: nothing was sent
  list.entry[0].m_strDeviceObjectName.clear();
  EXPECT_EQ(hubs().TLX508xBlockErase(0, 0), talx::kBadArgument);
  EXPECT_EQ(hubs().TLX508xConfigWrite(0, table, 0), talx::kBadArgument);
}

// An erase that never ends is a failed erase: the table is not programmed
// over old data (it used to be, and the run reported PASS).
TEST_F(HubFlash, AnEraseThatNeverEndsStopsAfterThreeSecondsAndNoTableIsWritten) {
  // Block 0's erase never finishes. The second erase request, which is image 1's erase inside
  // vWrRdConfiguration, fails with error 5.
  Start1({{"faults", {{"eraseNeverFinishes", true},
                      {"requests", {{{"kind", "erase"}, {"occurrence", 2}, {"error", 5}}}}}}});
  UseHub(0, "hub0");
  uint64_t before = pc->Now();
  EXPECT_EQ(hubs().TLX508xBlockErase(0, 0), talx::kTransferFailed);
  uint64_t took = pc->Now() - before;
  // The erase's polling stops at its three-second limit, and the upper bound leaves room for the
  // last poll.
  EXPECT_GE(took, 3000u);
  EXPECT_LE(took, 4100u);
  EXPECT_TRUE(pc->Logged(L"WRN::CTalxHubDev::TLX508xBlockErase:"));
  EXPECT_TRUE(pc->Logged(L"PollingRegStatus [Dev0] TimeOut!!! Bolcok 0"));
  EXPECT_TRUE(pc->Logged(L"  Time Out (3s), ucTargetValue=1"));
  EXPECT_FALSE(pc->Logged(L"SPIBlockEraseCmd[0] return"));  // block 1 was never asked for
  auto table = Table(3);
  auto before1 = pc->Chip().Image(1);
  std::vector<uint8_t> image1(before1.begin(), before1.end());
  EXPECT_FALSE(pUtility->vWrRdConfiguration(0, 1, table, 1));  // its erase is refused
  EXPECT_TRUE(pc->Logged(L"ucTargetNumber[0], erase of image 1 failed, table not written"));
  EXPECT_FALSE(pc->Logged(L"TLX508xConfigWrite[0] return"));
  auto after1 = pc->Chip().Image(1);
  EXPECT_TRUE(std::equal(image1.begin(), image1.end(), after1.begin()));  // nothing programmed
}

struct LengthCase {
  const char* name;
  // head starts the firmware area, where the little-endian length word sits. FF 4F is 0x4FFF and
  // 00 50 is 0x5000, while an empty head leaves the erased word 0xFFFF.
  std::vector<uint8_t> head;  // programmed at offset 256 of a blank image; empty: nothing
  int result;
};

class FirmwareLength : public HubFlash, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FirmwareLength, IsCheckedBeforeTheRead) {
  Start1({{"chip", {{"images", {"blank", "blank"}}}}});
  UseHub(0, "hub0");
  if (!GetParam().head.empty()) {
    std::vector<uint8_t> chunk(32, 0xFF);
    std::copy(GetParam().head.begin(), GetParam().head.end(), chunk.begin());
    auto dev = pc->Open();
    ASSERT_EQ(hubs().TALXFILTER0.DownLoadCMD(dev.get(), chunk, 32, 0x50, 0), 0);
  }
  // The buffer is big enough for any accepted word plus 32, so only the length check can fail. It
  // accepts 0x5000 and refuses 0x4FFF and 0xFFFF, logging the word in hex.
  std::vector<uint8_t> out(0xFFFE + 64);
  EXPECT_EQ(hubs().TLX508xFirmwareRead(0, out, 0), GetParam().result);
  if (GetParam().result != 0) {
    EXPECT_TRUE(pc->Logged(L"ReadConfigFWCmd FAIL, wFWLength=" +
                           (GetParam().head.empty() ? std::wstring(L"ffff") : std::wstring(L"4fff"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Words, FirmwareLength,
                         ::testing::Values(LengthCase{"erased", {}, -1}, LengthCase{"x4FFF", {0xFF, 0x4F}, -1},
                                           LengthCase{"x5000", {0x00, 0x50}, 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HubFlash, FirmwareReadRefusesABufferTooSmallForTheLength) {
  Start1();
  UseHub(0, "hub0");
  // N = 0x8000 needs 0x8000 + 32 bytes, more than this buffer holds.
  std::vector<uint8_t> out(0x8000);  // the shipped image is 0x8000 bytes: N + 32 rounded needs more
  EXPECT_EQ(hubs().TLX508xFirmwareRead(0, out, 0), talx::kBadArgument);
}

TEST_F(HubFlash, DownloadFilesAreRoundedAndBounded) {
  Start1({{"faults", {{"unplugAfterRequests", 2040}}}});
  UseHub(0, "hub0");
  // 65276 bytes round up to 2040 chunks of 32, which is 65280 bytes. That uses the whole request
  // budget, and bytes 65276 to 65279 are programmed as zero.
  std::vector<uint8_t> file(65276, 0xFF);
  ASSERT_EQ(os::Env().WriteFile(L"C:\\TLXTool\\a.bin", file, false), 0u);
  // 2040 chunks of 32 bytes = 65280 bytes; the request budget leaves no room for a 2041st.
  EXPECT_EQ(hubs().TLX508xFirmwareWrite(0, L"C:\\TLXTool\\a.bin", 1), 0);
  auto image = pc->Chip().Image(1);
  for (size_t i = 65276; i < 65280; ++i) EXPECT_EQ(image[0x100 + i], 0x00) << i;

  // A 65537-byte file is refused before any request and its length is logged. A missing file fails
  // the same way.
  file.resize(65537);
  ASSERT_EQ(os::Env().WriteFile(L"C:\\TLXTool\\b.bin", file, false), 0u);
  EXPECT_EQ(hubs().TLX508xFirmwareWrite(0, L"C:\\TLXTool\\b.bin", 1), talx::kTransferFailed);
  EXPECT_TRUE(pc->Logged(L"Malloc ucpFileBuf Fail , dwFWFileLen 65537 , strFWBinaryNamePath  C:\\TLXTool\\b.bin"));
  EXPECT_EQ(hubs().TLX508xFirmwareWrite(0, L"C:\\TLXTool\\missing.bin", 1), talx::kTransferFailed);
}

TEST_F(HubFlash, AFirmwareDownloadStopsAtItsFailingChunk) {
  // Chunk index 2 fails with error 31. The failure is logged three times: by the download command
  // with its chunk count, by the download's -3 return, and by TLX508xFirmwareWrite.
  Start1({{"faults", {{"requests", {{{"kind", "downloadFirmware"}, {"chunk", 2}, {"error", 31}}}}}}});
  UseHub(0, "hub0");
  ASSERT_TRUE(pUtility->vCreateTempBinDataFile(ImagePath()));
  EXPECT_FALSE(pUtility->vUpdateFirmware(0, 0));
  EXPECT_TRUE(pc->Logged(L"Write Cmd failed...dwWrCnt[2], ErrorCode[31]"));
  EXPECT_TRUE(pc->Logged(L"DownLoad[0] FW return -3, dwErrorCode 31"));
  EXPECT_TRUE(pc->Logged(L"TLX508xFirmwareWrite , dwErrorCode 31"));
}

TEST_F(HubFlash, OneDownloadAtATimeWithThePauseOutsideTheLock) {
  // Two hubs share one download lock, and every request takes 1 ms.
  Start(TlxPc::Hubs(2, {{"chip", {{"requestLatencyMs", 1}}}}));
  UseHub(0, "hub0");
  UseHub(1, "hub1");
  std::vector<uint8_t> file(65276, 0x00);
  ASSERT_EQ(os::Env().CreateDirectory(L"C:\\TLXTool\\TLXFW_Temp"), 0u);
  ASSERT_EQ(os::Env().WriteFile(L"C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin", file, false), 0u);
  std::array<uint64_t, 2> doneAt{};
  uint64_t start = pc->Now();
  {
    auto a = os::Env().StartThread([&] { EXPECT_TRUE(pUtility->vUpdateFirmware(0, 0)); doneAt[0] = pc->Now(); });
    auto b = os::Env().StartThread([&] {
      os::Env().Sleep(1);  // starts second
      EXPECT_TRUE(pUtility->vUpdateFirmware(1, 0));
      doneAt[1] = pc->Now();
    });
    a->Join(os::kInfinite);
    b->Join(os::kInfinite);
  }
  // 2040 requests of 1 ms each; the second download starts when the first ends,
  // not after its 800 ms pause. After the pause each reads its image back:
  // 65276 bytes in 256 reads of at most 255 bytes.
  EXPECT_EQ(doneAt[0] - start, 2040u + 800u + 256u);
  // Hub 1 ends at 5136 ms. Had the 800 ms pause been held inside the lock, its download would have
  // started 800 ms later, at 5936.
  EXPECT_EQ(doneAt[1] - start, 2040u + 2040u + 800u + 256u);
}

TEST_F(HubFlash, SPIROMReadRescansAfterAFailedTableRead) {
  Start1({{"faults", {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"error", 31}}}}}}});
  UseHub(0, "hub0");
  int scans = 0;
  hubs().m_fnRescanHubRecords = [&] {
    ++scans;
    hubs().m_DriverNum = 2;  // the walk finds the same two halves again
    return true;
  };
  std::vector<uint8_t> out(256 + 0x8000 + 64);
  uint64_t before = pc->Now();
  EXPECT_TRUE(pUtility->bReadSPIROM(0, out, 0));
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(pc->Now() - before, 5000u + 500u + 500u);
  // The log shows error 31 as hex 1f, and the first attempt as Retry[0].
  EXPECT_TRUE(pc->Logged(L"TLX508xConfigRead Failed[-1] , Retry[0], dwErrorCode=1f"));
  EXPECT_EQ(out[256], 0x00);  // N = 0x8000
  EXPECT_EQ(out[257], 0x80);
}

TEST_F(HubFlash, SPIROMReadGivesUpAfterThreeAttempts) {
  Start1({{"faults", {{"unreadableConfig", {0}}}}});
  UseHub(0, "hub0");
  // The rescan reports one half instead of the two recorded, which is logged as a mismatch. Config
  // 0 is never readable, and the read gives up after Retry[2], the third attempt.
  hubs().m_fnRescanHubRecords = [&] {
    hubs().m_DriverNum = 1;  // another number of halves than before
    return true;
  };
  std::vector<uint8_t> out(256 + 0x8000 + 64);
  EXPECT_FALSE(pUtility->bReadSPIROM(0, out, 0));
  EXPECT_TRUE(pc->Logged(L"the total target hub number[1] is not equal to ucOldPositionIndex[2] !!!"));
  EXPECT_TRUE(pc->Logged(L"Retry[2]"));
}

TEST_F(HubFlash, DefaultConfigurationTable) {
  Start1();
  UseHub(0, "hub0");
  // The loaded table is copied into list entry 0, and its fields are checked as single bytes, text
  // and little-endian words.
  pUtility->vLoadRegTableFromFile();
  pUtility->vSetMConfigInfo(0);
  const auto& t = list.entry[0].m_ucConfigTable;
  EXPECT_EQ(t, pUtility->m_ucConfigBuffer);
  EXPECT_EQ(t[0], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[4])), "123456789ABCDEF");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[0x18])), "Korvane");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[0x44])), "TLX508x");
  EXPECT_EQ(t[0x4C], 0xFF);
  EXPECT_EQ(t[0x84] | (t[0x85] << 8), 0x3A9E);
  EXPECT_EQ(t[0x86] | (t[0x87] << 8), 0x5E27);
  EXPECT_EQ(t[0x88] | (t[0x89] << 8), 0x0100);
  EXPECT_EQ(t[0x8A], 0xFF);
  EXPECT_EQ(t[0x8D], 0x2D);
  EXPECT_EQ(t[0x8D + 30], 0x02);
  EXPECT_EQ(t[0x8D + 31], 0x00);
  EXPECT_EQ(t[0xF7], 0x00);
  EXPECT_EQ(t[0xF8] | (t[0xF9] << 8), 0x7316);
  EXPECT_EQ(t[0xFE], 0xAA);
  // Byte 0xFF holds the low byte of the sum of bytes 4 to 254.
  uint32_t sum = 0;
  for (int i = 4; i <= 254; ++i) sum += t[i];
  EXPECT_EQ(t[0xFF], static_cast<uint8_t>(sum));
}

TEST_F(HubFlash, CpuResetFailsWhenTheDeviceObjectCannotBeOpened) {
  // When the device object cannot be opened, vCPURST returns kNoHubRecords and logs the open error
  // 5 with the object name.
  Start1({{"faults", {{"openError", 5}}}});
  UseHub(0, "hub0");
  EXPECT_EQ(pUtility->vCPURST(0, 1, false), talx::kNoHubRecords);
  EXPECT_TRUE(pc->Logged(L"CreateFile FAIL,objectname=" + pc->ObjectName() + L",  Error:5"));
}

}  // namespace
