// The update dialog as a real Win32 window (window mode): created from
// template 102 on the dialog thread, it follows the dialog model (texts,
// colours, fonts, visibility, progress) and hands OK and Close to the
// dialog's loop as commands, like a person pressing them. The window lives
// on the dialog thread: the loop calls Refresh after every message, and a
// timer of the view's own brings it the window messages between them.
//
// The system menu carries the About entry (string 101, command 16); while
// the run mode hides the dialog ("/SILENT", "/DOS") every position change
// is turned into a hide, so the window never shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/dialog_model.h"
#include "app/dialog_view.h"
#include "views/win32/color_static_window.h"
#include "views/win32/gdi_objects.h"
#include "views/win32/text_progress_window.h"

class CMy508FWUpgradeToolDlg;

namespace ui {

class Win32DialogView final : public dlg::IDialogView {
 public:
  static constexpr uint32_t kViewTimer = 100;  // the dialog's only other timer is 1
  static constexpr uint32_t kPumpRealMs = 15;  // how often the window's messages are taken

  // Creates the window; Hwnd() is null when Windows refused it.
  // `pumpIntervalMs`: the view timer's interval in the clock's milliseconds.
  Win32DialogView(CMy508FWUpgradeToolDlg& dialog, uint32_t pumpIntervalMs = kPumpRealMs);
  ~Win32DialogView() override;
  Win32DialogView(const Win32DialogView&) = delete;
  Win32DialogView& operator=(const Win32DialogView&) = delete;

  HWND Hwnd() const { return window_.get(); }
  CMy508FWUpgradeToolDlg& Dialog() { return dialog_; }
  // Takes the thread's window messages, then shows what changed in the model.
  void Refresh();

  ColorStaticWindow* ColourStatic(uint32_t id);
  TextProgressWindow* Progress(uint32_t id);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hwnd);
  bool OnCommand(WPARAM wParam);
  bool OnPaintMinimised();
  // "/SILENT" and "/DOS" keep the window hidden whatever asks to show it.
  bool HiddenMode() const;
  void Pump();
  // True once the dialog has ended; the window is then gone.
  bool Ended();
  void Sync(bool force);
  // While a run goes on Windows is told why the session must not end now.
  void FollowRun();
  bool OnQueryEndSession();
  void Apply(const dlg::Control& now, const dlg::Control* before);
  HFONT FontFor(const dlg::Font& font);

  CMy508FWUpgradeToolDlg& dialog_;
  dlg::CDialogModel& model_;
  Window window_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::map<uint32_t, std::unique_ptr<ColorStaticWindow>> statics_;
  std::map<uint32_t, std::unique_ptr<TextProgressWindow>> bars_;
  std::map<std::wstring, FontHandle> fonts_;  // by face, height and weight
  std::map<uint32_t, dlg::Control> shown_;     // what the window shows now
  std::wstring shownTitle_;
  bool shownVisible_ = false;
  uint64_t shownRevision_ = ~0ull;
  bool ended_ = false;
  bool sessionBlocked_ = false;  // a shutdown block reason is registered
};

}  // namespace ui
