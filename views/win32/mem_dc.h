// `CMyMemDC`: an off-screen drawing surface for a window's painting. Drawing
// goes into a bitmap of the painted rectangle, with the same coordinates as
// the window's device context; the destructor copies the bitmap to the
// window in one step, so the control never flickers.
#pragma once

#include "views/win32/gdi_objects.h"

namespace ui {

class CMyMemDC {
 public:
  CMyMemDC(HDC target, const RECT& area);
  ~CMyMemDC();
  CMyMemDC(const CMyMemDC&) = delete;
  CMyMemDC& operator=(const CMyMemDC&) = delete;

  // The surface to draw on; the target itself when no bitmap could be made.
  HDC get() const { return memory_ ? memory_ : target_; }
  bool OffScreen() const { return memory_ != nullptr; }

 private:
  HDC target_;
  RECT area_;
  HDC memory_ = nullptr;
  Bitmap bitmap_;
  HGDIOBJ previousBitmap_ = nullptr;
};

}  // namespace ui
