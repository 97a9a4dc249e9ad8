// The simulated filter driver passes only what the command table allows:
// unnamed fields 0, exact lengths, valid images and blocks. Anything else
// fails as a stalled device does (error 31) and is counted.
#include <gtest/gtest.h>

#include <array>

#include "os/sim/filter_driver.h"
#include "tests/support/tlx_pc.h"

namespace {

using testsupport::TlxPc;

// Lays out the control block the simulated filter driver parses: six 32-bit little-endian fields,
// 24 bytes, in the order timeOut, type, index, request, value, address.
struct Block {
  uint32_t timeOut = 2500, type = 2, index = 0, request = 0, value = 0, address = 0;
  std::vector<uint8_t> Bytes(size_t extra = 0) const {
    // `extra` zero bytes follow the 24-byte block; a register write is allowed only with exactly
    // one.
    std::vector<uint8_t> out(24 + extra, 0);
    const uint32_t fields[6] = {timeOut, type, index, request, value, address};
    for (size_t f = 0; f < 6; ++f)
      for (size_t i = 0; i < 4; ++i) out[f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
    return out;
  }
};

struct Case {
  const char* name;
  uint32_t code;
  Block block;
  size_t extra;  // bytes after the block
  // Size of the output buffer handed to the driver.
  size_t out;
  // Whether the driver must accept the call.
  bool allowed;
};

constexpr uint32_t kReply = os::sim::kIoctlReply, kWrite = os::sim::kIoctlWrite, kRead = os::sim::kIoctlRead;

// Most refused cases differ from an allowed one in a single field or length. Register reads pass
// with 32 bytes but fail with 64, and flash reads take 255 bytes but not 256. A flash read takes
// its image from the low byte of Value, so 0x0100 is refused even though the erase's 0x0101
// passes.
const Case kCases[] = {
    // What the command table allows.
    {"register read", kRead, {.request = 0x52, .address = 0x5820}, 0, 1, true},
    {"register read of 32 bytes", kRead, {.request = 0x52, .address = 0x07F0}, 0, 32, true},
    {"register write", kWrite, {.request = 0x53, .value = 0x80, .address = 0x3601}, 1, 0, true},
    {"register write with its own time-out", kWrite, {.timeOut = 200, .request = 0x53, .value = 0, .address = 0x5846}, 1, 0, true},
    {"erase block 1 of image 1", kWrite, {.request = 0x57, .value = 0x0101}, 0, 0, true},
    {"flash read of 255 bytes", kRead, {.request = 0x55, .value = 1, .address = 256}, 0, 255, true},
    {"flash read up to the end of the area", kRead, {.request = 0x55, .address = 0xFFE0}, 0, 32, true},
    {"device descriptor", kReply, {.type = 1}, 0, 18, true},
    {"old register read", kReply, {.type = 0x52, .request = 0x07F0}, 0, 16, true},
    // The five wire mistakes once planted in the tool, and others.
    {"register write without its spare byte", kWrite, {.request = 0x53, .value = 1, .address = 0x3601}, 0, 0, false},
    {"register write with Index set", kWrite, {.index = 1, .request = 0x53, .value = 1, .address = 0x3601}, 1, 0, false},
    {"register write of two bytes in Value", kWrite, {.request = 0x53, .value = 0x1234, .address = 0x3601}, 1, 0, false},
    {"image number in the high byte of Value", kRead, {.request = 0x55, .value = 0x0100, .address = 0}, 0, 32, false},
    {"erase with a stray Address", kWrite, {.request = 0x57, .value = 0x0001, .address = 0x8000}, 0, 0, false},
    {"CPU reset with fields set", kWrite, {.request = 0x54, .value = 1}, 0, 0, false},
    {"register read of 64 bytes", kRead, {.request = 0x52, .address = 0x07F0}, 0, 64, false},
    {"configuration download longer than the table", kWrite, {.request = 0x51, .value = 0, .address = 512}, 32, 0, false},
    {"download chunk of 16 bytes", kWrite, {.request = 0x50, .value = 0, .address = 65280}, 16, 0, false},
    {"download into image 2", kWrite, {.request = 0x50, .value = 2, .address = 65280}, 32, 0, false},
    {"erase of block 2", kWrite, {.request = 0x57, .value = 0x0200}, 0, 0, false},
    {"flash read past the image area", kRead, {.request = 0x55, .value = 0, .address = 0xFFF0}, 0, 32, false},
    {"flash read of 256 bytes", kRead, {.request = 0x55, .value = 0, .address = 0}, 0, 256, false},
    {"register read with a zero time-out", kRead, {.timeOut = 0, .request = 0x52, .address = 0x5820}, 0, 1, false},
    {"device descriptor of 17 bytes", kReply, {.type = 1}, 0, 17, false},
    {"unknown vendor request", kWrite, {.request = 0x99}, 0, 0, false},
};

TEST(FilterCommandTableTest, OnlyWhatTheTableAllowsReachesTheChip) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case, so the refusal list holds only this case's call.
    TlxPc pc;
    auto device = pc.Open();
    ASSERT_TRUE(device);
    std::vector<uint8_t> out(c.out);
    os::IoResult r = device->Control(c.code, c.block.Bytes(c.extra), out);
    auto refusals = pc.World().Core()->refusals;
    if (c.allowed) {
      EXPECT_EQ(r.stage, os::IoResult::Stage::kDone);
      // gtest builds the streamed message only when the check fails, so front() is reached only
      // when the list is non-empty.
      EXPECT_TRUE(refusals.empty()) << refusals.front();
    } else {
      // A refused call fails at its start with error 31 and leaves exactly one refusal entry.
      EXPECT_EQ(r.stage, os::IoResult::Stage::kStartFailed);
      EXPECT_EQ(r.error, 31u);
      EXPECT_EQ(refusals.size(), 1u);
    }
  }
}

}  // namespace
