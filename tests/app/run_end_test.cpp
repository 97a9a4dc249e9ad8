// What ends the dialog while an update runs: nothing. OK, Enter, Esc and the
// close box pressed while the workers write leave the run to finish, clean
// up and end with its own exit code; OK is disabled and the machine is kept
// awake meanwhile. Once the run is over OK and close work again.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunPc;

// Every hub comes back from its reset with the old version: the run writes
// both images, resets, and fails with -7 at its very end.
nlohmann::json FailingAtTheEnd() {
  return {{"resources", testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}})}};
}

struct DuringTheRun {
  bool okEnabled = true;
  bool runHeld = false;
  bool ended = true;  // the dialog had a result after the presses
};

TEST(RunEndTest, EndRequestsDuringARunAreRefused) {
  RunPc pc(RootHubs(2, {{"faults", {{"returnWithOldVersion", true}}}}), FailingAtTheEnd());
  CMy508FWUpgradeToolDlg& dialog = pc.Dlg();
  std::optional<DuringTheRun> during;
  std::atomic<bool> stop{false};
  auto presser = os::Env().StartThread([&] {
    auto& env = os::Env();
    while (!stop && dialog.m_Model.Pos(dlg::kIdRowProgress[0]) < 10) env.Sleep(50);
    if (stop) return;
    // Enter and the OK button, then Esc and the close box, as the views send them.
    dialog.PostCommand(dlg::kIdOk);
    dialog.PostCommand(dlg::kResultCancel);
    dialog.m_Loop.Post([&] {
      during = DuringTheRun{dialog.m_Model.Get(dlg::kIdOk).enabled, pc.Machine().RunHeld(),
                            dialog.m_Model.ModalResult().has_value()};
    });
  });
  const int code = pc.Run(L"/DBG 3");
  stop = true;
  presser->Join(os::kInfinite);

  ASSERT_TRUE(during.has_value()) << "the presses came after the run";
  EXPECT_FALSE(during->okEnabled);
  EXPECT_TRUE(during->runHeld);
  EXPECT_FALSE(during->ended);
  EXPECT_TRUE(pc.Logged(L"OK refused, the update is still running"));
  EXPECT_TRUE(pc.Logged(L"Close refused, the update is still running"));
  // The run went to its end: both hubs were reset and found wrong, and the
  // process ends with the run's code, not with the 0 it had when OK came.
  EXPECT_EQ(code, -7);
  EXPECT_EQ(pc.ResultText(), L"Failed!!(-7)");
  EXPECT_TRUE(dialog.m_Model.Get(dlg::kIdOk).enabled);
  EXPECT_FALSE(pc.Machine().RunHeld());
}

TEST(RunEndTest, OkAndCloseEndTheDialogOnceTheRunIsOver) {
  for (uint32_t command : {dlg::kIdOk, uint32_t{dlg::kResultCancel}}) {
    SCOPED_TRACE(command);
    RunPc pc(nlohmann::json::array());  // no hub: the run ends at once with -4
    CMy508FWUpgradeToolDlg& dialog = pc.Dlg();
    // A view keeps the dialog open after the run; the press comes once it is over.
    dialog.vAttachView([&dialog, command] {
      if (dialog.bRunOver() && !dialog.m_Model.ModalResult()) dialog.OnCommand(command);
    });
    EXPECT_EQ(pc.Run(L"/DBG 3"), -4);
    EXPECT_EQ(dialog.m_Model.ModalResult(), command == dlg::kIdOk ? dlg::kResultOk : dlg::kResultCancel);
    EXPECT_FALSE(pc.Logged(L"refused, the update is still running"));
  }
}

}  // namespace
