// The update dialog's Win32 window on a simulated PC: the window made from
// template 102 against the dialog model, the custom controls answering their
// messages and painting, the system menu's About box, the hidden modes'
// position rule and the buttons reaching the dialog's loop. Skipped where the
// process cannot create windows (no desktop).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os/sim/scheduler.h"
#include "os/sim/watch_pace.h"
#include "os/win32/win_api.h"
#include "tests/support/dialog_fixture.h"
#include "views/win32/gdi_objects.h"
#include "views/win32/view_factory.h"
#include "views/win32/win32_dialog_view.h"
#include "views/win32/window_capture.h"

#include <commctrl.h>

namespace {

// These values are compared directly with what GetTextColor, GetPixel and the bar's colour
// messages return.
constexpr uint32_t kRed = dlg::Rgb(250, 0, 0);
constexpr uint32_t kGreen = dlg::Rgb(50, 250, 50);
constexpr uint32_t kBlue = dlg::Rgb(0, 0, 255);

// Reads at most 511 characters, so longer window text is cut off.
std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  ::GetWindowTextW(hwnd, text, 512);
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return name;
}

// Each test gets the fixture's dialog and a Win32 window for it. The test is skipped when no
// window can be created.
class DialogWindowTest : public testsupport::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    view = std::make_unique<ui::Win32DialogView>(Dlg());
    if (!view->Hwnd()) GTEST_SKIP() << "no desktop to create windows on";
  }
  void TearDown() override {
    // The window is destroyed before the fixture tears down the dialog and the machine.
    view.reset();
    DialogTest::TearDown();
  }

  // GetDlgItem finds the child window by its control id, and Send goes straight to that child.
  HWND Item(uint32_t id) { return ::GetDlgItem(view->Hwnd(), static_cast<int>(id)); }
  LRESULT Send(uint32_t id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(Item(id), message, wParam, lParam);
  }
  // The colours the dialog gives a static control when it is painted.
  std::pair<COLORREF, COLORREF> StaticColours(uint32_t id) {
    // WM_CTLCOLORSTATIC goes to the dialog together with the control's own DC. The handler sets
    // text and background colours on that DC, and they are read back before the DC is released.
    HDC dc = ::GetDC(Item(id));
    ::SendMessageW(view->Hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Item(id)));
    std::pair<COLORREF, COLORREF> colours{::GetTextColor(dc), ::GetBkColor(dc)};
    ::ReleaseDC(Item(id), dc);
    return colours;
  }

  std::unique_ptr<ui::Win32DialogView> view;
};

TEST_F(DialogWindowTest, TheTemplateHoldsEveryControlOfTheModel) {
  // Each model control must exist with the window class its kind maps to and with the model's
  // visibility. Controls other than progress bars must also show the template text, and statics
  // must use the model's alignment, taken from the SS_TYPEMASK bits.
  for (const dlg::Control& control : Dlg().m_Model.All()) {
    SCOPED_TRACE(control.id);
    HWND item = Item(control.id);
    ASSERT_NE(item, nullptr);
    switch (control.kind) {
      case dlg::Kind::kTextProgress: EXPECT_EQ(ClassOf(item), L"msctls_progress32"); break;
      case dlg::Kind::kButton: EXPECT_EQ(ClassOf(item), L"Button"); break;
      default: EXPECT_EQ(ClassOf(item), L"Static"); break;
    }
    if (control.kind != dlg::Kind::kTextProgress) {
      EXPECT_EQ(TextOf(item), control.templateText);
    }
    EXPECT_EQ(::IsWindowVisible(item) != 0, control.visible);
    const LONG_PTR style = ::GetWindowLongPtrW(item, GWL_STYLE);
    if (control.kind == dlg::Kind::kStatic || control.kind == dlg::Kind::kColourStatic) {
      const LONG_PTR align = style & SS_TYPEMASK;
      EXPECT_EQ(align, control.align == dlg::Align::kCentre  ? SS_CENTER
                       : control.align == dlg::Align::kRight ? SS_RIGHT
                                                             : SS_LEFT);
    }
  }
  EXPECT_EQ(TextOf(view->Hwnd()), L"508FWUpgradeTool");
  EXPECT_TRUE(::IsWindowVisible(view->Hwnd()));
  // The custom controls took over their template controls.
  for (uint32_t id : {dlg::kIdHubCount, dlg::kIdResult, dlg::kIdRowVersion[0], dlg::kIdRowVersion[4]}) {
    EXPECT_NE(view->ColourStatic(id), nullptr) << id;
  }
  for (uint32_t id : dlg::kIdRowProgress) EXPECT_NE(view->Progress(id), nullptr) << id;
  EXPECT_NE(view->Progress(dlg::kIdOverallProgress), nullptr);
}

TEST_F(DialogWindowTest, SystemMenuAboutEntryAndIcon) {
  HMENU menu = ::GetSystemMenu(view->Hwnd(), FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = ::GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  // The About entry must be the last item of the system menu, with command id 16, and the item
  // just before it must be a separator.
  EXPECT_EQ(::GetMenuItemID(menu, count - 1), 16u);
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, count - 1, text, 128, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&About 508FWUpgradeTool...");
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof(separator);
  separator.fMask = MIIM_FTYPE;
  ASSERT_TRUE(::GetMenuItemInfoW(menu, count - 2, TRUE, &separator));
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
  EXPECT_NE(::SendMessageW(view->Hwnd(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(view->Hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
}

// Reads the About box while it is open and closes it with its OK button.
std::vector<std::wstring> g_aboutTexts;
// Runs on a thread timer inside the About box's modal message loop. Until the box exists, it
// returns and the 20 ms timer fires again. Once the box is found, it stops the timer, records the
// text of every child and presses OK.
void CALLBACK CloseAbout(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND about = ::FindWindowW(L"#32770", L"About 508FWUpgradeTool");
  if (!about) return;
  ::KillTimer(nullptr, timer);
  for (HWND child = ::GetWindow(about, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    g_aboutTexts.push_back(TextOf(child));
  }
  ::SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(DialogWindowTest, TheAboutEntryOpensTheAboutBox) {
  // Both command values must open the box. The timer is set before the send because WM_SYSCOMMAND
  // does not return while the box is open.
  for (WPARAM command : {WPARAM{16}, WPARAM{31}}) {
    g_aboutTexts.clear();
    ::SetTimer(nullptr, 0, 20, CloseAbout);
    ::SendMessageW(view->Hwnd(), WM_SYSCOMMAND, command, 0);  // returns once the box is closed
    EXPECT_NE(std::find(g_aboutTexts.begin(), g_aboutTexts.end(), L"508FWUpgradeTool, Version 1.0"),
              g_aboutTexts.end());
    EXPECT_NE(std::find(g_aboutTexts.begin(), g_aboutTexts.end(), L"OK"), g_aboutTexts.end());
  }
}

TEST_F(DialogWindowTest, ModelChangesReachTheWindow) {
  auto& model = Dlg().m_Model;
  // Every change goes into the model only. Refresh then pushes all of them to the window, and the
  // checks read the window side.
  model.SetTitle(CMy508FWUpgradeToolDlg::kTitle);
  model.SetLabel(dlg::kIdResult, L"Pass!!", kGreen, dlg::Font{L"Arial", 40, 700});
  model.Show(dlg::kIdAttention, true);
  model.Show(dlg::kIdRowLabel[4], false);
  model.SetText(dlg::kIdRowVersion[0], L"230830150104");
  model.SetTextColour(dlg::kIdRowVersion[0], kBlue);
  model.SetPos(dlg::kIdRowProgress[1], 37);
  model.Enable(dlg::kIdOk, false);
  view->Refresh();

  EXPECT_EQ(TextOf(view->Hwnd()), CMy508FWUpgradeToolDlg::kTitle);
  EXPECT_EQ(TextOf(Item(dlg::kIdResult)), L"Pass!!");
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, kGreen);
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(Send(dlg::kIdResult, WM_GETFONT)), sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, 40);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_STREQ(font.lfFaceName, L"Arial");
  EXPECT_TRUE(::IsWindowVisible(Item(dlg::kIdAttention)));
  EXPECT_FALSE(::IsWindowVisible(Item(dlg::kIdRowLabel[4])));
  EXPECT_EQ(TextOf(Item(dlg::kIdRowVersion[0])), L"230830150104");
  EXPECT_EQ(StaticColours(dlg::kIdRowVersion[0]).first, kBlue);
  EXPECT_EQ(Send(dlg::kIdRowProgress[1], PBM_GETPOS), 37);
  EXPECT_FALSE(::IsWindowEnabled(Item(dlg::kIdOk)));
  // Unchanged colours stay the system's.
  EXPECT_EQ(StaticColours(dlg::kIdRowVersion[1]).first, ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(StaticColours(dlg::kIdRowVersion[1]).second, ::GetSysColor(COLOR_BTNFACE));
}

TEST_F(DialogWindowTest, ProgressMessagesAnswerThePreviousValueAndReachTheModel) {
  const uint32_t bar = dlg::kIdRowProgress[2];
  auto& model = Dlg().m_Model;
  // Each range message returns the previous range: 0..100 at first, so MAKELONG(0, 100), and after
  // that 0..200.
  EXPECT_EQ(Send(bar, PBM_SETRANGE32, 0, 200), MAKELONG(0, 100));
  // PBM_GETRANGE with TRUE returns the low end and with FALSE the high end, and it fills in the
  // PBRANGE when one is passed.
  EXPECT_EQ(Send(bar, PBM_GETRANGE, TRUE, 0), 0);
  PBRANGE range{};
  EXPECT_EQ(Send(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 200);
  EXPECT_EQ(range.iHigh, 200);
  EXPECT_EQ(Send(bar, PBM_SETRANGE, 0, MAKELPARAM(10, 90)), MAKELONG(0, 200));
  const int32_t before = model.Pos(bar);
  // PBM_SETPOS returns the model's previous position. Then the step goes from 1 to 5, STEPIT moves
  // 50 to 55 and returns 50, and DELTAPOS 10 moves 55 to 65 and returns 55.
  EXPECT_EQ(Send(bar, PBM_SETPOS, 50), before);
  EXPECT_EQ(Send(bar, PBM_SETSTEP, 5), 1);
  EXPECT_EQ(Send(bar, PBM_STEPIT), 50);
  EXPECT_EQ(Send(bar, PBM_DELTAPOS, 10), 55);
  EXPECT_EQ(Send(bar, PBM_GETPOS), 65);
  EXPECT_EQ(model.Pos(bar), 65);
  // 500 is above the 10..90 range set before, so the position becomes 90; the return value is
  // still the previous 65.
  EXPECT_EQ(Send(bar, PBM_SETPOS, 500), 65);
  EXPECT_EQ(Send(bar, PBM_GETPOS), 90);  // clamped to the range

  // The first time a colour is set, the message returns dlg::kSystemColour. Later gets return the
  // colour that was stored.
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, PBM_SETBARCOLOR, 0, kRed)), dlg::kSystemColour);
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, PBM_GETBARCOLOR)), kRed);
  EXPECT_EQ(model.Get(bar).progress.barColour, kRed);
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, PBM_SETBKCOLOR, 0, kBlue)), dlg::kSystemColour);
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, PBM_GETBKCOLOR)), kBlue);

  // The control's own messages, 1126 to 1132.
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, 1126, 0, kGreen)), dlg::kSystemColour);
  // 1126 returns its previous colour: the system value first, then kGreen.
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, 1126, 0, kBlue)), kGreen);
  EXPECT_EQ(static_cast<uint32_t>(Send(bar, 1128, 0, kRed)), dlg::kSystemColour);
  // 1130 and 1131 also return their previous setting, and 1130 with 1 turns on showPercent in the
  // model.
  EXPECT_EQ(Send(bar, 1130, 1), 0);
  EXPECT_TRUE(model.Get(bar).progress.showPercent);
  EXPECT_EQ(Send(bar, 1130, 0), 1);
  EXPECT_EQ(Send(bar, 1131, 2), 1);
  EXPECT_EQ(Send(bar, 1131, 0), 2);
  EXPECT_EQ(Send(bar, 1132, 30), 20);  // the marquee block's length in percent
  EXPECT_EQ(Send(bar, 1132, 40), 30);
  EXPECT_EQ(Send(bar, 0x0400 + 99, 1, 1), 0);  // a message of nobody's
}

// The bar paints what it holds: the filled part in the bar colour, the rest
// in the background colour, the percentage in two colours across the split.
TEST_F(DialogWindowTest, TheBarPaintsItsFillAndText) {
  const uint32_t bar = dlg::kIdOverallProgress;
  // Position 50 of 0..100 fills the left half of the bar, so x = right/4 lies in the fill and x =
  // 3*right/4 in the rest.
  Send(bar, PBM_SETRANGE32, 0, 100);
  Send(bar, PBM_SETPOS, 50);
  Send(bar, PBM_SETBARCOLOR, 0, kRed);
  Send(bar, PBM_SETBKCOLOR, 0, kBlue);
  RECT client;
  ::GetClientRect(Item(bar), &client);
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  // The bitmap matches the bar's client area, so WM_PRINTCLIENT can paint the whole bar into it.
  ui::Bitmap bitmap(::CreateCompatibleBitmap(screen, client.right, client.bottom));
  ::ReleaseDC(nullptr, screen);
  {
    ui::Selection chosen(dc, bitmap.get());
    // The bar paints into the memory DC, so the pixels are read from the bitmap and not from the
    // screen.
    Send(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const int middle = client.bottom / 2;
    EXPECT_EQ(::GetPixel(dc, client.right / 4, 3), kRed);
    EXPECT_EQ(::GetPixel(dc, client.right * 3 / 4, 3), kBlue);
    // An empty range paints nothing but the dialog's face.
    Send(bar, PBM_SETRANGE32, 5, 5);
    Send(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    EXPECT_EQ(::GetPixel(dc, client.right / 4, middle), ::GetSysColor(COLOR_BTNFACE));
  }
  ::DeleteDC(dc);
}

TEST_F(DialogWindowTest, AVerticalBarFillsFromTheBottom) {
  // A separate 20 by 100 vertical progress window is taken over by a TextProgressWindow tied to
  // the model's row 3 bar.
  ui::Window frame(::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_POPUP | WS_VISIBLE | PBS_VERTICAL, 0, 0, 20, 100,
                                     nullptr, nullptr, nullptr, nullptr));
  ASSERT_NE(frame.get(), nullptr);
  ui::TextProgressWindow bar(frame.get(), Dlg().m_Model, dlg::kIdRowProgress[3]);
  ::SendMessageW(frame.get(), PBM_SETPOS, 25, 0);
  ::SendMessageW(frame.get(), PBM_SETBARCOLOR, 0, kRed);
  ::SendMessageW(frame.get(), PBM_SETBKCOLOR, 0, kBlue);
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  ui::Bitmap bitmap(::CreateCompatibleBitmap(screen, 20, 100));
  ::ReleaseDC(nullptr, screen);
  {
    ui::Selection chosen(dc, bitmap.get());
    ::SendMessageW(frame.get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // The fill grows from the bottom edge, so with position 25 the point y = 90 lies in the fill
    // and y = 10 above it.
    EXPECT_EQ(::GetPixel(dc, 10, 90), kRed);
    EXPECT_EQ(::GetPixel(dc, 10, 10), kBlue);
  }
  ::DeleteDC(dc);
}

TEST_F(DialogWindowTest, ColourStaticBlinksOnItsTimer) {
  ui::ColorStaticWindow* result = view->ColourStatic(dlg::kIdResult);
  ASSERT_NE(result, nullptr);
  result->SetBkColor(kBlue);
  EXPECT_EQ(StaticColours(dlg::kIdResult).second, kBlue);
  result->SetBlinkTextColors(kRed, kGreen);
  // Blinking starts on the first colour and runs on a 1000 ms timer. Each kBlinkTimer tick swaps
  // to the other colour, here red, then green, then red.
  result->StartTextBlink(true, controls::CColorStaticST::kNormal);
  EXPECT_EQ(result->Control().TimerPeriodMs(), 1000u);
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, kRed);
  ::SendMessageW(Item(dlg::kIdResult), WM_TIMER, controls::CColorStaticST::kBlinkTimer, 0);
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, kGreen);
  ::SendMessageW(Item(dlg::kIdResult), WM_TIMER, controls::CColorStaticST::kBlinkTimer, 0);
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, kRed);
  result->StartTextBlink(false);
  // Stopping the blink kills its timer, which leaves TimerId at 0.
  EXPECT_EQ(result->Control().TimerId(), 0u);
  result->SetTextColor(kBlue);
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, kBlue);
  // -1 gives the system's button text colour back.
  result->SetTextColor(0xFFFFFFFF);
  EXPECT_EQ(StaticColours(dlg::kIdResult).first, ::GetSysColor(COLOR_BTNTEXT));
}

// The marquee moves the block on its own timer, one step per tick.
TEST_F(DialogWindowTest, TheMarqueeRunsOnTheBarsTimer) {
  const uint32_t bar = dlg::kIdRowProgress[0];
  ui::TextProgressWindow* window = view->Progress(bar);
  ASSERT_NE(window, nullptr);
  // PBM_SETMARQUEE returns 0 and uses the given 40 ms as the timer period. Each kMarqueeTimer tick
  // moves the block one step, and turning the marquee off kills the timer.
  EXPECT_EQ(Send(bar, PBM_SETMARQUEE, TRUE, 40), 0);
  EXPECT_EQ(window->Control().TimerPeriodMs(), 40u);
  const int32_t start = window->Control().MarqueePosition();
  Send(bar, WM_TIMER, controls::CTextProgressCtrl::kMarqueeTimer);
  Send(bar, WM_TIMER, controls::CTextProgressCtrl::kMarqueeTimer);
  EXPECT_EQ(window->Control().MarqueePosition(), start + 2);
  Send(bar, PBM_SETMARQUEE, FALSE, 0);
  EXPECT_EQ(window->Control().TimerId(), 0u);
}

// The program's factory: a window in window mode, on a simulated PC paced
// for a person; nothing in the hidden modes.
TEST_F(DialogWindowTest, TheFactoryMakesAWindowOnlyInWindowMode) {
  // The fixture's own window is dropped first, so only the factory's window exists.
  view.reset();
  const double watchSpeed = os::sim::WatchSpeed(Machine().Clock(), nullptr);
  // In console or silent mode the factory makes no view and the clock stays virtual. In window
  // mode it makes a view, the clock runs at speed 10, and the view's timer runs on the dialog's
  // loop until the view goes away.
  auto factory = os::sim::PacedWhileWatched(ui::Win32ViewFactory(watchSpeed), Machine().ClockPtr(), watchSpeed);
  Dlg().m_bConsole = true;
  EXPECT_EQ(factory(Dlg()), nullptr);
  EXPECT_TRUE(Machine().Clock().Virtual());
  Dlg().m_bConsole = false;
  Dlg().m_bSilent = true;
  EXPECT_EQ(factory(Dlg()), nullptr);
  Dlg().m_bSilent = false;
  auto made = factory(Dlg());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Machine().Clock().Speed(), 10.0);
  EXPECT_TRUE(Dlg().m_Loop.TimerRunning(ui::Win32DialogView::kViewTimer));
  made.reset();
  EXPECT_FALSE(Dlg().m_Loop.TimerRunning(ui::Win32DialogView::kViewTimer));
}

TEST_F(DialogWindowTest, HiddenModesNeverShowTheWindow) {
  HWND hwnd = view->Hwnd();
  // The same steps run first for silent mode and then for console mode. Each flag is set back to
  // false before the next pass, so the window starts visible both times.
  for (bool* mode : {&Dlg().m_bSilent, &Dlg().m_bConsole}) {
    ASSERT_TRUE(::IsWindowVisible(hwnd));
    *mode = true;
    // The next change of any kind hides the shown window, and nothing shows it.
    ::SetWindowPos(hwnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    ::ShowWindow(hwnd, SW_SHOW);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    *mode = false;
    ::ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
  }
}

TEST_F(DialogWindowTest, ButtonsReachTheDialogsLoop) {
  struct Case {
    const char* name;
    WPARAM command;
    int result;
  };
  // The OK button gives kResultOk, and IDCANCEL, which Esc or the close box send, gives
  // kResultCancel.
  const Case cases[] = {{"OK button", MAKEWPARAM(dlg::kIdOk, BN_CLICKED), dlg::kResultOk},
                        {"Esc or close box", MAKEWPARAM(IDCANCEL, BN_CLICKED), dlg::kResultCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case boots a fresh machine and dialog because the previous case ended its dialog; the
    // old window is destroyed first.
    view.reset();
    Boot(os::sim::SimMachine::DefaultScenario());
    view = std::make_unique<ui::Win32DialogView>(Dlg());
    ASSERT_NE(view->Hwnd(), nullptr);
    ::SendMessageW(view->Hwnd(), WM_COMMAND, c.command, 0);
    EXPECT_FALSE(Dlg().m_Model.ModalResult().has_value());  // the loop runs the command
    // RunModalLoop carries out the pending command and returns its result. The next Refresh then
    // finds the window gone.
    EXPECT_EQ(Dlg().RunModalLoop(), c.result);
    view->Refresh();
    EXPECT_EQ(view->Hwnd(), nullptr);  // the window went with the dialog
  }
}

}  // namespace
