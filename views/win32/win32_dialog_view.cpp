/*
 * Builds the update dialog's Win32 window from a resource template and keeps it in step with the
 * dialog model. The constructor creates the window, wraps the custom controls, forces a full Sync
 * and registers Refresh with the dialog. Each Refresh then pumps the thread's messages, tracks
 * whether a run is going on so shutdown can be blocked, and applies only what changed since the
 * revision and controls recorded in shown_. Window messages reach the view through DialogProc,
 * which finds it by the pointer stored at WM_INITDIALOG. Once the model has a modal result, Ended
 * tears the window down a single time and later Refreshes do nothing.
 */
#include "views/win32/win32_dialog_view.h"

#include <commctrl.h>

#include "app/dialog.h"
#include "os/win32/system_library.h"
#include "os/win32/windows_surface.h"
#include "views/win32/about_box.h"
#include "views/win32/dialog_resources.h"

namespace ui {

namespace {

// The sizes come from the system metrics so the big and small icons each match what Windows draws;
// without LR_SHARED each icon is the caller's to destroy.
HICON LoadIconOfSize(HINSTANCE instance, int widthMetric, int heightMetric) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIcon), IMAGE_ICON, ::GetSystemMetrics(widthMetric),
                                         ::GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
}

// What Windows shows beside the program when the session is to end mid-run.
constexpr const wchar_t* kSessionBlockReason = L"A hub firmware update is running. Shutting down now can damage the hubs.";

std::wstring WindowText(HWND hwnd) {
  // One extra character for the terminating null; the string is then cut to the count actually
  // copied, so a failed read gives an empty string.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

Win32DialogView::Win32DialogView(CMy508FWUpgradeToolDlg& dialog, uint32_t pumpIntervalMs)
    : dialog_(dialog), model_(dialog.m_Model) {
  INITCOMMONCONTROLSEX classes{sizeof(classes), 0xFF};  // the standard set, as the program always had
  // COMCTL32.dll is no known DLL: version 6 through the manifest, else System32.
  static const auto initialise =
      os::win32::SystemFunction<decltype(&::InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  if (initialise) initialise(&classes);
  // `this` travels as the init parameter so DialogProc can store it at WM_INITDIALOG, which is
  // sent before CreateDialogParamW returns.
  HWND hwnd = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogTemplate), nullptr, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  // A refused window leaves window_ empty, so Hwnd() is null and the factory drops the view.
  if (!hwnd) return;
  window_ = Window(hwnd);
  // The program's custom controls take over their template controls.
  for (const dlg::Control& control : model_.All()) {
    HWND item = ::GetDlgItem(hwnd, static_cast<int>(control.id));
    if (!item) continue;
    if (control.kind == dlg::Kind::kColourStatic) {
      // Controls of other kinds keep their template window unwrapped, and ids missing from the
      // template are skipped.
      statics_[control.id] = std::make_unique<ColorStaticWindow>(item, model_, control.id);
    } else if (control.kind == dlg::Kind::kTextProgress) {
      bars_[control.id] = std::make_unique<TextProgressWindow>(item, model_, control.id);
    }
  }
  // Forced, so every control, the title and the visibility are applied even where the model
  // matches the empty recorded state.
  Sync(true);
  os::win32::SetMessageBoxOwner(os::Env(), hwnd);
  dialog_.vAttachView([this] { Refresh(); });
  // The factory sets this same timer again after construction, with its clock-scaled interval,
  // which replaces this one.
  dialog_.m_Loop.SetTimer(kViewTimer, pumpIntervalMs);
}

Win32DialogView::~Win32DialogView() {
  // Message boxes stop being owned by the window before it is destroyed.
  if (Hwnd()) os::win32::SetMessageBoxOwner(os::Env(), nullptr);
  dialog_.m_Loop.KillTimer(kViewTimer);
  // The control wrappers are released before window_ destroys the window they wrap.
  statics_.clear();
  bars_.clear();
  window_.Reset();
  // The icons were loaded without LR_SHARED, so they must be destroyed here and not before the
  // window that shows them.
  if (bigIcon_) ::DestroyIcon(bigIcon_);
  if (smallIcon_) ::DestroyIcon(smallIcon_);
}

ColorStaticWindow* Win32DialogView::ColourStatic(uint32_t id) {
  auto it = statics_.find(id);
  return it == statics_.end() ? nullptr : it->second.get();
}

TextProgressWindow* Win32DialogView::Progress(uint32_t id) {
  auto it = bars_.find(id);
  return it == bars_.end() ? nullptr : it->second.get();
}

INT_PTR CALLBACK Win32DialogView::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    reinterpret_cast<Win32DialogView*>(lParam)->OnInitDialog(hwnd);
    return TRUE;
  }
  auto* self = reinterpret_cast<Win32DialogView*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!self) return FALSE;
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    return FALSE;
  }
  return self->OnMessage(message, wParam, lParam);
}

void Win32DialogView::OnInitDialog(HWND hwnd) {
  // The About entry goes to the system menu when its text exists.
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  wchar_t about[128] = {};
  // With no About string, neither the separator nor the menu entry is added.
  if (::LoadStringW(instance, kAboutString, about, 128) > 0) {
    if (HMENU menu = ::GetSystemMenu(hwnd, FALSE)) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, kAboutCommand, about);
    }
  }
  bigIcon_ = LoadIconOfSize(instance, SM_CXICON, SM_CYICON);
  smallIcon_ = LoadIconOfSize(instance, SM_CXSMICON, SM_CYSMICON);
  ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

INT_PTR Win32DialogView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      return OnCommand(wParam);
    case WM_SYSCOMMAND:
      // Commands 16 to 31 are the About entry's.
      if ((wParam & 0xFFF0) == kAboutCommand) {
        ShowAboutBox(Hwnd());
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORSTATIC: {
      // The control's wrapper supplies the brush it paints with; statics without a wrapper get
      // FALSE and the default colours.
      ColorStaticWindow* item = ColourStatic(static_cast<uint32_t>(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam))));
      if (!item) return FALSE;
      return reinterpret_cast<INT_PTR>(item->OnCtlColor(reinterpret_cast<HDC>(wParam)));
    }
    case WM_WINDOWPOSCHANGING:
      // The unattended modes never show the dialog: a change keeps only
      // its hiding (every "no ..." flag set, the show flag cleared).
      if (HiddenMode()) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        pos->flags |= ~static_cast<UINT>(SWP_SHOWWINDOW);
      }
      return FALSE;
    case WM_WINDOWPOSCHANGED:
      // A show that did not come through the change above (wine's
      // ShowWindow of a hidden window, for one) is undone at once.
      if (HiddenMode() && (reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
        ::ShowWindow(Hwnd(), SW_HIDE);
      }
      return FALSE;
    case WM_PAINT:
      return OnPaintMinimised();
    case WM_QUERYENDSESSION:
      return OnQueryEndSession();
    default:
      return FALSE;
  }
}

bool Win32DialogView::HiddenMode() const { return dialog_.m_bSilent || dialog_.m_bConsole; }

bool Win32DialogView::OnCommand(WPARAM wParam) {
  // Only button clicks are handled; other notifications, and the clicks of unlisted ids, return
  // false so default processing goes on.
  if (HIWORD(wParam) != BN_CLICKED) return false;
  // The dialog's loop runs the command after this message, as it would a
  // key of the terminal view: its handlers may end the process or open boxes.
  switch (LOWORD(wParam)) {
    case dlg::kIdOk:
    // The template's own OK id and the model's OK id both post the model's OK command.
    case IDOK:
      dialog_.PostCommand(dlg::kIdOk);
      return true;
    case IDCANCEL:  // Esc and the window's close box
      dialog_.PostCommand(dlg::kResultCancel);
      return true;
    case dlg::kIdStart:
      dialog_.PostCommand(dlg::kIdStart);
      return true;
    default:
      return false;
  }
}

bool Win32DialogView::OnQueryEndSession() {
  // Logging off or shutting down in the middle of a flash write would leave
  // a hub half written and the filter driver on every USB hub.
  const BOOL allow = dialog_.bRunInProgress() ? FALSE : TRUE;
  ::SetWindowLongPtrW(Hwnd(), DWLP_MSGRESULT, allow);
  return true;
}

void Win32DialogView::FollowRun() {
  const bool running = dialog_.bRunInProgress();
  // Acts only when the run state changes. If the block reason could not be created,
  // sessionBlocked_ stays false, so a later call during the same run tries again.
  if (running == sessionBlocked_) return;
  if (running) {
    sessionBlocked_ = ::ShutdownBlockReasonCreate(Hwnd(), kSessionBlockReason) != FALSE;
  } else {
    ::ShutdownBlockReasonDestroy(Hwnd());
    sessionBlocked_ = false;
  }
}

bool Win32DialogView::OnPaintMinimised() {
  HWND hwnd = Hwnd();
  // When the window is not minimised, or no big icon was loaded, false leaves the painting to the
  // dialog manager.
  if (!::IsIconic(hwnd) || !bigIcon_) return false;
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  RECT client;
  ::GetClientRect(hwnd, &client);
  // The icon is centred in the client area: a client 36 pixels wide with a 32-pixel icon gives (36
  // - 32 + 1) / 2 = 2.
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, bigIcon_);
  ::EndPaint(hwnd, &ps);
  return true;
}

void Win32DialogView::Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;  // the dialog's loop decides when the program ends
    // IsDialogMessageW handles Tab, Enter and Esc for the dialog, so the messages it takes must
    // not be dispatched a second time.
    if (Hwnd() && ::IsDialogMessageW(Hwnd(), &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

bool Win32DialogView::Ended() {
  // No modal result means the dialog is still open and the window stays.
  if (!model_.ModalResult()) return false;
  // ended_ makes the teardown happen once; every later call only returns true.
  if (!ended_) {
    ended_ = true;
    if (sessionBlocked_) ::ShutdownBlockReasonDestroy(Hwnd());
    sessionBlocked_ = false;
    os::win32::SetMessageBoxOwner(os::Env(), nullptr);
    dialog_.m_Loop.KillTimer(kViewTimer);
    statics_.clear();
    bars_.clear();
    window_.Reset();
  }
  return true;
}

void Win32DialogView::Refresh() {
  // Checked again after pumping, because messages handled there can end the dialog, and the window
  // would then be gone before Sync.
  if (Ended()) return;
  Pump();
  if (Ended()) return;
  FollowRun();
  Sync(false);
}

void Win32DialogView::Sync(bool force) {
  HWND hwnd = Hwnd();
  if (!hwnd) return;
  const uint64_t revision = model_.Revision();
  // shownRevision_ starts at ~0ull, so the first comparison differs even without force.
  if (force || revision != shownRevision_) {
    shownRevision_ = revision;
    const std::wstring title = model_.Title();
    if (force || title != shownTitle_) {
      ::SetWindowTextW(hwnd, title.c_str());
      shownTitle_ = title;
    }
    for (const dlg::Control& now : model_.All()) {
      auto before = shown_.find(now.id);
      // A null `before` makes Apply set every property of that control, not just the changed ones.
      Apply(now, (force || before == shown_.end()) ? nullptr : &before->second);
      shown_[now.id] = now;
    }
    const bool visible = model_.WindowVisible();
    if (force || visible != shownVisible_) {
      ::ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
      shownVisible_ = visible;
    }
  }
  // The controls' own changes (blink phases, marquee, colours set on them).
  for (auto& [id, item] : statics_) item->Refresh(false);
  for (auto& [id, item] : bars_) item->Refresh(false);
}

void Win32DialogView::Apply(const dlg::Control& now, const dlg::Control* before) {
  HWND item = ::GetDlgItem(Hwnd(), static_cast<int>(now.id));
  if (!item) return;
  bool repaint = false;
  // Progress controls draw their own text. For other controls the text is written only when the
  // model changed it and the window does not already show it.
  if (now.kind != dlg::Kind::kTextProgress && (!before || before->text != now.text) && WindowText(item) != now.text) {
    ::SetWindowTextW(item, now.text.c_str());
  }
  if (!before || !(before->font == now.font)) {
    ::SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(now.font)), TRUE);
  }
  if (!before || before->visible != now.visible) ::ShowWindow(item, now.visible ? SW_SHOWNA : SW_HIDE);
  if (!before || before->enabled != now.enabled) ::EnableWindow(item, now.enabled);
  // A colour or progress change needs a repaint, but the first Apply (no `before`) skips it, since
  // Sync goes on to refresh every wrapper anyway.
  if (before && before->textColour != now.textColour) repaint = true;
  if (before && now.kind == dlg::Kind::kTextProgress) {
    const dlg::Progress& a = before->progress;
    const dlg::Progress& b = now.progress;
    repaint = repaint || a.lower != b.lower || a.upper != b.upper || a.position != b.position ||
              a.barColour != b.barColour || a.showPercent != b.showPercent;
  }
  if (!repaint) return;
  if (ColorStaticWindow* colour = ColourStatic(now.id)) colour->Refresh(true);
  if (TextProgressWindow* bar = Progress(now.id)) bar->Refresh(true);
  // Controls without a wrapper are only invalidated and repaint with their own handling.
  if (!ColourStatic(now.id) && !Progress(now.id)) ::InvalidateRect(item, nullptr, TRUE);
}

HFONT Win32DialogView::FontFor(const dlg::Font& font) {
  HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
  // An empty face with height 0 means the dialog's font, even when a weight is set.
  if (font.face.empty() && font.height == 0) return dialogFont;
  // The cache key joins face, height and weight: "Arial", -16 and 700 give "Arial|-16|700".
  const std::wstring key = font.face + L"|" + std::to_wstring(font.height) + L"|" + std::to_wstring(font.weight);
  FontHandle& handle = fonts_[key];
  // A null handle is a font not yet made or one that failed to be made; a failed one is tried
  // again on the next call.
  if (!handle) {
    LOGFONTW look{};
    // Fields the model leaves at 0 or empty keep the dialog font's values.
    if (dialogFont) ::GetObjectW(dialogFont, sizeof(look), &look);
    if (font.height) look.lfHeight = font.height;
    if (font.weight) look.lfWeight = font.weight;
    if (!font.face.empty()) ::lstrcpynW(look.lfFaceName, font.face.c_str(), LF_FACESIZE);
    handle.Reset(::CreateFontIndirectW(&look));
  }
  // If CreateFontIndirectW failed, the control gets the dialog's font.
  return handle ? handle.get() : dialogFont;
}

}  // namespace ui
