// The program in window mode at a terminal, used the way a person uses it:
// message boxes seen and answered with keys, the result read in its colour,
// the dialog closed with OK or the window's close, and the exit code the
// shell sees afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/sim_pc.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::ForegroundAt;
using testsupport::ShellQuote;
using testsupport::TmuxSession;

constexpr uint32_t kRed = 0x3232FA;  // 250, 50, 50

bool Has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class TerminalViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    folder_ = testsupport::FreshTempFolder("tlx-view-");
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // The shell command that runs the program on `scenario` in window mode.
  // The clock runs at 20 times real speed: quick, and still a real-time
  // clock as a person at a terminal gets it.
  std::string Command(const nlohmann::json& scenario, const std::string& tail = "") {
    auto file = folder_ / "pc.json";
    std::ofstream(file) << scenario.dump(2);
    return "env -u TLX_SIM_STATE TLX_SIM_SPEED=20 TLX_SIM_MACHINE=" + ShellQuote(file.string()) + " " +
           ShellQuote(TLX_PROGRAM) + tail;
  }

  static std::string Exit(int shellStatus) { return "TLX-EXIT=" + std::to_string(shellStatus); }

  std::filesystem::path folder_;
};

// A machine without the filter driver whose installer cannot be started.
nlohmann::json InstallerFails() { return {{"faults", {{"processStartErrors", {{"rundll32.exe", 2}}}}}}; }

// A machine whose registry shows the filter driver but whose driver file is
// missing, with no hub on its USB bus.
nlohmann::json DriverFileMissingNoHub() {
  return {{"filterDriver", {{"registered", true}, {"file", false}}}, {"usb", {{"hostControllers", nlohmann::json::array()}}}};
}

TEST_F(TerminalViewTest, FailedInstallationShowsItsBoxAndEndsAfterOk) {
  TmuxSession tmux(Command(InstallerFails()));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
    return Has(s, "Please install Korvane Filter Driver !!") && Has(s, "Error") && Has(s, "[   OK   ]");
  })) << tmux.LastScreen();
  // The dialog is drawn behind the box.
  EXPECT_TRUE(Has(tmux.LastScreen(), "Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3"));
  tmux.Press("Enter");
  // The installation failure ends the process at once with -20.
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(236)); })) << tmux.LastScreen();
  EXPECT_FALSE(Has(tmux.LastScreen(), "Please install"));  // the terminal's own screen is back
}

TEST_F(TerminalViewTest, ResultInRedWaitsForTheUserToCloseTheDialog) {
  // OK, Esc and q end the dialog alike: the process ends with the recorded code.
  for (const char* key : {"Enter", "Escape", "q"}) {
    SCOPED_TRACE(key);
    TmuxSession tmux(Command(DriverFileMissingNoHub()));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "Can not find Korvane Filter Driver !!"); }))
        << tmux.LastScreen();
    tmux.Press("Enter");
    // The start-up failure stops the run (it used to install the driver
    // again and start a run): the dialog shows the failure in red with its
    // OK button, and waits; the process ends with the failure's code, -20.
    ASSERT_TRUE(tmux.WaitFor(
        [](const std::string& s) {
          return Has(s, "Failed!!") && ForegroundAt(s, "Failed!!") == kRed && Has(s, "[   OK   ]") &&
                 !Has(s, "Can not find");
        },
        true))
        << tmux.LastScreen();
    EXPECT_FALSE(Has(tmux.Screen(), "TLX-EXIT="));
    tmux.Press(key);
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(236)); })) << tmux.LastScreen();
  }
}

TEST_F(TerminalViewTest, WithoutKeysTheEndOfInputIsTakenAsOk) {
  // Standard input is not a terminal: nothing is drawn, no key is awaited,
  // and the failed start ends the process as OK would, with its code.
  TmuxSession tmux(Command(DriverFileMissingNoHub(), " < /dev/null"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(236)); })) << tmux.LastScreen();
  EXPECT_FALSE(Has(tmux.LastScreen(), "Korvane USB 3.2 Hub"));
}

TEST_F(TerminalViewTest, WithoutItsConfigurationTheDialogShowsTheFailureAndEndsWithItsCode) {
  // The INI file cannot be written: no option is read and no run starts; the
  // loader's message comes first, then the dialog shows the failure until
  // the person closes it, and the process ends with -1 (it used to end with 0).
  nlohmann::json scenario = {{"resources", {{{"type", "INI"}, {"id", 138}, {"remove", true}}}}};
  TmuxSession tmux(Command(scenario, " /U X.BIN"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "Load Ini File failed, strItemName[]"); }))
      << tmux.LastScreen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
    return Has(s, "508FWUpgradeTool") && Has(s, "Failed!!") && Has(s, "[   OK   ]") && !Has(s, "Load Ini");
  })) << tmux.LastScreen();
  EXPECT_FALSE(Has(tmux.LastScreen(), "Korvane USB 3.2 Hub"));  // the title is set after the options
  tmux.Press("q");
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(255)); })) << tmux.LastScreen();
}

TEST_F(TerminalViewTest, TheUsageBoxFitsAnEightyByTwentyFourTerminal) {
  // Its last lines and its OK button used to fall below the screen's edge.
  TmuxSession tmux(Command(InstallerFails(), " /?"), 80, 24);
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
    return Has(s, "Your Input: /?") && Has(s, "more lines not shown") && Has(s, "[   OK   ]") && Has(s, "Enter: OK");
  })) << tmux.LastScreen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(0)); })) << tmux.LastScreen();
}

TEST_F(TerminalViewTest, QuestionOfTheCommandLineIsAnsweredBeforeAnyDialog) {
  // "/?" shows its usage box while the command line is read, before the
  // dialog exists; the box alone is drawn and OK ends the program with 0.
  TmuxSession tmux(Command(InstallerFails(), " /?"), 100, 40);
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "Question") && Has(s, "Your Input: /?"); }))
      << tmux.LastScreen();
  EXPECT_FALSE(Has(tmux.LastScreen(), "Korvane USB 3.2 Hub"));
  tmux.Press("Escape");  // an OK-only box: Esc answers OK too
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(0)); })) << tmux.LastScreen();
}

}  // namespace
