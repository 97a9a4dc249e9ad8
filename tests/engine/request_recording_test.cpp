// The device requests of one hub's update, as the OS surface records them,
// against the filter driver's command table: every 24-byte block in order,
// with its control code and its input and output lengths. The expected
// blocks are written here from the command table, not from the code.
#include <gtest/gtest.h>

#include "os/sim/filter_driver.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunPc;

constexpr uint32_t kReply = 0x0022200C, kWrite = 0x00222010, kRead = 0x00222014;

// One line of the command table, repeated `min` to `max` times, with
// `Address` growing by `step` from one repetition to the next.
struct Expected {
  const char* what;
  uint32_t code, type, request, value, address;
  size_t in, out;
  size_t min = 1, max = 1;
  uint32_t step = 0;
};

constexpr size_t kDownloadFile = 65276;  // the carried image of 65272 bytes + 4
constexpr size_t kRounded = 65280;       // sent in 2040 chunks of 32

std::vector<Expected> ImageWrite(uint32_t image) {
  const size_t fullReads = kDownloadFile / 255;
  return {
      {"erase block 0", kWrite, 2, 0x57, (0u << 8) | image, 0, 24, 0},
      {"erase status", kRead, 2, 0x52, 0, 0x07FF, 24, 1, 1, 100},  // polled until the erase has ended
      {"erase block 1", kWrite, 2, 0x57, (1u << 8) | image, 0, 24, 0},
      {"erase status", kRead, 2, 0x52, 0, 0x07FF, 24, 1, 1, 100},  // polled until the erase has ended
      {"table chunk", kWrite, 2, 0x51, image, 256, 56, 0, 8, 8},
      {"table read back", kRead, 2, 0x55, image, 0, 24, 255},
      {"table read back, last byte", kRead, 2, 0x55, image, 255, 24, 1},
      {"chip revision", kRead, 2, 0x52, 0, 0x5820, 24, 1},
      {"firmware chunk", kWrite, 2, 0x50, image, kRounded, 56, 0, kRounded / 32, kRounded / 32},
      {"download file read back", kRead, 2, 0x55, image, 256, 24, 255, fullReads, fullReads, 255},
      {"download file read back, rest", kRead, 2, 0x55, image, static_cast<uint32_t>(256 + fullReads * 255), 24,
       kDownloadFile - fullReads * 255},
  };
}

std::vector<Expected> OneHubUpdate() {
  std::vector<Expected> rows;
  // Port set-up: read, then write back one byte (power-on value 0).
  for (auto [reg, value] : {std::pair{0x3601u, 0x80u}, {0x3611u, 0x80u}, {0x3621u, 0x80u}, {0x3000u, 0u},
                            {0x3100u, 0u}, {0x3200u, 0u}}) {
    rows.push_back({"port register read", kRead, 2, 0x52, 0, reg, 24, 1});
    rows.push_back({"port register write", kWrite, 2, 0x53, value, reg, 25, 0});
  }
  rows.push_back({"chip revision", kRead, 2, 0x52, 0, 0x5820, 24, 1});
  rows.push_back({"own table of image 0", kRead, 2, 0x55, 0, 0, 24, 32, 8, 8, 32});
  for (uint32_t image : {0u, 1u})
    for (const Expected& e : ImageWrite(image)) rows.push_back(e);
  return rows;
}

bool Matches(const Expected& e, const os::DeviceRequestRecord& r, uint32_t address) {
  if (r.code != e.code || r.input.size() != e.in || r.outputLength != e.out) return false;
  auto b = os::sim::CommandBlock::Parse(r.input);
  return b.timeOut == 2500 && b.type == e.type && b.index == 0 && b.request == e.request && b.value == e.value &&
         b.address == address;
}

TEST(RequestRecordingTest, OneHubsUpdateSendsTheBlocksOfTheCommandTable) {
  RunPc pc(RootHubs(1));
  ASSERT_TRUE(pc.PrepareWorkers(L"/DBG 3 /A"));
  pc.Machine().ClearDeviceRequests();
  pc.RunWorkers(1);
  ASSERT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 1);

  std::vector<os::DeviceRequestRecord> records;
  for (auto& r : pc.Machine().DeviceRequests())
    if (r.code == kReply || r.code == kWrite || r.code == kRead) records.push_back(r);
  size_t at = 0;
  for (const Expected& e : OneHubUpdate()) {
    size_t count = 0;
    while (count < e.max && at < records.size() &&
           Matches(e, records[at], e.address + static_cast<uint32_t>(count * e.step))) {
      EXPECT_EQ(records[at].result.stage, os::IoResult::Stage::kDone) << e.what;
      ++at, ++count;
    }
    ASSERT_GE(count, e.min) << e.what << " at request " << at << ": "
                            << (at < records.size() ? os::DeviceRequestLine(records[at]) : "end of the recording");
  }
  EXPECT_EQ(at, records.size()) << "more requests than the update needs";
}

TEST(RequestRecordingTest, EveryRecordCarriesItsTimeAndResult) {
  RunPc pc(RootHubs(1));
  ASSERT_TRUE(pc.PrepareWorkers(L"/DBG 3 /A"));
  auto records = pc.Machine().DeviceRequests();
  ASSERT_FALSE(records.empty());
  uint64_t previous = 0;
  for (const auto& r : records) {
    EXPECT_GE(r.timeMs, previous);
    previous = r.timeMs;
  }
  // A text line names the device, the code, the block and the outcome.
  os::DeviceRequestRecord r;
  r.path = L"\\\\.\\USBPDO_7";
  r.code = kRead;
  r.input = {0xC4, 0x09, 0, 0};
  r.outputLength = 1;
  r.result = {os::IoResult::Stage::kStartFailed, 31, 0};
  r.timeMs = 1234;
  EXPECT_EQ(os::DeviceRequestLine(r),
            "1234 \\\\.\\USBPDO_7 code=0x00222014 in=C4090000 out=1 result=start-failed error=31 bytes=0");
}

}  // namespace
