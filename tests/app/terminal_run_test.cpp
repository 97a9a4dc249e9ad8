// Whole update runs in window mode at a terminal, followed the way a person
// follows them: the hub rows appear, the bars fill, the questions and
// messages are answered with keys, the final text is read in its colour and
// OK ends the program. The machine's state afterwards shows what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/program_run.h"
#include "tests/support/sim_pc.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::ForegroundAt;
using testsupport::RootHubs;
using testsupport::RunMachine;
using testsupport::SavedState;
using testsupport::ShellQuote;
using testsupport::TmuxSession;

constexpr uint32_t kGreen = 0x32FA32;  // 50, 250, 50
constexpr const char* kPowerOff = "The firmware update process is successful.";
constexpr const char* kQuestion = "The Firmware version has been the latest version.";
constexpr const char* kDownloadFile = "C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin";

bool Has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }
std::string Exit(int shellStatus) { return "TLX-EXIT=" + std::to_string(shellStatus); }

// A bar on a screen captured with colours: its length and how many of its
// cells are filled in `colour`.
struct BarCells {
  int length = 0;
  int filled = 0;
};

// The bar that follows `label` on its line (the overall bar, which has no
// label, is the first bar of the screen when `label` is empty).
std::optional<BarCells> BarAfter(const std::string& screen, const std::string& label, uint32_t colour) {
  for (const auto& line : testsupport::ScreenCells(screen)) {
    std::string text;
    for (const auto& cell : line) text += cell.text.size() == 1 ? cell.text : "?";
    size_t from = 0;
    if (!label.empty()) {
      from = text.find(label);
      if (from == std::string::npos) continue;
    }
    size_t open = text.find(" [", from);
    if (open == std::string::npos) continue;
    size_t close = text.find(']', open + 2);
    if (close == std::string::npos) continue;
    BarCells bar;
    for (size_t at = open + 2; at < close; ++at) {
      ++bar.length;
      if (line[at].background == colour) ++bar.filled;
    }
    return bar;
  }
  return std::nullopt;
}

// The first hub row's bar while the hub is written: partly filled.
bool FirstRowFilling(const std::string& screen) {
  auto bar = BarAfter(screen, "Hub 1:", kGreen);
  return bar && bar->filled > 0 && bar->filled < bar->length;
}

class TerminalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    folder_ = testsupport::FreshTempFolder("tlx-terminal-run-");
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // The shell command that runs the program in window mode on `machine` with
  // the clock at `speed` times real speed, saving the machine's state.
  std::string Command(const nlohmann::json& machine, int speed, const std::string& tail = "") {
    auto file = folder_ / "pc.json";
    std::ofstream(file) << machine.dump(1);
    std::filesystem::remove(State());  // every run starts from the machine as described
    return "env TLX_SIM_STATE=" + ShellQuote(State().string()) + " TLX_SIM_SPEED=" + std::to_string(speed) +
           " TLX_SIM_MACHINE=" + ShellQuote(file.string()) + " " + ShellQuote(TLX_PROGRAM) + tail;
  }
  std::filesystem::path State() const { return folder_ / "state.json"; }

  // After the power-off message: the final text in green and the dialog
  // waiting for OK; OK ends the program with 0. With `overallFull`, the
  // overall bar must also stand full in green: the progress timer fills it at
  // its first tick after the run has finished (until then it only animates).
  static void AcknowledgeAndClose(TmuxSession& tmux, bool overallFull = false) {
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor(
        [overallFull](const std::string& s) {
          if (overallFull) {
            auto overall = BarAfter(s, "", kGreen);
            if (!overall || overall->filled != overall->length) return false;
          }
          return !Has(s, kPowerOff) && Has(s, "Pass!!") && Has(s, "Please AC POWER OFF!") &&
                 ForegroundAt(s, "Pass!!") == kGreen;
        },
        true))
        << tmux.LastScreen();
    EXPECT_FALSE(Has(tmux.Screen(), "TLX-EXIT="));  // the dialog waits for the person
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(0)); })) << tmux.LastScreen();
  }

  std::filesystem::path folder_;
};

TEST_F(TerminalRunTest, OlderHubIsUpdatedWhileThePersonWatches) {
  // Erases and transfers slow enough that the bar stands between empty and
  // full for several seconds of real time.
  nlohmann::json chip = {{"chip", {{"eraseMs", 2500}, {"requestLatencyMs", 2}}}};
  TmuxSession tmux(Command(RunMachine(RootHubs(1, chip)), 2, " /A"));
  ASSERT_TRUE(tmux.Started());
  // The hub's row: its speed and the version it runs.
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
    return Has(s, "Hub 1:") && Has(s, "USB 3.0") && Has(s, "221117_15_01_04") && Has(s, "Processing!!");
  })) << tmux.LastScreen();
  EXPECT_TRUE(Has(tmux.LastScreen(), "Update Version:  230830150104"));
  EXPECT_FALSE(Has(tmux.LastScreen(), "Hub 2:"));
  // The row's bar fills while the hub is written ...
  ASSERT_TRUE(tmux.WaitFor(FirstRowFilling, true)) << tmux.LastScreen();
  // ... and is full when the run announces the power-off.
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, kPowerOff) && Has(s, "Warning"); }, true))
      << tmux.LastScreen();
  auto row = BarAfter(tmux.LastScreen(), "Hub 1:", kGreen);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->filled, row->length);
  AcknowledgeAndClose(tmux, true);

  SavedState state(State());
  auto download = state.File(kDownloadFile);
  ASSERT_TRUE(download.has_value());
  for (int image : {0, 1}) {
    auto area = state.Image("hub0", image);
    EXPECT_TRUE(std::equal(download->begin(), download->end(), area.begin() + 256)) << "image " << image;
  }
  EXPECT_EQ(state.RestartCount(), 1);
}

TEST_F(TerminalRunTest, LatestVersionQuestionIsAnsweredWithKeys) {
  struct Case {
    const char* key;
    bool updated;
  };
  // Esc answers Cancel: nothing is done. Enter answers OK: the run goes on.
  for (const Case& c : {Case{"Escape", false}, Case{"Enter", true}}) {
    SCOPED_TRACE(c.key);
    nlohmann::json current = {{"chip", {{"runningVersion", testsupport::kImageVersion}}}};
    TmuxSession tmux(Command(RunMachine(RootHubs(2, current)), 20));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
      return Has(s, kQuestion) && Has(s, "Warning") && Has(s, "Cancel") && Has(s, "Hub 2:");
    })) << tmux.LastScreen();
    EXPECT_TRUE(Has(tmux.LastScreen(), "230830_15_01_04"));
    tmux.Press(c.key);
    if (c.updated) {
      ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return !Has(s, kQuestion) && Has(s, kPowerOff); }))
          << tmux.LastScreen();
      AcknowledgeAndClose(tmux);
    } else {
      ASSERT_TRUE(tmux.WaitFor(
          [](const std::string& s) {
            return !Has(s, kQuestion) && ForegroundAt(s, "The lastest Version!!(0)") == kGreen;
          },
          true))
          << tmux.LastScreen();
      EXPECT_FALSE(Has(tmux.Screen(), "TLX-EXIT="));
      tmux.Press("Enter");
      ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(0)); })) << tmux.LastScreen();
    }
    SavedState state(State());
    EXPECT_EQ(state.Exists(kDownloadFile), c.updated);
    EXPECT_EQ(state.RestartCount(), c.updated ? 1 : 0);
  }
}

TEST_F(TerminalRunTest, KeysDuringTheRunDoNotEndIt) {
  // Enter, Esc and q while the hub is written: the run goes on to its end
  // (here a failure: the hub comes back from its reset with the old
  // version) and the program ends with the run's code once OK is pressed.
  nlohmann::json chip = {{"chip", {{"eraseMs", 2500}, {"requestLatencyMs", 2}}},
                         {"faults", {{"returnWithOldVersion", true}}}};
  nlohmann::json machine = RunMachine(RootHubs(1, chip));
  machine["resources"] = testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}});
  TmuxSession tmux(Command(machine, 2));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(FirstRowFilling, true)) << tmux.LastScreen();
  for (const char* key : {"Enter", "Escape", "q"}) tmux.Press(key);
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, "Failed!!(-7)"); })) << tmux.LastScreen();
  EXPECT_FALSE(Has(tmux.Screen(), "TLX-EXIT="));  // the dialog waits for the person
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Has(s, Exit(249)); })) << tmux.LastScreen();
  SavedState state(State());
  auto download = state.File(kDownloadFile);
  ASSERT_TRUE(download.has_value());
  for (int image : {0, 1}) {  // both images were written to the end
    auto area = state.Image("hub0", image);
    EXPECT_TRUE(std::equal(download->begin(), download->end(), area.begin() + 256)) << "image " << image;
  }
}

}  // namespace
