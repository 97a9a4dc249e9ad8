// A terminal screen as a grid of cells (character, colours, weight), painted
// in memory and sent to the terminal in one piece with 24-bit colour escape
// sequences, so a redraw never shows a half-painted frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// Colours are COLORREF values (0x00BBGGRR); this one keeps the terminal's own.
inline constexpr uint32_t kTerminalColour = 0xFF000000;

struct Cell {
  wchar_t ch = L' ';
  uint32_t fg = kTerminalColour;
  uint32_t bg = kTerminalColour;
  bool bold = false;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen(int width, int height, Cell blank = Cell{});

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Cells outside the screen are ignored, so callers may paint past its edges.
  void Set(int x, int y, const Cell& cell);
  const Cell& At(int x, int y) const;
  void Fill(int x, int y, int width, int height, const Cell& cell);
  // Writes `text` from (x, y) on one row; answers the columns it covered.
  int Put(int x, int y, std::wstring_view text, uint32_t fg, uint32_t bg, bool bold = false);

  // The characters of one row (for tests and logs).
  std::wstring Row(int y) const;
  // Everything needed to paint the whole screen from the top left corner.
  std::string Render() const;

 private:
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// Text laid out in lines of at most `width` columns: "\r\n", "\n" and "\r"
// end a line, long lines break at blanks (or inside a word longer than a line).
std::vector<std::wstring> WrapText(const std::wstring& text, int width);

}  // namespace terminal
