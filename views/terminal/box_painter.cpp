/*
 * Draws a centred message box onto a Screen. The text is wrapped to a width set by the screen and
 * cut to the rows left after the frame by FitRows. The box is then sized to the widest of the
 * text, the caption, the button row and a minimum. Painting fills the face, then the caption bar,
 * side edges, bottom edge with its key hint, icon mark, text and buttons. The low four bits of the
 * style choose the buttons and the next four choose the icon.
 */
#include "views/terminal/box_painter.h"

#include <algorithm>

#include "app/dialog_colours.h"

namespace terminal {

namespace {

constexpr uint32_t kButtonsMask = 0x0F;
// Only a button value of exactly 1 adds Cancel; every other value in the low four bits shows OK
// alone.
constexpr uint32_t kOkCancel = 0x01;
constexpr uint32_t kIconMask = 0xF0;
constexpr uint32_t kFrameColour = 0x808080;
constexpr uint32_t kTitleText = 0xFFFFFF;
constexpr int kMinWidth = 34;
constexpr int kMaxTextWidth = 70;
constexpr int kTextIndent = 6;  // room for the icon mark
// The rows besides the text: caption, gap, gap, buttons and edge. With three text lines the box is
// 8 rows high.
constexpr int kFrameRows = 5;   // caption, gap, (text), gap, buttons, edge

struct Icon {
  const wchar_t* mark;
  uint32_t colour;
};

// The values 0x10 to 0x40 of the icon bits have a mark; any other value gives an empty mark, so
// nothing shows in the icon column.
Icon IconOf(uint32_t style) {
  switch (style & kIconMask) {
    case 0x10: return {L"(X)", dlg::kFailColour};  // error: red
    case 0x20: return {L"(?)", dlg::kBusyColour};  // question: blue
    case 0x30: return {L"(!)", dlg::kWarningColour};  // warning: amber
    case 0x40: return {L"(i)", dlg::kBusyColour};  // information: blue
    default: return {L"", 0};
  }
}

}  // namespace

// Input that already fits comes back unchanged, empty input included. For example, 10 lines in 4
// rows keeps 3 lines and adds "... 7 more lines not shown". If rows is zero or less, nothing is
// kept.
std::vector<std::wstring> FitRows(std::vector<std::wstring> lines, int rows) {
  if (static_cast<int>(lines.size()) <= rows) return lines;
  if (rows <= 0) return {};
  // The last row that fits says how much is cut, so the box never looks whole.
  const size_t kept = static_cast<size_t>(rows - 1);
  std::wstring marker = L"... " + std::to_wstring(lines.size() - kept) + L" more lines not shown";
  lines.resize(kept);
  lines.push_back(std::move(marker));
  return lines;
}

void PaintBox(Screen& screen, const BoxContent& box, const controls::SystemColours& system) {
  const bool withCancel = (box.style & kButtonsMask) == kOkCancel;
  const std::wstring buttons = withCancel ? L"[   OK   ]   [ Cancel ]" : L"[   OK   ]";
  const std::wstring hint = withCancel ? L" Enter: OK   Esc: Cancel " : L" Enter: OK ";

  // The width is the screen width less the frame and the icon indent, held between 1 and 70. An
  // 80-column screen gives 80 - 4 - 6 - 2 = 68.
  int textWidth = std::min(kMaxTextWidth, std::max(1, screen.Width() - 4 - kTextIndent - 2));
  auto lines = FitRows(WrapText(box.text, textWidth), screen.Height() - kFrameRows);
  int widest = 0;
  for (const auto& line : lines) widest = std::max(widest, static_cast<int>(line.size()));
  // For example, a widest line of 68 needs 6 + 68 + 3 = 77 columns. The two-button row of 23
  // characters needs 27, and no box is narrower than 34.
  int width = std::max({kMinWidth, kTextIndent + widest + 3, static_cast<int>(box.caption.size()) + 4,
                        static_cast<int>(buttons.size()) + 4});
  int height = static_cast<int>(lines.size()) + kFrameRows;
  // A box wider or taller than the screen is pinned to the top-left corner instead of getting a
  // negative origin.
  int x = std::max(0, (screen.Width() - width) / 2);
  int y = std::max(0, (screen.Height() - height) / 2);

  const uint32_t face = system.window;
  const uint32_t text = system.windowText;
  // The order is needed: the face is filled first, and the caption row then overwrites the top
  // row. The side edges skip the top and bottom rows. The bottom edge is drawn after the sides, so
  // its '+' corners are not overwritten.
  screen.Fill(x, y, width, height, Cell{L' ', text, face, false});
  screen.Fill(x, y, width, 1, Cell{L' ', kTitleText, system.highlight, true});
  screen.Put(x + 1, y, box.caption, kTitleText, system.highlight, true);
  for (int row = 1; row < height - 1; ++row) {
    screen.Set(x, y + row, Cell{L'|', kFrameColour, face, false});
    screen.Set(x + width - 1, y + row, Cell{L'|', kFrameColour, face, false});
  }
  screen.Fill(x, y + height - 1, width, 1, Cell{L'-', kFrameColour, face, false});
  screen.Set(x, y + height - 1, Cell{L'+', kFrameColour, face, false});
  screen.Set(x + width - 1, y + height - 1, Cell{L'+', kFrameColour, face, false});
  // The key hint overwrites part of the dashed bottom edge, starting two columns in.
  screen.Put(x + 2, y + height - 1, hint, kFrameColour, face);

  Icon icon = IconOf(box.style);
  // The icon sits on the first text row, in the six-column indent that the text starts after.
  screen.Put(x + 2, y + 2, icon.mark, icon.colour, face, true);
  for (size_t i = 0; i < lines.size(); ++i) screen.Put(x + kTextIndent, y + 2 + static_cast<int>(i), lines[i], text, face);
  // The buttons are centred on the row just above the bottom edge.
  int buttonsX = x + (width - static_cast<int>(buttons.size())) / 2;
  screen.Put(buttonsX, y + height - 2, buttons, text, face, true);
}

}  // namespace terminal
