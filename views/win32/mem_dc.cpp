/*
 * The constructor creates an off-screen DC and bitmap for the area, and the destructor copies the
 * bitmap to the target and frees both; when either cannot be made, drawing goes straight to the
 * target.
 */
#include "views/win32/mem_dc.h"

namespace ui {

CMyMemDC::CMyMemDC(HDC target, const RECT& area) : target_(target), area_(area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // An empty or inverted area makes no bitmap, so get() answers the target and the destructor
  // copies nothing.
  if (width <= 0 || height <= 0) return;
  memory_ = ::CreateCompatibleDC(target);
  if (!memory_) return;
  bitmap_.Reset(::CreateCompatibleBitmap(target, width, height));
  if (!bitmap_) {
    ::DeleteDC(memory_);
    memory_ = nullptr;
    return;
  }
  previousBitmap_ = ::SelectObject(memory_, bitmap_.get());
  // Same coordinates as the window: the bitmap's corner is the area's corner.
  ::SetWindowOrgEx(memory_, area.left, area.top, nullptr);
}

CMyMemDC::~CMyMemDC() {
  if (!memory_) return;
  ::BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memory_, area_.left,
           area_.top, SRCCOPY);
  ::SelectObject(memory_, previousBitmap_);
  ::DeleteDC(memory_);
}

}  // namespace ui
