/*
 * Drives a subclassed progress window from the platform-free CTextProgressCtrl. OnMessage sends
 * every progress message to the control, keeps the marquee timer in step with it and repaints at
 * once; painting, erasing, text and font are handled here. Paint asks the control for a layout of
 * the bar's length and breadth, measured in the selected font, and draws it off-screen: face and
 * sunken edge, background, fill, then the text in up to three clipped colour passes. Refresh
 * compares the control's revision with the one last painted.
 */
#include "views/win32/text_progress_window.h"

#include <commctrl.h>

#include <string>

#include "views/win32/gdi_objects.h"
#include "views/win32/mem_dc.h"
#include "views/win32/system_palette.h"

#undef SendMessage  // the control's own SendMessage, not the Windows macro

namespace ui {

namespace {

constexpr UINT_PTR kSubclassId = 0x7B01;

// The window's text: the bar shows it before the percentage.
std::wstring WindowText(HWND hwnd) {
  // One extra character holds the terminating null GetWindowTextW writes; the string is then cut
  // to the count it copied.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The window's font, turned by 90 degrees for a vertical bar.
FontHandle RotatedFont(HFONT font) {
  LOGFONTW look{};
  // With no font set, or one that cannot be read, the stock GUI font's description is used.
  if (!font || !::GetObjectW(font, sizeof(look), &look)) {
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(look), &look);
  }
  // Both are in tenths of a degree: 900 turns the text 90 degrees counter-clockwise, so it reads
  // from bottom to top.
  look.lfEscapement = 900;
  look.lfOrientation = 900;
  return FontHandle(::CreateFontIndirectW(&look));
}

// One stretch [begin, end) of the bar's axis as a rectangle inside `inner`.
RECT Stretch(const RECT& inner, bool vertical, int begin, int end) {
  // A vertical bar grows from the bottom: begin 0 and end 30 in an inner rectangle with bottom 100
  // give top 70 and bottom 100.
  if (vertical) return RECT{inner.left, inner.bottom - end, inner.right, inner.bottom - begin};
  return RECT{inner.left + begin, inner.top, inner.left + end, inner.bottom};
}

void Fill(HDC dc, const RECT& area, uint32_t colour) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  Brush brush(::CreateSolidBrush(ToColorRef(colour)));
  ::FillRect(dc, &area, brush.get());
}

}  // namespace

TextProgressWindow::TextProgressWindow(HWND hwnd, dlg::CDialogModel& model, uint32_t id)
    : model_(model),
      id_(id),
      control_(model, id, SystemPalette()),
      window_(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)) {
  control_.SetVertical((::GetWindowLongPtrW(hwnd, GWL_STYLE) & PBS_VERTICAL) != 0);
  ::InvalidateRect(hwnd, nullptr, TRUE);
}

void TextProgressWindow::Refresh(bool modelChanged) {
  HWND hwnd = window_.get();
  if (!hwnd) return;
  if (modelChanged || control_.Revision() != paintedRevision_) ::InvalidateRect(hwnd, nullptr, FALSE);
}

bool TextProgressWindow::IsControlMessage(UINT message) const {
  switch (message) {
    case PBM_SETRANGE: case PBM_SETPOS: case PBM_DELTAPOS: case PBM_SETSTEP: case PBM_STEPIT:
    case PBM_SETRANGE32: case PBM_GETRANGE: case PBM_GETPOS: case PBM_SETBARCOLOR: case PBM_SETBKCOLOR:
    case PBM_GETBARCOLOR: case PBM_GETBKCOLOR: case PBM_SETMARQUEE:
    case controls::pbm::kSetTextColor: case controls::pbm::kSetTextBkColor: case controls::pbm::kShowPercent:
    case controls::pbm::kAlignText: case controls::pbm::kSetMarqueeOptions:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK TextProgressWindow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                  DWORD_PTR refData) {
  auto* self = reinterpret_cast<TextProgressWindow*>(refData);
  // Detached before the message goes on, so the timer and subclass are removed while the handle is
  // still valid.
  if (message == WM_NCDESTROY) {
    self->window_.Detach();
    return SubclassedControl::Default(hwnd, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT TextProgressWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = window_.get();
  if (IsControlMessage(message)) {
    // The control answers; the standard control underneath never sees its
    // own messages, so it cannot paint over ours.
    const LRESULT answer = control_.SendMessage(message, wParam, lParam);
    // A message that switches the marquee on or off, or changes its speed, starts, stops or resets
    // the timer here.
    window_.SyncTimer(control_.TimerId(), control_.TimerPeriodMs());
    ::InvalidateRect(hwnd, nullptr, FALSE);  // every setter redraws at once
    ::UpdateWindow(hwnd);
    return answer;
  }
  switch (message) {
    case WM_TIMER:
      if (wParam == controls::CTextProgressCtrl::kMarqueeTimer) {
        control_.OnTimer(static_cast<uint32_t>(wParam));
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // Reporting the background as erased keeps it from being cleared before Paint, which would
      // flash.
      return 1;  // the painting covers the whole client area
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      RECT client;
      ::GetClientRect(hwnd, &client);
      if (message == WM_PRINTCLIENT) {
        // WM_PRINTCLIENT brings its DC in wParam and has no paint cycle, so BeginPaint is not
        // used.
        Paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      Paint(dc, client);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT:
    case WM_SETFONT: {
      // The standard procedure stores the text or font first, so the repaint measures and shows
      // the new one.
      const LRESULT answer = SubclassedControl::Default(hwnd, message, wParam, lParam);
      ::InvalidateRect(hwnd, nullptr, FALSE);
      return answer;
    }
    default:
      break;
  }
  return SubclassedControl::Default(hwnd, message, wParam, lParam);
}

void TextProgressWindow::Paint(HDC target, const RECT& client) {
  HWND hwnd = window_.get();
  paintedRevision_ = control_.Revision();
  CMyMemDC memory(target, client);
  HDC dc = memory.get();
  // The dialog's face first: a bar with an empty range shows nothing else.
  Fill(dc, client, static_cast<uint32_t>(::GetSysColor(COLOR_BTNFACE)));
  RECT inner = client;
  ::DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);

  const bool vertical = (::GetWindowLongPtrW(hwnd, GWL_STYLE) & PBS_VERTICAL) != 0;
  control_.SetVertical(vertical);
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
  FontHandle rotated;
  // The rotated font is declared before fontChoice, so the Selection puts the previous font back
  // before the rotated one is deleted.
  if (vertical) rotated = RotatedFont(font);
  Selection fontChoice(dc, vertical ? static_cast<HGDIOBJ>(rotated.get())
                                    : static_cast<HGDIOBJ>(font ? font : ::GetStockObject(DEFAULT_GUI_FONT)));

  // Length runs along the bar's axis and breadth across it: an inner area 20 wide and 100 high on
  // a vertical bar gives length 100 and breadth 20.
  const int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
  const int breadth = vertical ? inner.right - inner.left : inner.bottom - inner.top;
  auto measure = [dc](const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return controls::TextExtent{size.cx, size.cy};
  };
  // The bar's text is its window's own (the dialog's bars have none).
  dlg::Control snapshot = model_.Get(id_);
  snapshot.text = WindowText(hwnd);
  const controls::ProgressPaint paint = control_.Paint(snapshot, length, breadth, measure);
  // An invisible bar keeps only the face and edge; the copy to the window still happens when
  // `memory` goes.
  if (!paint.visible) return;

  Fill(dc, Stretch(inner, vertical, 0, paint.length), paint.backgroundColour);
  Fill(dc, Stretch(inner, vertical, paint.fillBegin, paint.fillEnd), paint.barColour);
  if (paint.text.empty()) return;

  // The text in two colours: each stretch of the axis clips its own pass.
  ::SetBkMode(dc, TRANSPARENT);
  // textBegin is measured along the axis and textAcross across it; a vertical bar's origin sits at
  // the bottom, where the rotated text starts.
  const int x = vertical ? inner.left + paint.textAcross : inner.left + paint.textBegin;
  const int y = vertical ? inner.bottom - paint.textBegin : inner.top + paint.textAcross;
  struct Part {
    int begin;
    int end;
    uint32_t colour;
  };
  // The three stretches before, inside and after the fill share one text position, each clipped to
  // its own stretch, so the text changes colour exactly at the fill's edges.
  const Part parts[] = {{0, paint.fillBegin, paint.unfilledTextColour},
                        {paint.fillBegin, paint.fillEnd, paint.filledTextColour},
                        {paint.fillEnd, paint.length, paint.unfilledTextColour}};
  for (const Part& part : parts) {
    if (part.end <= part.begin) continue;
    // SavedDc drops each pass's clip region and colour, so the next pass does not clip to the
    // intersection of both.
    SavedDc saved(dc);
    const RECT clip = Stretch(inner, vertical, part.begin, part.end);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    ::SetTextColor(dc, ToColorRef(part.colour));
    ::TextOutW(dc, x, y, paint.text.c_str(), static_cast<int>(paint.text.size()));
  }
}

}  // namespace ui
