// Owners of the GDI and window objects the dialog's view creates, so that
// every brush, font and bitmap is deleted on every path.
#pragma once

#include <cstdint>
#include <utility>

#include "os/win32/win_api.h"
#include "os/win32/win_handles.h"

namespace ui {

// A brush, font, bitmap or region: deleted with DeleteObject.
template <typename T>
struct GdiObjectTraits {
  static bool Valid(T object) { return object != nullptr; }
  static void Close(T object) { ::DeleteObject(object); }
};
template <typename T>
using GdiObject = os::win32::UniqueHandle<T, GdiObjectTraits<T>>;

using Brush = GdiObject<HBRUSH>;
using FontHandle = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;

// An object selected into a device context for one scope.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~Selection() { ::SelectObject(dc_, previous_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The device context's state (clip region, colours) kept for one scope.
class SavedDc {
 public:
  explicit SavedDc(HDC dc) : dc_(dc), saved_(::SaveDC(dc)) {}
  ~SavedDc() { ::RestoreDC(dc_, saved_); }
  SavedDc(const SavedDc&) = delete;
  SavedDc& operator=(const SavedDc&) = delete;

 private:
  HDC dc_;
  int saved_;
};

// A window destroyed with the owner (unless something destroyed it first).
struct WindowTraits {
  static bool Valid(HWND hwnd) { return hwnd != nullptr; }
  static void Close(HWND hwnd) {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
};
using Window = os::win32::UniqueHandle<HWND, WindowTraits>;

// COLORREF from the model's colour value (the same layout, 0x00BBGGRR).
inline COLORREF ToColorRef(uint32_t colour) { return static_cast<COLORREF>(colour & 0x00FFFFFF); }

}  // namespace ui
