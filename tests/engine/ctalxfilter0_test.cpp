// The filter-driver command channel against the simulated hub chip.
#include "engine/ctalxfilter0.h"

#include <gtest/gtest.h>

#include "tests/support/tlx_pc.h"

namespace {

using nlohmann::json;
using testsupport::TlxPc;

// Builds {"faults": {"requests": requests}}. merge_patch then lays the keys of `more` beside
// "requests". The default empty object adds nothing.
json Faults(const json& requests, const json& more = json::object()) {
  json f = {{"faults", {{"requests", requests}}}};
  f["faults"].merge_patch(more);
  return f;
}

class FilterChannel : public ::testing::Test {
 protected:
  // Builds one simulated PC with a single hub and opens its device. An ASSERT failure here returns
  // only from Start, so the calling test goes on with a null dev.
  void Start(const json& hub = json::object()) {
    pc = std::make_unique<TlxPc>(TlxPc::OneHub(hub));
    dev = pc->Open();
    ASSERT_NE(dev, nullptr);
  }
  std::unique_ptr<TlxPc> pc;
  std::unique_ptr<os::Device> dev;
  // A fresh CTALXFILTER0 for every test. The generation it records in Get_Version starts anew each
  // time.
  CTALXFILTER0 filter;
};

// The hub leaves after its first request. The final kOk read succeeds, which shows that none of
// the refused calls before it sent anything: 33 bytes for a register access, 17 bytes for the
// descriptor (18 are read elsewhere), a null handle, and 31 source bytes for a 32-byte download.
TEST_F(FilterChannel, RefusesBadArgumentsBeforeSendingAnything) {
  Start({{"faults", {{"unplugAfterRequests", 1}}}});  // a second request would find the hub gone
  std::vector<uint8_t> big(33);
  EXPECT_EQ(filter.RegisterReadWriteCmd(dev.get(), big, 0x5820, false), talx::kBadArgument);
  EXPECT_TRUE(pc->Logged(L"Buffer size is too big"));
  std::vector<uint8_t> small(17);
  EXPECT_EQ(filter.Get_Descriptor(dev.get(), small), talx::kBadArgument);
  EXPECT_TRUE(pc->Logged(L"CTALXFILTER0::Get_Descriptor:") && pc->Logged(L"Buffer size too small"));
  EXPECT_EQ(filter.RegisterReadWriteCmd(nullptr, std::span(big).first(1), 0x5820, false), talx::kBadArgument);
  EXPECT_TRUE(pc->Logged(L"Driver Handle is NULL"));
  std::vector<uint8_t> short32(31);
  EXPECT_EQ(filter.DownLoadCMD(dev.get(), short32, 32, 0x50, 0), talx::kBadArgument);  // would read past the source
  std::vector<uint8_t> one(1);
  EXPECT_EQ(filter.RegisterReadWriteCmd(dev.get(), one, 0x5820, false), talx::kOk);  // the first request sent
  EXPECT_EQ(one[0], 0x11);
}

TEST_F(FilterChannel, SystemErrorsMapToResultCodes) {
  // The five faults hit successive register reads, one per IO_Sync call below, in the same order.
  // Error 31 gives kGenFailure and error 5 gives kTransferFailed. A request left pending for 1500
  // ms is waited for and succeeds. An error reported at completion after pending gives
  // kTransferFailed, and a missing event gives kNoEvent.
  Start(Faults({{{"kind", "registerRead"}, {"occurrence", 1}, {"error", 31}},
                {{"kind", "registerRead"}, {"occurrence", 2}, {"error", 5}},
                {{"kind", "registerRead"}, {"occurrence", 3}, {"pendingMs", 1500}},
                {{"kind", "registerRead"}, {"occurrence", 4}, {"error", 31}, {"stage", "completion"}, {"pendingMs", 10}},
                {{"kind", "registerRead"}, {"occurrence", 5}, {"noEvent", true}}}));
  // CommandBlock::Store fills the zeroed 24-byte buffer from Type, Request and Address. out takes
  // the one byte a read returns, and bytes takes its count.
  std::vector<uint8_t> cmd(24, 0);
  std::vector<uint8_t> out(1);
  talx::CommandBlock block;
  block.Type = 2;
  block.Request = 0x52;
  block.Address = 0x5820;
  block.Store(cmd);
  uint32_t bytes = 0;
  EXPECT_EQ(filter.IO_Sync(dev.get(), talx::IOCTL_TALX_COMMAND_READ, cmd, out, &bytes), talx::kGenFailure);
  EXPECT_TRUE(pc->Logged(L"CTALXFILTER0::IO_Sync:") && pc->Logged(L"DeviceIoControl Failed, code = 222014, dwError = 31"));
  EXPECT_EQ(filter.IO_Sync(dev.get(), talx::IOCTL_TALX_COMMAND_READ, cmd, out, &bytes), talx::kTransferFailed);
  EXPECT_TRUE(pc->Logged(L"dwError = 5"));
  uint64_t before = pc->Now();
  EXPECT_EQ(filter.IO_Sync(dev.get(), talx::IOCTL_TALX_COMMAND_READ, cmd, out, &bytes), talx::kOk);
  EXPECT_EQ(pc->Now() - before, 1500u);  // waited for the pending request
  EXPECT_EQ(bytes, 1u);
  EXPECT_EQ(filter.IO_Sync(dev.get(), talx::IOCTL_TALX_COMMAND_READ, cmd, out, &bytes), talx::kTransferFailed);
  EXPECT_EQ(filter.IO_Sync(dev.get(), talx::IOCTL_TALX_COMMAND_READ, cmd, out, &bytes), talx::kNoEvent);
}

TEST_F(FilterChannel, ShortRepliesAreFailures) {
  // Each reply is one byte short of what its call needs: 3 of 4, 31 of 32 and 17 of 18. Only the
  // first string-descriptor read is cut to 3 bytes, so the second call gets the full name.
  Start(Faults({{{"kind", "registerRead"}, {"replyBytes", 3}},
                {{"kind", "flashRead"}, {"replyBytes", 31}},
                {{"kind", "deviceDescriptor"}, {"replyBytes", 17}},
                {{"kind", "stringDescriptor"}, {"occurrence", 1}, {"replyBytes", 3}}}));
  std::vector<uint8_t> four(4, 0xEE);
  EXPECT_EQ(filter.RegisterReadWriteCmd(dev.get(), four, 0x07F0, false), talx::kTransferFailed);
  EXPECT_EQ(four, std::vector<uint8_t>(4, 0xEE));  // nothing half-copied
  std::vector<uint8_t> chunk(32);
  EXPECT_EQ(filter.ReadConfigFWCmd(dev.get(), chunk, 0, 0), talx::kTransferFailed);
  std::vector<uint8_t> descriptor(18);
  EXPECT_EQ(filter.Get_Descriptor(dev.get(), descriptor), talx::kTransferFailed);
  char text[20] = {};
  EXPECT_EQ(filter.Get_StringDescriptor(dev.get(), text, 2), talx::kTransferFailed);
  EXPECT_EQ(filter.Get_StringDescriptor(dev.get(), text, 2), talx::kOk);
  EXPECT_STREQ(text, "Korvane");
}

// Each UTF-16 unit keeps only its low byte, and the text ends at the first zero low byte. The
// caller's span also bounds the text and keeps one byte for the terminator, so the 26-letter
// product name comes back as 7 letters in an 8-byte span.
TEST_F(FilterChannel, StringDescriptorKeepsLowBytesUpToTheFirstZero) {
  Start({{"usb3", {{"manufacturer", "K\u0141x\u0100tail"}, {"product", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}}}});
  char text[44] = {};
  ASSERT_EQ(filter.Get_StringDescriptor(dev.get(), text, 2), talx::kOk);
  EXPECT_STREQ(text, "KAx");  // U+0141 keeps 0x41; U+0100 has a zero low byte and ends the text
  char product[10] = {};
  ASSERT_EQ(filter.Get_StringDescriptor(dev.get(), std::span(product, 8), 3), talx::kOk);
  EXPECT_STREQ(product, "ABCDEFG");  // a reply of 16 bytes: header and 7 characters
}

TEST_F(FilterChannel, DownloadSendsThirtyTwoByteChunksInOrder) {
  Start({{"faults", {{"unplugAfterRequests", 2040 + 8}}}});
  std::vector<uint8_t> source(65280);
  // Mixing i * 13 with i >> 9 makes the chunks differ, so a chunk written at a wrong offset or out
  // of order fails the comparison.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  // The image covers two erase blocks, and each erase is followed by a pause on the simulated
  // clock before the next request.
  ASSERT_EQ(filter.SPIBlockEraseCmd(dev.get(), 0, 0), talx::kOk);
  pc->Machine().Sleep(1000);
  ASSERT_EQ(filter.SPIBlockEraseCmd(dev.get(), 0, 1), talx::kOk);
  pc->Machine().Sleep(1000);
  // 2 erases + 2040 chunks + 6 of the 8 configuration chunks fit the budget...
  ASSERT_EQ(filter.DownLoadCMD(dev.get(), source, 65280, 0x50, 0), talx::kOk);
  auto image = pc->Chip().Image(0);
  // Type 0x50 data lands at offset 0x100 of the image, after the 256-byte table that type 0x51
  // writes from offset 0.
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 65280, image.begin() + 0x100));
  std::vector<uint8_t> table(256, 0x00);
  // ...so the configuration download (8 chunks) stops at its 7th chunk: chunk index 6.
  EXPECT_EQ(filter.DownLoadCMD(dev.get(), table, 256, 0x51, 0), talx::kTransferFailed);
  EXPECT_TRUE(pc->Logged(L"Write Cmd failed...dwWrCnt[6], ErrorCode[433]"));
  // With a length of zero nothing is sent, and the call returns the type byte 0x51 itself rather
  // than a status code.
  EXPECT_EQ(filter.DownLoadCMD(dev.get(), table, 0, 0x51, 0), 0x51);  // nothing to send
}

TEST_F(FilterChannel, ADownloadStopsAtTheFailingThirdChunk) {
  // The third configuration chunk (index 2) fails with error 31. Chunks are 32 bytes, so bytes 0
  // to 63 were programmed to zero and byte 64 onward keeps its erased value.
  Start(Faults({{{"kind", "downloadConfig"}, {"chunk", 2}, {"error", 31}}}));
  std::vector<uint8_t> table(256, 0x00);
  EXPECT_EQ(filter.DownLoadCMD(dev.get(), table, 256, 0x51, 1), talx::kGenFailure);
  EXPECT_TRUE(pc->Logged(L"CTALXFILTER0::DownLoadCMD:") && pc->Logged(L"dwWrCnt[2], ErrorCode[31]"));
  auto image = pc->Chip().Image(1);
  EXPECT_EQ(image[63], 0x00);  // chunks 0 and 1 landed
  EXPECT_NE(image[64], 0x00);  // chunk 2 and later did not
}

// Both images begin programmed to zero, so an erase shows up as 0xFF. Block 1 starts at offset
// 0x8000, so erasing it leaves byte 0 of image 0 untouched, and erasing image 1 leaves image 0
// alone.
TEST_F(FilterChannel, EraseNamesBlockAndImageInValue) {
  Start();
  // Program the start of both images to zero first.
  std::vector<uint8_t> zeros(32, 0);
  auto& chip = pc->Chip();
  for (uint8_t image : {0, 1}) {
    ASSERT_EQ(filter.SPIBlockEraseCmd(dev.get(), image, 0), talx::kOk);
    pc->Machine().Sleep(500);
    ASSERT_EQ(filter.DownLoadCMD(dev.get(), zeros, 32, 0x51, image), talx::kOk);
  }
  ASSERT_EQ(filter.SPIBlockEraseCmd(dev.get(), 0, 1), talx::kOk);  // Value 0x0100: block 1 of image 0
  pc->Machine().Sleep(500);
  EXPECT_EQ(chip.Image(0)[0], 0x00);
  EXPECT_EQ(chip.Image(0)[0x8000], 0xFF);
  ASSERT_EQ(filter.SPIBlockEraseCmd(dev.get(), 1, 0), talx::kOk);  // Value 0x0001: block 0 of image 1
  pc->Machine().Sleep(500);
  EXPECT_EQ(chip.Image(1)[0], 0xFF);
  EXPECT_EQ(chip.Image(0)[0], 0x00);
}

// commands chooses which register command set the simulated hub answers. result is what
// Get_Version returns, and generation is what DriverGeneration reports afterwards: 0 for the
// current command, 1 for the old one, -1 when neither answers.
struct GenerationCase {
  const char* commands;
  int result;
  int generation;
};

class VersionGeneration : public FilterChannel, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(VersionGeneration, RecordsWhichRegisterCommandTheHubAnswered) {
  Start({{"chip", {{"registerCommands", GetParam().commands}, {"runningVersion", "230830150104"}}}});
  bool ignored = false;
  // Register 0x07FB is set to 0x5A first, so the final check can see that a successful Get_Version
  // with true writes it back to 0xFF.
  pc->Chip().WriteRegister(0x07FB, 0x5A, &ignored);
  std::vector<uint8_t> block(16);
  EXPECT_EQ(filter.Get_Version(dev.get(), block, true), GetParam().result);
  EXPECT_EQ(filter.DriverGeneration(), GetParam().generation);
  if (GetParam().result == 0) {
    // The running version 230830150104 comes back as its six bytes at the start of the block, 0x23
    // first and 0x04 last.
    EXPECT_EQ(block[0], 0x23);
    EXPECT_EQ(block[5], 0x04);
    EXPECT_EQ(block[10], 7);
    EXPECT_EQ(pc->Chip().Register(0x07FB), 0xFF);  // the flag was cleared
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, VersionGeneration,
                         ::testing::Values(GenerationCase{"current", 0, 0}, GenerationCase{"old", 0, 1},
                                           GenerationCase{"none", -1, -1}));

// The command reset returns at once and takes no simulated time. The hub is then away for 3000 ms,
// so the test waits that long and reopens the device. The register reset then takes 2400 ms in
// all.
TEST_F(FilterChannel, CpuResetByCommandAndByRegisters) {
  Start({{"chip", {{"resetAwayMs", 3000}}}});
  uint64_t before = pc->Now();
  EXPECT_EQ(filter.SendCpuResetByFilterDriver(dev.get(), false), talx::kOk);
  EXPECT_EQ(pc->Now(), before);
  EXPECT_EQ(pc->Chip().ResetCount(), 1u);
  pc->Machine().Sleep(3000);
  dev = pc->Open();
  ASSERT_NE(dev, nullptr);
  before = pc->Now();
  EXPECT_EQ(filter.SendCpuResetByFilterDriver(dev.get(), true), talx::kOk);
  EXPECT_EQ(pc->Now() - before, 200u + 200u + 2000u);  // pause, the write's own time-out, pause
  EXPECT_EQ(pc->Chip().ResetCount(), 2u);
  EXPECT_EQ(filter.SendCpuResetByFilterDriver(nullptr, true), talx::kBadArgument);
}

// The failed start-position write ends the register reset with kTransferFailed, and no reset
// reaches the chip.
TEST_F(FilterChannel, RegisterResetFailsWhenTheStartPositionCannotBeWritten) {
  Start(Faults({{{"kind", "registerWrite"}, {"error", 5}}}));
  EXPECT_EQ(filter.SendCpuResetByFilterDriver(dev.get(), true), talx::kTransferFailed);
  EXPECT_TRUE(pc->Logged(L"CPU_START_POSITION_ADDR command failed ErrorCode[5]"));
  EXPECT_EQ(pc->Chip().ResetCount(), 0u);
}

}  // namespace

namespace {

// A register write carries one byte: a longer value goes as one-byte writes
// to consecutive registers, each block followed by one spare byte.
TEST_F(FilterChannel, AMultiByteRegisterWriteIsSentAsOneByteWrites) {
  // Runs the same three-byte write through both commands. Each sends one request per byte, and the
  // bytes land in 0x3000 to 0x3002. The current command sends 25 input bytes and asks for no
  // output; the old one sends 24 and gives a one-byte output buffer.
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "old command" : "current command");
    // The device is released before the PC, so no device from the previous pass remains when Start
    // builds the next simulated PC.
    dev.reset();
    pc.reset();  // one simulated PC at a time
    Start();
    // Clearing the log leaves only the write's own requests, so the count of three covers just
    // them.
    pc->Machine().ClearDeviceRequests();
    std::vector<uint8_t> value = {0x11, 0x22, 0x33};
    int ret = old ? filter.RegisterReadWriteCmdOld(dev.get(), value, 0x3000, true)
                  : filter.RegisterReadWriteCmd(dev.get(), value, 0x3000, true);
    ASSERT_EQ(ret, talx::kOk);
    auto records = pc->Machine().DeviceRequests();
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(records[i].input.size(), old ? 24u : 25u);
      EXPECT_EQ(records[i].outputLength, old ? 1u : 0u);
      EXPECT_EQ(pc->Chip().Register(static_cast<uint16_t>(0x3000 + i)), value[i]);
    }
    // The simulated core refused none of the requests.
    EXPECT_TRUE(pc->World().Core()->refusals.empty());
  }
}

}  // namespace
