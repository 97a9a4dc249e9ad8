// The built program run as a process on a simulated PC: exit codes as the
// shell sees them, the debug channel, and what the run leaves on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/sim_pc.h"

namespace {

namespace fs = std::filesystem;

const std::string kMachine = std::string(TLX_SOURCE_DIR) + "/tests/scenarios/entry_pc.json";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::FreshTempFolder("tlx-program-test"); }
  void TearDown() override { fs::remove_all(folder); }

  testsupport::ChildResult Run(const std::vector<std::string>& args, std::string machine = kMachine) {
    return testsupport::RunChild(TLX_PROGRAM, args,
                                 {{"TLX_SIM_MACHINE", machine}, {"TLX_SIM_STATE", (folder / "state.json").string()}});
  }
  // The fixture machine with one more file of `size` bytes in the program folder.
  std::string MachineWithImage(const std::string& name, size_t size) {
    std::ofstream(folder / "image.bin", std::ios::binary) << std::string(size, '\x5A');
    nlohmann::json scenario = nlohmann::json::parse(std::ifstream(kMachine));
    scenario["files"].push_back({{"path", "C:\\TLXTool\\" + name}, {"host", "image.bin"}});
    std::string path = (folder / "machine.json").string();
    std::ofstream(path) << scenario.dump();
    return path;
  }
  // The paths of the files the run left on the machine's disk.
  std::set<std::string> FilesLeft() {
    std::set<std::string> paths;
    nlohmann::json state = nlohmann::json::parse(std::ifstream(folder / "state.json"));
    for (const auto& item : state.at("files"))
      if (!item.value("directory", false)) paths.insert(item.at("path").get<std::string>());
    return paths;
  }

  fs::path folder;
};

TEST_F(ProgramTest, ExitCodesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"/DOS", "/P3", "0570", "/P2", "0571"}, -10},
      {{"/DOS", "/C", "23021117"}, -10},
      {{"/A", "/P2", "0571", "/P3", "0570"}, -10},
      {{"/?"}, 0},
      {{"/DOS"}, 0},
      {{"/DOS", "/U", "NOT_THERE.BIN"}, -10},
      {{"/DOS", "/U", "FOLDER.BIN"}, -14},
  };
  for (const Case& c : cases) {
    auto result = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + "\n" + result.err);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.SignedCode(), c.code);
    EXPECT_EQ(result.shellStatus, c.code & 0xFF);
  }
}

TEST_F(ProgramTest, RejectedLineEndsWith246ForTheShell) {
  auto result = Run({"/DOS", "/P3", "0570", "/P2", "0571"});
  EXPECT_EQ(result.shellStatus, 246);
}

TEST_F(ProgramTest, OversizedImageIsInvalid) {
  auto result = Run({"/DOS", "/U", "BIG.BIN"}, MachineWithImage("BIG.BIN", 65273));
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.SignedCode(), -14);
  auto left = FilesLeft();
  EXPECT_TRUE(left.count("C:\\TLXTool\\BIG.BIN"));
  EXPECT_FALSE(left.count("C:\\TLXTool\\230830_15_01_04.bin"));
}

// An accepted command line goes on to the run, whose own outcome (no hub
// in this machine) is not the command line's business.
void ExpectAccepted(const testsupport::ChildResult& result) {
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_NE(result.SignedCode(), -10);
  EXPECT_NE(result.SignedCode(), -14);
}

TEST_F(ProgramTest, LargestImageIsAccepted) {
  ExpectAccepted(Run({"/DOS", "/A", "/U", "MAX.BIN"}, MachineWithImage("MAX.BIN", 65272)));
}

TEST_F(ProgramTest, DebugLevelThreeShowsAllThreePrefixes) {
  auto result = Run({"/DBG", "3"});
  EXPECT_NE(result.err.find("\r\nMSG::"), std::string::npos);
  EXPECT_NE(result.err.find("\r\nWRN::"), std::string::npos);
  EXPECT_NE(result.err.find("\r\nERR::"), std::string::npos);

  auto quiet = Run({"/A"});
  EXPECT_EQ(quiet.err.find("::"), std::string::npos) << quiet.err;
}

TEST_F(ProgramTest, RunKeepsTheUserFileAndRemovesItsOwn) {
  // The user's image holds its version bytes: a shorter file is no image.
  ExpectAccepted(Run({"/DOS", "/A", "/U", "MINE.BIN"}, MachineWithImage("MINE.BIN", 0x5000)));
  auto left = FilesLeft();
  EXPECT_TRUE(left.count("C:\\TLXTool\\MINE.BIN"));
  EXPECT_FALSE(left.count("C:\\TLXTool\\230830_15_01_04.bin"));
  EXPECT_FALSE(left.count("C:\\TLXTool\\TLX508xFWUpg.ini"));
}

TEST_F(ProgramTest, ConsoleModePrintsTheTitleLine) {
  auto result = Run({"/DOS", "/A"});
  EXPECT_NE(result.out.find("=====TALX Hub FWUpg Tool(Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3)======"),
            std::string::npos);
  auto window = Run({"/A"});
  EXPECT_EQ(window.out, "");
}

}  // namespace
