// A test fixture with the program's process-wide objects on a fresh
// simulated PC: the utility object (`pUtility`) and the dialog
// (`pFWUpdateDlg`), as the program has them when its dialog starts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dialog.h"
#include "platform/hub_utility.h"
#include "tests/support/sim_pc.h"

namespace testsupport {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(os::sim::SimMachine::DefaultScenario()); }
  void TearDown() override { Shutdown(); }

  // Starts over on a machine built from `scenario`.
  void Boot(const nlohmann::json& scenario);
  void Shutdown();

  // Runs the dialog's whole initialisation with `commandLine` as the folded
  // command text; answers the exit code when the process ended during it.
  std::optional<int> Init(const std::wstring& commandLine);
  // Only the configuration and the command line, the way the initialisation
  // starts; answers the exit code when the process ended during it.
  std::optional<int> Parse(const std::wstring& commandLine);

  os::sim::SimMachine& Machine() { return pc->Machine(); }
  CMy508FWUpgradeToolDlg& Dlg() { return *dialog; }
  CHubUtility& Utility() { return *pUtility; }
  // Texts of the message boxes shown so far.
  std::vector<std::wstring> BoxTexts();
  bool DebugLogHas(const std::wstring& fragment);

  std::unique_ptr<SimPc> pc;
  std::unique_ptr<CMy508FWUpgradeToolDlg> dialog;
};

// The default machine's program folder and the carried image's path there.
inline const std::wstring kProgramDir = L"C:\\TLXTool";
inline const std::wstring kCarriedImage = L"C:\\TLXTool\\230830_15_01_04.bin";

// A firmware image of `size` bytes with the version bytes 23 08 30 15 01 04
// at 0x200 when it is long enough to hold them.
std::string FirmwareImage(size_t size);

}  // namespace testsupport
