// An update never leaves a hub without a bootable image and never reports a
// pass it did not earn: image 0 is finished and read back before image 1 is
// erased, failed erases and read-backs fail the image, only good tables are
// written, and every hub gets the end marker of its own chip revision.
#include <gtest/gtest.h>

#include "engine/firmware_image.h"
#include "os/sim/filter_driver.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using nlohmann::json;
using testsupport::RootHubs;
using testsupport::RunPc;

constexpr const wchar_t* kUpdate = L"/DBG 3 /A";
const std::string kOld = testsupport::kOldVersion;
const std::string kNew = testsupport::kImageVersion;

std::string VersionText(const os::sim::HubChip::Version& v) {
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4], v[5]);
  return text;
}

// The version the chip runs after the hubs are powered off and on.
std::string VersionAfterPowerCycle(RunPc& pc, const std::string& hub) {
  pc.Chip(hub).PowerCycle();  // the workers have ended: nothing else touches the chip
  return VersionText(pc.Chip(hub).RunningVersion());
}

std::vector<uint8_t> Table(const std::vector<uint8_t>& area) { return {area.begin(), area.begin() + 256}; }

struct FilterRequest {
  os::sim::CommandBlock block;
  uint32_t outputLength;
};

// The filter driver requests of the recording, decoded.
std::vector<FilterRequest> FilterRequests(RunPc& pc) {
  std::vector<FilterRequest> out;
  for (const auto& r : pc.Machine().DeviceRequests())
    if ((r.code == os::sim::kIoctlWrite || r.code == os::sim::kIoctlRead || r.code == os::sim::kIoctlReply) &&
        r.input.size() >= 24)
      out.push_back({os::sim::CommandBlock::Parse(r.input), r.outputLength});
  return out;
}

TEST(SafeUpdateTest, ImageZeroIsWrittenAndReadBackBeforeImageOneIsErased) {
  RunPc pc(RootHubs(1));
  ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
  pc.Machine().ClearDeviceRequests();
  pc.RunWorkers(1);
  ASSERT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 1);
  auto requests = FilterRequests(pc);
  auto first = [&](auto match) {
    for (size_t i = 0; i < requests.size(); ++i)
      if (match(requests[i].block)) return i;
    return requests.size();
  };
  auto last = [&](auto match) {
    for (size_t i = requests.size(); i-- > 0;)
      if (match(requests[i].block)) return i;
    return requests.size();
  };
  auto erase = [](uint32_t image) { return [image](const auto& b) { return b.request == 0x57 && (b.value & 0xFF) == image; }; };
  auto firmwareChunk = [](uint32_t image) { return [image](const auto& b) { return b.request == 0x50 && b.value == image; }; };
  auto readBack = [](uint32_t image) { return [image](const auto& b) { return b.request == 0x55 && b.value == image && b.address >= 256; }; };
  size_t image1Erased = first(erase(1));
  ASSERT_LT(image1Erased, requests.size());
  EXPECT_LT(last(firmwareChunk(0)), image1Erased);
  EXPECT_LT(last(readBack(0)), image1Erased);
  EXPECT_GT(first(readBack(1)), last(firmwareChunk(1)));

  // Each image's table and download file are read back whole, at most 255 bytes a read.
  const size_t downloadSize = pc.DownloadFile().size();
  for (uint32_t image : {0u, 1u}) {
    size_t table = 0, download = 0;
    for (size_t i = last(firmwareChunk(image)); i < requests.size(); ++i) {
      const auto& b = requests[i].block;
      if (b.request != 0x55 || b.value != image) continue;
      EXPECT_LE(requests[i].outputLength, 255u);
      (b.address < 256 ? table : download) += requests[i].outputLength;
    }
    EXPECT_EQ(download, downloadSize) << "image " << image;
    size_t tableReads = 0;
    for (size_t i = first(erase(image)); i < first(firmwareChunk(image)); ++i)
      if (requests[i].block.request == 0x55 && requests[i].block.value == image) tableReads += requests[i].outputLength;
    EXPECT_EQ(tableReads, 256u) << "image " << image;
  }
}

TEST(SafeUpdateTest, AFailedImageIsReportedAndTheHubStillBoots) {
  struct Case {
    const char* name;
    json faults;
    std::wstring message;
    bool image1Untouched;
    std::string bootsWith;
  };
  auto request = [](const char* kind, int occurrence) {
    return json{{"requests", {{{"kind", kind}, {"occurrence", occurrence}, {"error", 31}}}}};
  };
  const Case cases[] = {
      {"first firmware chunk of image 0", request("downloadFirmware", 1), L"Failed to update FW to Hub[0] in image 0", true, kOld},
      {"a middle firmware chunk of image 0", request("downloadFirmware", 1000), L"Failed to update FW to Hub[0] in image 0", true, kOld},
      {"erase of image 0 refused", request("erase", 1), L"Failed to update config table in image 0", true, kOld},
      {"second erase of image 0 refused", request("erase", 2), L"Failed to update config table in image 0", true, kOld},
      {"erase never finishes", {{"eraseNeverFinishes", true}}, L"Failed to update config table in image 0", true, kOld},
      {"table chunk of image 0", request("downloadConfig", 3), L"Failed to update config table in image 0", true, kOld},
      {"erase of image 1 refused", request("erase", 3), L"Failed to update config table in image 1", false, kNew},
      {"last firmware chunk of image 1", request("downloadFirmware", 2 * 2040), L"Failed to update FW to Hub[0] in image 1", false, kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPc pc(RootHubs(1, {{"faults", c.faults}}));
    const std::vector<uint8_t> image1 = pc.Image("hub0", 1);
    ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
    pc.RunWorkers(1);
    EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 0);
    EXPECT_EQ(pc.Dlg().strResultMessage(), c.message);
    if (c.image1Untouched) {
      EXPECT_EQ(pc.Image("hub0", 1), image1);
    }
    EXPECT_EQ(VersionAfterPowerCycle(pc, "hub0"), c.bootsWith);
  }
}

TEST(SafeUpdateTest, ATableThatDoesNotReadBackFailsItsImage) {
  // The table of image 0 cannot be read: the hub's own table comes from
  // image 1, and the written table of image 0 cannot be verified.
  RunPc pc(RootHubs(1, {{"faults", {{"unreadableConfig", {0}}}}}));
  const std::vector<uint8_t> image1 = pc.Image("hub0", 1);
  ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
  pc.RunWorkers(1);
  EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 0);
  EXPECT_EQ(pc.Dlg().strResultMessage(), L"Failed to update config table in image 0");
  EXPECT_TRUE(pc.Logged(L"ucTargetNumber[0], image 0 read back failed at offset 0"));
  EXPECT_EQ(pc.Image("hub0", 1), image1);
}

TEST(SafeUpdateTest, ReadBackFindsADifferentByte) {
  RunPc pc(RootHubs(1));
  ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
  pc.RunWorkers(1);
  auto file = pc.Utility().HubDownloadFile(0);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(pc.Utility().bVerifyImageArea(0, 256, *file, 1));
  (*file)[40000] ^= 0x01;
  EXPECT_FALSE(pc.Utility().bVerifyImageArea(0, 256, *file, 1));
  EXPECT_TRUE(pc.Logged(L"ucTargetNumber[0], image 1 read back differs at offset 40256"));
}

TEST(SafeUpdateTest, OnlyGoodTablesAreWritten) {
  struct Case {
    const char* name;
    json hub;
    int tableFrom;  // 1: image 1's table as it was; 2: the default table
    uint16_t vid;
  };
  const json otherVid = {{"usb3", {{"vid", "0x1234"}}}, {"usb2", {{"vid", "0x1234"}}}};
  json blank0 = {{"chip", {{"images", {"blank", "running"}}}}};
  json blankBoth = {{"chip", {{"images", {"blank", "blank"}}}}};
  json blankBothOtherVid = blankBoth;
  blankBothOtherVid.merge_patch(otherVid);
  const Case cases[] = {
      {"image 0 erased", blank0, 1, 0x3A9E},
      {"both erased", blankBoth, 2, 0x3A9E},
      // The tables carry the maker's vendor ID, the hub announces another.
      {"tables of another vendor", otherVid, 2, 0x1234},
      {"both erased, hub of another vendor", blankBothOtherVid, 2, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPc pc(RootHubs(1, c.hub));
    const std::vector<uint8_t> image1Table = Table(pc.Image("hub0", 1));
    // A hub of another vendor is searched for by its vendor ID.
    ASSERT_TRUE(pc.PrepareWorkers(c.vid == 0x3A9E ? kUpdate : L"/DBG 3 /A /VID 1234"));
    pc.RunWorkers(1);
    EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 1);
    auto written = Table(pc.Image("hub0", 0));
    EXPECT_EQ(written, Table(pc.Image("hub0", 1)));
    if (c.tableFrom == 1) {
      EXPECT_EQ(written, image1Table);
      EXPECT_TRUE(pc.Logged(L"Read Config from Device[0] Fail. Try to read config from image 1!"));
    } else {
      EXPECT_TRUE(pc.Logged(L"Read Config from Device[0] Fail. Use Korvane default config!"));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&written[0x18])), "Korvane");
    }
    // The written table carries the hub's vendor ID and a valid checksum.
    EXPECT_EQ(written[0x84] | written[0x85] << 8, c.vid);
    unsigned sum = 0;
    for (int i = 4; i < 255; ++i) sum += written[i];
    EXPECT_EQ(written[255], static_cast<uint8_t>(sum));
    EXPECT_EQ(VersionAfterPowerCycle(pc, "hub0"), kNew);
  }
}

TEST(SafeUpdateTest, EveryHubGetsTheEndMarkerOfItsOwnRevision) {
  // End markers by bits 5..4 of the revision register, as the chip's maker lists them.
  const std::map<int, uint8_t> markers = {{0x11, 0x4B}, {0x21, 0x3C}, {0x32, 0x2D}, {0x02, 0xAA}};
  json hubs = RootHubs(4);
  int h = 0;
  for (const auto& [revision, marker] : markers) hubs[h++]["chip"]["revision"] = revision;
  RunPc pc(hubs);
  ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
  pc.RunWorkers(4);
  const size_t n = pc.DownloadFile().size() - 4;
  h = 0;
  for (const auto& [revision, marker] : markers) {
    const std::string hub = "hub" + std::to_string(h++);
    SCOPED_TRACE(hub);
    for (int image : {0, 1}) EXPECT_EQ(pc.Image(hub, image)[256 + 2 + n], marker) << "image " << image;
    EXPECT_EQ(VersionAfterPowerCycle(pc, hub), kNew);
  }
}

}  // namespace
