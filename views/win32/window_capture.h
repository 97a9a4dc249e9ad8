// A picture of a window as it is on the screen (frame, caption and
// controls), taken through the window's device context, and its BMP file.
// For records of what a person saw: a run's window at a moment, kept as
// evidence next to the run's logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/win32/win_api.h"

namespace ui {

struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first

  bool Empty() const { return pixels.empty(); }
  // The pixel as a COLORREF (0x00BBGGRR), for comparing with the colours the
  // program sets; `x`, `y` from the window's top-left corner.
  uint32_t ColourAt(int x, int y) const;
};

// Paints the window and its controls now, then copies it; empty when the
// window cannot be read.
WindowPicture CaptureWindow(HWND hwnd);

// Writes a 24-bit BMP; false when the file cannot be written.
bool SaveBmp(const WindowPicture& picture, const std::wstring& path);
// Writes an 8-bit RGB PNG (uncompressed deflate blocks: no library needed,
// and a window picture is small); false when the file cannot be written.
bool SavePng(const WindowPicture& picture, const std::wstring& path);

}  // namespace ui
