// The hub chip model on its own: NOR flash, erase timing, downloads, boot.
#include "os/sim/hub_chip.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace os::sim {
namespace {

// Each test builds its chip through Make, so the chip reads its clock from the fixture's `now`. A
// test moves simulated time by assigning or adding to `now`, and the chip sees the change at its
// next call.
class ChipTest : public ::testing::Test {
 protected:
  HubChip Make(HubChip::Settings s = {}) {
    // Images a test leaves empty become a full image area of 0xFF, the erased state of NOR flash,
    // so every test starts from blank flash unless it supplies its own image.
    for (auto& image : s.images)
      if (image.empty()) image.assign(HubChip::kImageSize, 0xFF);
    // The clock lambda captures `this`, so a chip made here must not outlive the fixture.
    return HubChip(std::move(s), [this] { return now; });
  }
  // 32 bytes is the chunk size that every download and read in these tests uses.
  static std::vector<uint8_t> Chunk(uint8_t fill) { return std::vector<uint8_t>(32, fill); }
  uint64_t now = 0;
};

TEST_F(ChipTest, ProgrammingWithoutEraseOnlyClearsBits) {
  HubChip chip = Make();
  // As the download test below shows, request 0x51 writes from offset 0 of the image; the third
  // argument is the total length of the transfer the chunk belongs to.
  ASSERT_EQ(chip.Download(0x51, 0, 32, Chunk(0xF0)), 0u);
  ASSERT_EQ(chip.Download(0x51, 0, 32, Chunk(0x0F)), 0u);  // a second write over the first, no erase
  std::vector<uint8_t> back(32);
  ASSERT_EQ(chip.ReadFlash(0, 0, back), 0u);
  // Programming only turns 1 bits into 0: 0xF0 followed by 0x0F leaves 0x00 in every byte.
  EXPECT_EQ(back, Chunk(0x00));  // 0xF0 & 0x0F: the table is corrupt, not 0x0F
}

TEST_F(ChipTest, EraseTakesItsTimeWhileTheStatusReadsBusy) {
  HubChip::Settings s;
  s.eraseMs = 400;
  HubChip chip = Make(s);
  ASSERT_EQ(chip.Download(0x51, 1, 32, Chunk(0x00)), 0u);
  // The status reads 1 when idle and 0 while an erase runs.
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 1);  // idle
  ASSERT_EQ(chip.StartErase(1, 0), 0u);
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 0);
  std::vector<uint8_t> back(32);
  // While the erase runs, reads and downloads on that image are refused.
  EXPECT_NE(chip.ReadFlash(1, 0, back), 0u);           // busy
  EXPECT_NE(chip.Download(0x51, 1, 32, Chunk(0)), 0u);  // busy
  // The erase started at 0 and lasts 400 ms, so at 399 it is still busy; at 400 it is done and the
  // block reads back erased.
  now = 399;
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 0);
  now = 400;
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 1);
  ASSERT_EQ(chip.ReadFlash(1, 0, back), 0u);
  EXPECT_EQ(back, Chunk(0xFF));
}

TEST_F(ChipTest, EraseClearsOnlyItsBlockOfItsImage) {
  HubChip chip = Make();
  for (uint8_t image : {0, 1}) ASSERT_EQ(chip.Download(0x51, image, 32, Chunk(0x00)), 0u);
  // Erase takes an image and a block; only images and blocks 0 and 1 exist, as the refusals at the
  // end show.
  ASSERT_EQ(chip.StartErase(0, 1), 0u);  // block 1 of image 0 holds no table
  // Moves well past the erase time, so the next read is not refused as busy.
  now += 1000;
  std::vector<uint8_t> back(32);
  ASSERT_EQ(chip.ReadFlash(0, 0, back), 0u);
  EXPECT_EQ(back, Chunk(0x00));
  ASSERT_EQ(chip.StartErase(0, 0), 0u);
  now += 1000;
  ASSERT_EQ(chip.ReadFlash(0, 0, back), 0u);
  EXPECT_EQ(back, Chunk(0xFF));
  ASSERT_EQ(chip.ReadFlash(1, 0, back), 0u);
  EXPECT_EQ(back, Chunk(0x00));
  EXPECT_NE(chip.StartErase(2, 0), 0u);
  EXPECT_NE(chip.StartErase(0, 2), 0u);
}

TEST_F(ChipTest, AnEraseThatNeverFinishesKeepsTheStatusBusyUntilReset) {
  HubChip::Settings s;
  s.eraseNeverFinishes = true;
  HubChip chip = Make(s);
  ASSERT_EQ(chip.StartErase(0, 0), 0u);
  // One hour of simulated time still leaves the status busy; only Reset clears it.
  now += 3'600'000;
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 0);
  chip.Reset();
  EXPECT_EQ(chip.Register(HubChip::kEraseStatus), 1);
}

TEST_F(ChipTest, DownloadsLandChunkAfterChunkInTheirArea) {
  HubChip chip = Make();
  // Three 0x50 chunks of a 96-byte transfer land one after another from the firmware offset 0x100.
  // Byte 0x100+32 therefore holds the second chunk's fill, and 0x100+96 is still erased.
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(chip.Download(0x50, 0, 96, Chunk(i)), 0u);
  // Eight 0x51 chunks of a 256-byte transfer fill offsets 0 to 255.
  for (uint8_t i = 0; i < 8; ++i) ASSERT_EQ(chip.Download(0x51, 0, 256, Chunk(0x40 + i)), 0u);
  auto image = chip.Image(0);
  EXPECT_EQ(image[0], 0x40);
  EXPECT_EQ(image[255], 0x47);
  EXPECT_EQ(image[0x100], 0);
  EXPECT_EQ(image[0x100 + 32], 1);
  EXPECT_EQ(image[0x100 + 95], 2);
  EXPECT_EQ(image[0x100 + 96], 0xFF);
  EXPECT_EQ(chip.Image(1)[0], 0xFF);
}

TEST_F(ChipTest, ADownloadThatWouldLeaveTheImageAreaIsRefused) {
  HubChip chip = Make();
  uint32_t total = HubChip::kImageSize;  // firmware starts at 0x100, so the last chunks do not fit
  uint32_t ok = 0;
  while (chip.Download(0x50, 0, total, Chunk(0)) == 0) ++ok;
  EXPECT_EQ(ok, (HubChip::kImageSize - HubChip::kFirmwareOffset) / 32);
}

TEST_F(ChipTest, ReadsPastTheImageAreaAnswerErasedBytes) {
  HubChip chip = Make();
  std::vector<uint8_t> back(32, 0);
  // The read starts 16 bytes before the end of the area, so half of it lies beyond. Those bytes
  // read as 0xFF and the call still succeeds.
  ASSERT_EQ(chip.ReadFlash(0, HubChip::kImageSize - 16, back), 0u);
  EXPECT_EQ(back, Chunk(0xFF));
}

TEST_F(ChipTest, ResetBootsTheVersionTheFlashCarries) {
  HubChip::Settings s;
  s.resetAwayMs = 5000;
  s.images[0] = HubChip::MakeImageArea({0x23, 0x08, 0x30, 0x15, 0x01, 0x04}, 0x11);
  HubChip chip = Make(s);
  // Until a reset, the chip keeps reporting the version from its settings, whatever the flash
  // holds.
  EXPECT_EQ(chip.RunningVersion(), s.runningVersion);  // what it ran before
  chip.Reset();
  // Reset takes the chip offline for resetAwayMs: with the reset at 0, it is back at 5000, not at
  // 4999.
  EXPECT_FALSE(chip.Online());
  now = 4999;
  EXPECT_FALSE(chip.Online());
  now = 5000;
  EXPECT_TRUE(chip.Online());
  EXPECT_EQ(chip.RunningVersion(), (HubChip::Version{0x23, 0x08, 0x30, 0x15, 0x01, 0x04}));
  std::vector<uint8_t> block(16);
  ASSERT_EQ(chip.ReadRegisters(HubChip::kVersionBlock, block), 0u);
  EXPECT_EQ(block[0], 0x23);
  // Byte 8 of the version block names the boot source: 1 here for image 0, and 3 for the boot ROM
  // in the next test.
  EXPECT_EQ(block[8], 1);  // booted from image 0
  EXPECT_EQ(block[9], 0);
  EXPECT_EQ(block[10], 7);
  EXPECT_EQ(chip.BootVendorId(), 0x3A9E);
}

TEST_F(ChipTest, ACorruptImageFallsBackToTheOtherOrToTheBootRom) {
  HubChip::Settings s;
  s.images[1] = HubChip::MakeImageArea({0x23, 0x01, 0x01, 0x15, 0x00, 0x01}, 0x11);
  // Make leaves image 0 erased, so with image 1 corrupted neither image can boot.
  s.images[1][0x100 + 2 + 0x300] ^= 0xFF;  // the checksum no longer matches
  HubChip chip = Make(s);
  chip.Reset();
  EXPECT_EQ(chip.RunningVersion(), HubChip::Version{});
  std::vector<uint8_t> tail(1);
  ASSERT_EQ(chip.ReadRegisters(HubChip::kVersionBlock + 8, tail), 0u);
  EXPECT_EQ(tail[0], 3);  // the boot ROM
}

TEST_F(ChipTest, RegistersKeepWritesAndIgnoreWritesToWhatTheChipReports) {
  HubChip::Settings s;
  s.revision = 0x35;
  HubChip chip = Make(s);
  bool reset = false;
  ASSERT_EQ(chip.WriteRegister(HubChip::kMarkLow, 0x5A, &reset), 0u);
  ASSERT_EQ(chip.WriteRegister(HubChip::kMarkHigh, '3', &reset), 0u);
  // Writes to the revision and the version block are accepted but do not change what those
  // registers report.
  ASSERT_EQ(chip.WriteRegister(HubChip::kRevision, 0x00, &reset), 0u);
  ASSERT_EQ(chip.WriteRegister(HubChip::kVersionBlock, 0x99, &reset), 0u);
  EXPECT_FALSE(reset);
  std::vector<uint8_t> four(4);
  ASSERT_EQ(chip.ReadRegisters(HubChip::kMarkLow, four), 0u);
  EXPECT_EQ(four[0], 0x5A);
  EXPECT_EQ(four[1], '3');
  EXPECT_EQ(chip.Register(HubChip::kRevision), 0x35);
  EXPECT_EQ(chip.Register(HubChip::kVersionBlock), s.runningVersion[0]);
  // Only the CPU reset control register raises the reset flag.
  ASSERT_EQ(chip.WriteRegister(HubChip::kCpuResetControl, 1, &reset), 0u);
  EXPECT_TRUE(reset);
  std::vector<uint8_t> beyond(2);
  // A two-byte read starting at 0xFFFF runs past the register space and is refused.
  EXPECT_NE(chip.ReadRegisters(0xFFFF, beyond), 0u);
}

TEST_F(ChipTest, SavedStateBringsBackFlashAndRegisters) {
  HubChip chip = Make();
  bool reset = false;
  ASSERT_EQ(chip.Download(0x51, 1, 32, Chunk(0x12)), 0u);
  ASSERT_EQ(chip.WriteRegister(HubChip::kMarkLow, 0x5A, &reset), 0u);
  nlohmann::json saved;
  // Save and Load carry flash, registers and running version through JSON.
  chip.Save(saved);
  HubChip again = Make();
  again.Load(saved);
  EXPECT_EQ(again.Image(1)[0], 0x12);
  EXPECT_EQ(again.Register(HubChip::kMarkLow), 0x5A);
  EXPECT_EQ(again.RunningVersion(), chip.RunningVersion());
}

TEST(ChipEndMarker, FollowsRevisionBitsFiveAndFour) {
  // The four revisions cover every combination of bits 5 and 4: 0x00 has 00, 0x1F has 01, 0x2F has
  // 10 and 0x35 has 11.
  EXPECT_EQ(HubChip::EndMarkerFor(0x00), 0xAA);
  EXPECT_EQ(HubChip::EndMarkerFor(0x1F), 0x4B);
  EXPECT_EQ(HubChip::EndMarkerFor(0x2F), 0x3C);
  EXPECT_EQ(HubChip::EndMarkerFor(0x35), 0x2D);
}

}  // namespace
}  // namespace os::sim
