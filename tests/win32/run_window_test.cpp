// A whole update run in window mode on a simulated PC with five hubs, its
// dialog drawn in a real window: the window is captured during the run and
// after it (PNG files in TLX_CAPTURE_DIR, else the temporary folder), and its
// controls are read back through the Win32 API and from the pictures. Needs
// a desktop (xvfb-run under Linux); skipped without one.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "os/win32/win_api.h"
#include "os/win32/windows_surface.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"
#include "views/win32/win32_dialog_view.h"
#include "views/win32/window_capture.h"

#include <commctrl.h>

namespace {

constexpr uint32_t kBarGreen = dlg::Rgb(50, 250, 50);

bool CanCreateWindows() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  ::DestroyWindow(probe);
  return true;
}

std::wstring CaptureFolder() {
  if (auto chosen = os::win32::EnvironmentValue(L"TLX_CAPTURE_DIR")) return *chosen + L"\\";
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  return temp;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  ::GetWindowTextW(hwnd, text, 512);
  return text;
}

// What a picture and the Win32 API show of the window at one moment.
struct Seen {
  ui::WindowPicture picture;
  bool saved = false;
  std::wstring result;
  COLORREF resultColour = 0;
  bool attentionShown = false;
  LRESULT overallPos = -1;
  uint32_t overallBarColour = 0;
  LRESULT rowPos[dlg::kHubRows] = {-1, -1, -1, -1, -1};
  std::wstring rowVersion[dlg::kHubRows];
  std::wstring modelRowVersion[dlg::kHubRows];
  bool rowShown[dlg::kHubRows] = {};
  COLORREF rowBarPixel[dlg::kHubRows] = {};  // inside the filled part, from the picture
};

// The window view, made as the program makes it, kept in `view` for looks.
dlg::DialogViewFactory WindowFactory(ui::Win32DialogView*& view) {
  return [&view](CMy508FWUpgradeToolDlg& d) -> std::unique_ptr<dlg::IDialogView> {
    auto made = std::make_unique<ui::Win32DialogView>(d);
    if (!made->Hwnd()) return nullptr;
    view = made.get();
    return made;
  };
}

Seen Look(ui::Win32DialogView& view, const std::wstring& file) {
  Seen seen;
  HWND dialog = view.Hwnd();
  view.Refresh();
  seen.picture = ui::CaptureWindow(dialog);
  seen.saved = ui::SavePng(seen.picture, CaptureFolder() + file);
  auto item = [&](uint32_t id) { return ::GetDlgItem(dialog, static_cast<int>(id)); };
  seen.result = TextOf(item(dlg::kIdResult));
  HDC dc = ::GetDC(item(dlg::kIdResult));
  ::SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(item(dlg::kIdResult)));
  seen.resultColour = ::GetTextColor(dc);
  ::ReleaseDC(item(dlg::kIdResult), dc);
  seen.attentionShown = ::IsWindowVisible(item(dlg::kIdAttention));
  seen.overallPos = ::SendMessageW(item(dlg::kIdOverallProgress), PBM_GETPOS, 0, 0);
  seen.overallBarColour = static_cast<uint32_t>(::SendMessageW(item(dlg::kIdOverallProgress), PBM_GETBARCOLOR, 0, 0));
  RECT frame;
  ::GetWindowRect(dialog, &frame);
  for (int row = 0; row < dlg::kHubRows; ++row) {
    seen.rowShown[row] = ::IsWindowVisible(item(dlg::kIdRowLabel[row]));
    HWND bar = item(dlg::kIdRowProgress[row]);
    seen.rowPos[row] = ::SendMessageW(bar, PBM_GETPOS, 0, 0);
    seen.rowVersion[row] = TextOf(item(dlg::kIdRowVersion[row]));
    seen.modelRowVersion[row] = view.Dialog().m_Model.Text(dlg::kIdRowVersion[row]);
    RECT box;
    ::GetWindowRect(bar, &box);
    // 5 % along the bar, a few pixels below its top edge.
    const int x = box.left - frame.left + (box.right - box.left) / 20 + 3;
    const int y = box.top - frame.top + 5;
    seen.rowBarPixel[row] = seen.picture.ColourAt(x, y);
  }
  return seen;
}

TEST(RunWindowTest, TheWindowDuringAndAfterAnUpdate) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no desktop to create windows on";
  testsupport::RunPc pc(testsupport::RootHubs(dlg::kHubRows));
  CMy508FWUpgradeToolDlg& dialog = pc.Dlg();
  ui::Win32DialogView* view = nullptr;
  dialog.m_ViewFactory = WindowFactory(view);

  // A watcher on the simulated PC's clock asks the dialog thread for a look
  // once the bars have moved, and again once the run is over; then OK.
  std::optional<Seen> during;
  std::optional<Seen> after;
  std::atomic<bool> stop{false};
  auto watcher = os::Env().StartThread([&] {
    auto& env = os::Env();
    while (!stop && dialog.m_Model.Pos(dlg::kIdRowProgress[0]) < 30) env.Sleep(100);
    if (stop) return;
    dialog.m_Loop.Post([&] { during = Look(*view, L"tlx-window-during-run.png"); });
    while (!stop && dialog.m_Loop.TimerRunning(CMy508FWUpgradeToolDlg::kProgressTimer)) env.Sleep(100);
    if (stop) return;
    dialog.m_Loop.Post([&] {
      after = Look(*view, L"tlx-window-after-run.png");
      dialog.OnCommand(dlg::kIdOk);
    });
  });
  const int exitCode = pc.Run(L"/DBG 3");
  stop = true;
  watcher->Join(os::kInfinite);

  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(during.has_value());
  ASSERT_TRUE(after.has_value());

  EXPECT_TRUE(during->saved);
  EXPECT_TRUE(during->attentionShown);
  EXPECT_GE(during->rowPos[0], 30);
  EXPECT_EQ(during->rowBarPixel[0], kBarGreen);
  for (int row = 0; row < dlg::kHubRows; ++row) {
    EXPECT_TRUE(during->rowShown[row]) << row;
    EXPECT_EQ(during->rowVersion[row], during->modelRowVersion[row]) << row;
    EXPECT_NE(during->rowVersion[row].find(L"221117"), std::wstring::npos) << row;
  }

  EXPECT_TRUE(after->saved);
  EXPECT_EQ(after->result, pc.ResultText());
  EXPECT_NE(after->result.find(L"Pass!!"), std::wstring::npos);
  EXPECT_EQ(after->resultColour, dlg::Rgb(50, 250, 50));
  EXPECT_EQ(after->overallPos, 100);
  EXPECT_EQ(after->overallBarColour, kBarGreen);
  for (int row = 0; row < dlg::kHubRows; ++row) {
    EXPECT_TRUE(after->rowShown[row]) << row;
    EXPECT_EQ(after->rowPos[row], 100) << row;
    EXPECT_EQ(after->rowBarPixel[row], kBarGreen) << row;
    // The version each hub reported after its reset, as the model has it.
    EXPECT_EQ(after->rowVersion[row], after->modelRowVersion[row]) << row;
  }
}

// Enter, Esc, the OK button and the close box reach the window while the
// workers write, and a logoff asks whether the session may end: the run goes
// on to its end and the process ends with the run's own code (-7: the hubs
// come back from their reset with the old version), not with the 0 it had
// when the keys came. Afterwards OK works again.
TEST(RunWindowTest, KeysAndTheCloseBoxDoNotEndARun) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no desktop to create windows on";
  testsupport::RunPc pc(testsupport::RootHubs(2, {{"faults", {{"returnWithOldVersion", true}}}}),
                        {{"resources", testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}})}});
  CMy508FWUpgradeToolDlg& dialog = pc.Dlg();
  ui::Win32DialogView* view = nullptr;
  dialog.m_ViewFactory = WindowFactory(view);
  std::atomic<bool> stop{false};
  std::optional<LRESULT> sessionEndAllowed;
  std::optional<BOOL> okEnabled;
  std::optional<bool> endedDuringRun;
  auto presser = os::Env().StartThread([&] {
    auto& env = os::Env();
    while (!stop && dialog.m_Model.Pos(dlg::kIdRowProgress[0]) < 10) env.Sleep(50);
    if (stop) return;
    HWND hwnd = view->Hwnd();
    HWND ok = ::GetDlgItem(hwnd, static_cast<int>(dlg::kIdOk));
    ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(dlg::kIdOk, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    ::PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    env.Sleep(500);  // the window's messages are taken every 15 ms
    dialog.m_Loop.Post([&, hwnd, ok] {
      sessionEndAllowed = ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      okEnabled = ::IsWindowEnabled(ok);
      endedDuringRun = dialog.m_Model.ModalResult().has_value();
    });
    while (!stop && !dialog.bRunOver()) env.Sleep(100);
    if (stop) return;
    dialog.m_Loop.Post([&, hwnd] { ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0); });
  });
  const int exitCode = pc.Run(L"/DBG 3");
  stop = true;
  presser->Join(os::kInfinite);

  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(endedDuringRun.has_value()) << "the keys came after the run";
  EXPECT_FALSE(*endedDuringRun);
  EXPECT_EQ(*sessionEndAllowed, FALSE);
  EXPECT_FALSE(*okEnabled);
  // Each of them reached the dialog and was refused.
  EXPECT_TRUE(pc.Logged(L"OK refused, the update is still running"));
  EXPECT_TRUE(pc.Logged(L"Close refused, the update is still running"));
  EXPECT_EQ(exitCode, -7);
  EXPECT_EQ(pc.ResultText(), L"Failed!!(-7)");
  EXPECT_EQ(dialog.m_Model.ModalResult(), dlg::kResultOk);  // Enter, once the run was over
}

}  // namespace
