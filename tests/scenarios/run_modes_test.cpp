// Whole runs of the real program as a process in its other modes and with
// its other image kinds: hubs already current (the question, "/MP"), no hub,
// the configuration-file and dump variants, a failed driver installation, and
// the built-in demo machine run twice.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/program_run.h"

namespace {

using testsupport::CarriedImage;
using testsupport::kImageVersion;
using testsupport::RootHubs;
using testsupport::RunMachine;
using testsupport::RunOutcome;

constexpr const char* kUsbClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kDownloadFile = "C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin";
constexpr size_t kSmallImage = 40000;  // a configuration file or dump must stay within the largest image size

class RunModesTest : public testsupport::ProgramRunTest {
 protected:
  // Hubs that already run the carried image's version.
  static nlohmann::json CurrentHubs(int count) {
    return RootHubs(count, {{"chip", {{"runningVersion", kImageVersion}, {"images", {"running", "running"}}}}});
  }
  // The first bytes of the carried image (its version bytes included).
  static std::vector<uint8_t> SmallImage() {
    auto image = CarriedImage();
    image.resize(kSmallImage);
    return image;
  }
  static std::vector<uint8_t> DownloadFileOf(const std::vector<uint8_t>& image, uint8_t endMarker) {
    std::vector<uint8_t> file(image.size() + 2);
    file[0] = static_cast<uint8_t>(image.size());
    file[1] = static_cast<uint8_t>(image.size() >> 8);
    std::copy(image.begin(), image.end(), file.begin() + 2);
    file.push_back(endMarker);
    file.push_back(static_cast<uint8_t>(std::accumulate(image.begin(), image.end(), 0u)));
    return file;
  }
  // Both images of hub0 hold `table` (when given) and `download`.
  static void ExpectWritten(const testsupport::SavedState& state, const std::vector<uint8_t>& download,
                            const std::vector<uint8_t>& table = {}) {
    for (int image : {0, 1}) {
      auto area = state.Image("hub0", image);
      EXPECT_TRUE(std::equal(download.begin(), download.end(), area.begin() + 256)) << "image " << image;
      if (!table.empty()) {
        EXPECT_TRUE(std::equal(table.begin(), table.end(), area.begin())) << "image " << image;
      }
    }
  }
};

TEST_F(RunModesTest, LatestVersionQuestion) {
  struct Case {
    const char* name;
    int answer;
    bool updated;
  };
  const Case cases[] = {{"Cancel", 2, false}, {"OK", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machine = RunMachine(CurrentHubs(2));
    machine["messageBoxAnswers"] = {c.answer};
    RunOutcome run = Run(machine, {});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), 0);
    // No worker ran after Cancel: the download file was never built.
    EXPECT_EQ(run.state.Exists(kDownloadFile), c.updated);
    EXPECT_EQ(run.state.RestartCount(), c.updated ? 1 : 0);
  }
}

TEST_F(RunModesTest, ProductionModeAsksNothingAndUpdates) {
  nlohmann::json machine = RunMachine(CurrentHubs(2));
  machine["messageBoxAnswers"] = {2};  // a question would be answered Cancel
  RunOutcome run = Run(machine, {"/MP"});
  EXPECT_EQ(run.Code(), 0);
  ASSERT_TRUE(run.state.Exists(kDownloadFile));
  EXPECT_EQ(run.state.RestartCount(), 1);
}

TEST_F(RunModesTest, UpdatingAgainWritesHubsThatAlreadyRunTheVersion) {
  // The hubs run the image's version, from images that are not the file's
  // (as after a power cut while image 1 was written: the hub boots the new
  // image 0, image 1 is broken). "/MP" or OK to the question asks for the
  // update anyway; no hub was written, yet the run announced a successful
  // update and restarted the PC.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int answer;  // of the question, were it asked
  };
  const Case cases[] = {{"production mode", {"/MP"}, 2}, {"OK to the question", {}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machine = RunMachine(CurrentHubs(2));
    machine["messageBoxAnswers"] = {c.answer};
    RunOutcome run = Run(machine, c.args);
    ASSERT_EQ(run.Code(), 0);
    auto download = run.state.File(kDownloadFile);
    ASSERT_TRUE(download.has_value());
    ExpectWritten(run.state, *download);
    EXPECT_EQ(run.state.RestartCount(), 1);
  }
}

TEST_F(RunModesTest, AFailedRewriteOfAHubAlreadyCurrentFailsTheRun) {
  // OK to the question, and hub1's download fails: the search counted hub1
  // as current before the rewrite, which must not pass it now.
  nlohmann::json hubs = CurrentHubs(2);
  hubs[1]["faults"] = {
      {"requests", {{{"kind", "downloadFirmware"}, {"chunk", 5}, {"occurrence", 1}, {"times", 1}, {"error", 31}}}}};
  nlohmann::json machine = RunMachine(hubs);
  machine["messageBoxAnswers"] = {1};
  RunOutcome run = Run(machine, {});
  EXPECT_EQ(run.Code(), -1);
  EXPECT_EQ(run.state.RestartCount(), 0);
}

TEST_F(RunModesTest, ConsoleEndsEarlyOnlyWhenEveryHubIsCurrent) {
  // Every hub gets its line (the run used to stop at the first one).
  RunOutcome run = Run(RunMachine(CurrentHubs(2)), {"/DOS", "/A"});
  EXPECT_EQ(run.Code(), 0);
  for (int hub : {0, 1}) {
    EXPECT_TRUE(run.OutHas("===Hub[" + std::to_string(hub) +
                           "], FW Versoin[230830150104] The Firmware version has been the latest version\n"))
        << run.child.out;
  }
  EXPECT_FALSE(run.state.Exists(kDownloadFile));
  EXPECT_EQ(run.state.RestartCount(), 0);
}

TEST_F(RunModesTest, DisplayModeDoesNotDecideWhichHubsAreUpdated) {
  // hub0 already runs the image's version, hub1 an older one: the console
  // prints hub0's line and updates hub1, as the silent mode does.
  nlohmann::json hubs = {
      testsupport::RunHub(0, 1, 2, {{"chip", {{"runningVersion", kImageVersion}, {"images", {"running", "running"}}}}}),
      testsupport::RunHub(1, 3, 4)};
  for (const char* mode : {"/DOS", "/SILENT"}) {
    SCOPED_TRACE(mode);
    RunOutcome run = Run(RunMachine(hubs), {mode, "/A"});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), 0) << run.child.out;
    EXPECT_EQ(run.OutHas("===Hub[0], FW Versoin[230830150104]"), std::string(mode) == "/DOS");
    EXPECT_FALSE(run.OutHas("===Hub[1], FW Versoin[221117150104] The Firmware version has been the latest version"));
    auto download = run.state.File(kDownloadFile);
    ASSERT_TRUE(download.has_value());
    auto area = run.state.Image("hub1", 1);
    EXPECT_TRUE(std::equal(download->begin(), download->end(), area.begin() + 256));
    EXPECT_EQ(run.state.RestartCount(), 1);
  }
}

TEST_F(RunModesTest, NoHubFailsWithItsCodeAndRemovesTheDriver) {
  RunOutcome run = Run(RunMachine(nlohmann::json::array()), {"/DOS", "/A"});
  EXPECT_EQ(run.Code(), -4);
  EXPECT_TRUE(run.OutHas("Can't Find TLX508x Hub Controller in current platform"));
  auto filters = run.state.MultiSz(kUsbClassKey, "UpperFilters");
  EXPECT_EQ(std::count(filters.begin(), filters.end(), "TALXFILTER"), 0);
  EXPECT_EQ(run.state.RestartCount(), 0);
}

TEST_F(RunModesTest, ConfigurationFileBringsItsTable) {
  std::vector<uint8_t> table(256, 0xFF);
  table[0x84] = 0x9E;
  table[0x85] = 0x3A;
  table[0x10] = 0x5A;
  uint32_t sum = 0;  // a table without its checksum is refused at start-up
  for (int i = 4; i < 255; ++i) sum += table[i];
  table[0xFF] = static_cast<uint8_t>(sum);
  auto download = DownloadFileOf(SmallImage(), 0x4B);
  std::vector<uint8_t> file = table;
  file.insert(file.end(), download.begin(), download.end());
  nlohmann::json machine = RunMachine(RootHubs(1));
  machine["files"] = {{{"path", "C:\\TLXTool\\Config_230830_15_01_04.bin"},
                       {"host", PutHostFile("config.bin", file)}}};
  RunOutcome run = Run(machine, {"/DOS", "/U", "Config_230830_15_01_04.bin"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  EXPECT_EQ(run.state.File(kDownloadFile), download);
  ExpectWritten(run.state, download, table);
  EXPECT_TRUE(run.state.Exists("C:\\TLXTool\\Config_230830_15_01_04.bin"));  // the user's file stays
}

TEST_F(RunModesTest, ReloadedHubsAreFoundAgainByTheFilesVendorId) {
  // A table that gives the hubs another vendor ID: after their reset they
  // announce it, and only a search for that ID finds them again.
  std::vector<uint8_t> table(256, 0xFF);
  table[0x84] = 0x2B;
  table[0x85] = 0x1A;
  uint32_t sum = 0;
  for (int i = 4; i < 255; ++i) sum += table[i];
  table[0xFF] = static_cast<uint8_t>(sum);
  auto download = DownloadFileOf(SmallImage(), 0x4B);
  std::vector<uint8_t> file = table;
  file.insert(file.end(), download.begin(), download.end());
  nlohmann::json machine = RunMachine(testsupport::HubChain(2));
  machine["resources"] = testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}});
  machine["files"] = {{{"path", "C:\\TLXTool\\Config_230830_15_01_04.bin"},
                       {"host", PutHostFile("config.bin", file)}}};
  RunOutcome run = Run(machine, {"/DOS", "/DBG", "3", "/U", "Config_230830_15_01_04.bin"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  EXPECT_TRUE(run.ErrHas("Assign  pUtility.m_strVID_Indetifyr[1a2b],"));
  for (const char* hub : {"hub0", "hub1"}) {
    SCOPED_TRACE(hub);
    EXPECT_EQ(run.state.ResetCount(hub), 1u);
    EXPECT_EQ(run.state.RunningVersion(hub), kImageVersion);
    EXPECT_EQ(run.state.Json()["usb"]["chips"][hub]["bootVid"], 0x1A2B);
  }
  for (int hub = 0; hub < 2; ++hub)
    EXPECT_TRUE(run.OutHas("The Hub[" + std::to_string(hub) + "] FW Update PASS \n")) << run.child.out;
}

TEST_F(RunModesTest, DumpIsAPlainImageWithATrailer) {
  auto image = SmallImage();
  std::vector<uint8_t> dump = image;
  const uint8_t trailer[] = {0x23, 0x08, 0x30, 0x15, 0x01, 0x04, 1, 0x9E, 0x3A, 0, 0, 0, 0};
  dump.insert(dump.end(), std::begin(trailer), std::end(trailer));
  const std::string maker = "Korvane";
  dump.insert(dump.end(), maker.begin(), maker.end());
  dump.resize(image.size() + 57, 0);
  nlohmann::json machine = RunMachine(RootHubs(1));
  machine["files"] = {{{"path", "C:\\TLXTool\\TLX508xFW.bin"}, {"host", PutHostFile("dump.bin", dump)}}};
  RunOutcome run = Run(machine, {"/DOS", "/U", "TLX508xFW.bin"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  auto download = DownloadFileOf(image, 0x4B);  // revision 0x11: end marker 4B
  EXPECT_EQ(run.state.File(kDownloadFile), download);
  ExpectWritten(run.state, download);
  // The hub keeps its own configuration table: a dump carries none.
  auto area = run.state.Image("hub0", 0);
  EXPECT_FALSE(std::equal(image.begin(), image.begin() + 256, area.begin()));
  EXPECT_TRUE(run.state.Exists("C:\\TLXTool\\TLX508xFW.bin"));   // the dump stays
  EXPECT_FALSE(run.state.Exists("C:\\TLXTool\\230830150104.bin"));  // its converted image goes
}

TEST_F(RunModesTest, FailedDriverInstallationEndsTheRun) {
  nlohmann::json machine = RunMachine(RootHubs(1));
  machine["filterDriver"]["installed"] = false;
  machine["faults"] = {{"processStartErrors", {{"rundll32.exe", 2}}}};
  RunOutcome run = Run(machine, {"/A"});
  ASSERT_TRUE(run.child.exited);
  EXPECT_EQ(run.Code(), -20);
  EXPECT_FALSE(run.state.Exists(kDownloadFile));
}

TEST_F(RunModesTest, UnattendedModesEndWhenTheRunIsOver) {
  // A failed check: the process ends by itself with the run's code.
  for (const char* mode : {"/SILENT", "/DOS"}) {
    SCOPED_TRACE(mode);
    RunOutcome run = Run(RunMachine(RootHubs(1)), {mode, "/C", kImageVersion.c_str()});
    ASSERT_TRUE(run.child.exited);
    EXPECT_FALSE(run.child.timedOut);
    EXPECT_EQ(run.Code(), -1);
  }
}

TEST_F(RunModesTest, DemoMachineUpdatesThenReportsTheLatestVersion) {
  RunOutcome first = RunBuiltIn({});
  ASSERT_TRUE(first.child.exited);
  EXPECT_EQ(first.Code(), 0);
  EXPECT_EQ(first.state.RestartCount(), 1);
  for (const char* hub : {"hub0", "hub1"}) {
    auto area = first.state.Image(hub, 1);
    auto download = first.state.File(kDownloadFile);
    ASSERT_TRUE(download.has_value());
    EXPECT_TRUE(std::equal(download->begin(), download->end(), area.begin() + 256)) << hub;
  }
  // After the restart and the power-off the hubs run what was written.
  RunOutcome second = RunBuiltIn({"/DOS", "/A"}, false);
  EXPECT_EQ(second.Code(), 0);
  EXPECT_TRUE(second.OutHas("The Firmware version has been the latest version"));
  EXPECT_EQ(second.state.RestartCount(), 1);
}

}  // namespace
