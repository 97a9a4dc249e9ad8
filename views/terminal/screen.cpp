/*
 * Keeps the screen as a row-major vector of cells and turns it into one string of escape
 * sequences. Each row starts with a cursor move, and colour and weight are sent only where they
 * change along a row. WrapText lays out text for the painters that place lines on the screen.
 */
#include "views/terminal/screen.h"

#include <algorithm>

#include "base/utf8.h"

namespace terminal {

namespace {

void AppendUtf8(std::string& out, wchar_t ch) {
  auto code = static_cast<char32_t>(ch);
  if (code < 0x20 || code == 0x7F) code = ' ';  // never send a control character
  utf8::Append(out, code);
}

// COLORREF keeps red in the low byte, so 0x00336699 becomes ";38;2;153;102;51" in red, green, blue
// order; kTerminalColour selects the terminal's default colour instead.
void AppendColour(std::string& out, uint32_t colour, bool foreground) {
  if (colour == kTerminalColour) {
    out += foreground ? ";39" : ";49";
    return;
  }
  out += foreground ? ";38;2;" : ";48;2;";
  out += std::to_string(colour & 0xFF) + ";" + std::to_string((colour >> 8) & 0xFF) + ";" +
         std::to_string((colour >> 16) & 0xFF);
}

std::string Attributes(const Cell& cell) {
  // Starts with a reset so no attribute of the previous run, such as bold, carries over.
  std::string sgr = "\033[0";
  if (cell.bold) sgr += ";1";
  AppendColour(sgr, cell.fg, true);
  AppendColour(sgr, cell.bg, false);
  return sgr + "m";
}

}  // namespace

Screen::Screen(int width, int height, Cell blank)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), cells_(static_cast<size_t>(width_) * height_, blank) {}

void Screen::Set(int x, int y, const Cell& cell) {
  if (Inside(x, y)) cells_[static_cast<size_t>(y) * width_ + x] = cell;
}

const Cell& Screen::At(int x, int y) const { return cells_.at(static_cast<size_t>(y) * width_ + x); }

void Screen::Fill(int x, int y, int width, int height, const Cell& cell) {
  for (int row = y; row < y + height; ++row)
    for (int col = x; col < x + width; ++col) Set(col, row, cell);
}

int Screen::Put(int x, int y, std::wstring_view text, uint32_t fg, uint32_t bg, bool bold) {
  int col = x;
  for (wchar_t ch : text) Set(col++, y, Cell{ch, fg, bg, bold});
  return col - x;
}

std::wstring Screen::Row(int y) const {
  std::wstring row;
  for (int x = 0; x < width_; ++x) row.push_back(At(x, y).ch);
  return row;
}

std::string Screen::Render() const {
  std::string out;
  out.reserve(cells_.size() * 2);
  for (int y = 0; y < height_; ++y) {
    out += "\033[" + std::to_string(y + 1) + ";1H";
    const Cell* last = nullptr;
    for (int x = 0; x < width_; ++x) {
      const Cell& cell = At(x, y);
      // A new row always sends attributes, since last starts as null on each row.
      if (!last || cell.fg != last->fg || cell.bg != last->bg || cell.bold != last->bold) out += Attributes(cell);
      AppendUtf8(out, cell.ch);
      last = &cell;
    }
  }
  out += "\033[0m";
  return out;
}

std::vector<std::wstring> WrapText(const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  width = std::max(width, 1);
  auto wrap = [&](std::wstring line) {
    while (static_cast<int>(line.size()) > width) {
      // Breaks at the last blank within the first width+1 columns. For width 5, "ab cdefgh" yields
      // "ab", then "cdefg" cut inside the word, then "h". A blank at position 0 forces a hard cut
      // as well.
      size_t cut = line.rfind(L' ', width);
      size_t next = cut;
      if (cut == std::wstring::npos || cut == 0) {
        cut = width;
        next = width;
      } else {
        next = cut + 1;
      }
      lines.push_back(line.substr(0, cut));
      line.erase(0, next);
    }
    lines.push_back(line);
  };
  std::wstring line;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t ch = text[i];
    if (ch == L'\r' || ch == L'\n') {
      if (ch == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      wrap(line);
      line.clear();
    } else {
      line.push_back(ch == L'\t' ? L' ' : ch);
    }
  }
  // Empty text still gives one empty line, while a text ending in a line break gets no extra empty
  // line after it.
  if (!line.empty() || lines.empty()) wrap(line);
  return lines;
}

}  // namespace terminal
