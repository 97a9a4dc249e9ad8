// The terminal view's pieces that need no terminal: keys, text layout, and
// the dialog and message boxes painted into a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialog_model.h"
#include "tests/support/sim_pc.h"
#include "views/terminal/box_painter.h"
#include "views/terminal/dialog_painter.h"
#include "views/terminal/keys.h"
#include "views/terminal/screen.h"

namespace {

using terminal::Key;

constexpr uint32_t kRed = dlg::Rgb(250, 50, 50);
constexpr uint32_t kGreen = dlg::Rgb(50, 250, 50);

// Where `text` is on the screen, or {-1, -1}.
std::pair<int, int> Find(const terminal::Screen& screen, const std::wstring& text) {
  // Rows are searched from the top, so a text that appears more than once is reported at its
  // topmost row; the column is the index within that row's string.
  for (int y = 0; y < screen.Height(); ++y) {
    size_t x = screen.Row(y).find(text);
    if (x != std::wstring::npos) return {static_cast<int>(x), y};
  }
  return {-1, -1};
}

bool Shows(const terminal::Screen& screen, const std::wstring& text) { return Find(screen, text).first >= 0; }

TEST(TerminalKeys, BytesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  // Each case decodes one byte string and expects its keys in order: CR LF makes one Enter but two
  // CRs make two, and a lone ESC is Escape. Whole escape sequences such as cursor up, a modified
  // cursor key or F1 yield nothing, and letters other than q and Q are dropped.
  const Case cases[] = {
      {"\r", {Key::kEnter}},
      {"\n", {Key::kEnter}},
      {"\r\n", {Key::kEnter}},
      {"\r\r", {Key::kEnter, Key::kEnter}},
      {"\033", {Key::kEscape}},
      {"\033[A", {}},          // cursor up
      {"\033[1;5A\r", {Key::kEnter}},
      {"\033OP", {}},          // F1
      {"q", {Key::kQuit}},
      {"xQ\033", {Key::kQuit, Key::kEscape}},
      {"abc", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::DecodeKeys(c.bytes), c.keys) << "bytes of length " << c.bytes.size();
}

TEST(TerminalKeys, BoxAnswers) {
  constexpr uint32_t kOkOnlyError = 0x10;
  constexpr uint32_t kOkCancelWarning = 0x31;
  // Enter answers 1 in both boxes; Escape answers 2 only when the box has a Cancel button and 1
  // otherwise, and Quit returns 0, so q does not close a box.
  EXPECT_EQ(terminal::BoxAnswer(Key::kEnter, kOkOnlyError), 1);
  EXPECT_EQ(terminal::BoxAnswer(Key::kEscape, kOkOnlyError), 1);  // the only button
  EXPECT_EQ(terminal::BoxAnswer(Key::kEnter, kOkCancelWarning), 1);
  EXPECT_EQ(terminal::BoxAnswer(Key::kEscape, kOkCancelWarning), 2);
  EXPECT_EQ(terminal::BoxAnswer(Key::kQuit, kOkCancelWarning), 0);  // answers nothing
}

TEST(TerminalText, LinesBreakAtLineEndsAndBlanks) {
  using Lines = std::vector<std::wstring>;
  EXPECT_EQ(terminal::WrapText(L"Pass!!\nPlease AC POWER OFF!", 40), (Lines{L"Pass!!", L"Please AC POWER OFF!"}));
  // A bare LF and a CR LF pair each end a line, and a line end at the very end adds no empty last
  // line, while two line ends in a row keep the empty line between them.
  EXPECT_EQ(terminal::WrapText(L"one\r\ntwo\r\n", 40), (Lines{L"one", L"two"}));
  EXPECT_EQ(terminal::WrapText(L"one\r\n\r\ntwo", 40), (Lines{L"one", L"", L"two"}));
  // At width 20 each line takes words while they fit: "Attention! During" has 17 characters and
  // adding " updating,." would make 28, so the break falls at the blank before it.
  EXPECT_EQ(terminal::WrapText(L"Attention! During updating,. DO NOT shut down", 20),
            (Lines{L"Attention! During", L"updating,. DO NOT", L"shut down"}));
  // A word longer than the width is cut at exactly the width: 23 characters at width 10 give lines
  // of 10, 10 and 3.
  EXPECT_EQ(terminal::WrapText(L"TLX508xFW0123456789.bin", 10), (Lines{L"TLX508xFW0", L"123456789.", L"bin"}));
  EXPECT_EQ(terminal::WrapText(L"", 10), (Lines{L""}));
}

class DialogPainterTest : public ::testing::Test {
 protected:
  // Each call paints into a fresh 90 by 26 screen, so a second call shows only the model's state
  // at that moment.
  terminal::Screen Paint() {
    terminal::Screen screen(90, 26);
    painter.Paint(screen);
    return screen;
  }

  testsupport::SimPc pc;
  dlg::CDialogModel model;
  terminal::DialogPainter painter{model};
};

TEST_F(DialogPainterTest, ShowsWhatTheModelHolds) {
  model.SetTitle(L"Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3");
  model.SetText(dlg::kIdFWVersion, L"230830150104");
  // Index 1 of the row arrays is the second row, which the painter labels "Hub 2:"; only this
  // row's speed is made visible.
  model.SetText(dlg::kIdRowSpeed[1], L"USB 2.0");
  model.Show(dlg::kIdRowSpeed[1], true);
  model.SetText(dlg::kIdRowVersion[1], L"230830_15_01_04");
  model.Show(dlg::kIdAttention, true);
  auto screen = Paint();
  EXPECT_TRUE(Shows(screen, L"Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3"));
  EXPECT_TRUE(Shows(screen, L"Update Version:  230830150104"));  // right-aligned label, then the version
  EXPECT_TRUE(Shows(screen, L"Hub 2:  USB 2.0"));
  EXPECT_TRUE(Shows(screen, L"230830_15_01_04"));
  EXPECT_FALSE(Shows(screen, L"USB 3.0"));  // the other rows' speeds are hidden
  EXPECT_FALSE(Shows(screen, L"Display Device Number"));
  // The attention text is checked as two pieces split at a blank, because the painter wraps it
  // over two lines.
  EXPECT_TRUE(Shows(screen, L"Attention! During updating,. DO NOT shut down or restart system to"));
  EXPECT_TRUE(Shows(screen, L"prevent an incomplete update."));
  EXPECT_TRUE(Shows(screen, L"[   OK   ]"));

  model.Show(dlg::kIdAttention, false);
  // The label at index 4 is the fifth row, shown as "Hub 5:", so hiding it removes that text on
  // the next paint.
  model.Show(dlg::kIdRowLabel[4], false);
  screen = Paint();
  EXPECT_FALSE(Shows(screen, L"Attention!"));
  EXPECT_FALSE(Shows(screen, L"Hub 5:"));
}

TEST_F(DialogPainterTest, ResultTextInItsColourOnSeveralLines) {
  model.SetLabel(dlg::kIdResult, L"Pass!!\nPlease AC POWER OFF!", kGreen, dlg::Font{L"Arial", 40, 700});
  auto screen = Paint();
  auto [x, y] = Find(screen, L"Pass!!");
  ASSERT_GE(x, 0);
  // The label's colour reaches each painted cell, and the font passed with weight 700 shows as
  // bold.
  EXPECT_EQ(screen.At(x, y).fg, kGreen);
  EXPECT_TRUE(screen.At(x, y).bold);
  auto [x2, y2] = Find(screen, L"Please AC POWER OFF!");
  ASSERT_GE(x2, 0);
  EXPECT_EQ(y2, y + 1);
  EXPECT_EQ(screen.At(x2, y2).fg, kGreen);
  // Centred: as far from the dialog's left edge as from its right one.
  auto [left, top] = Find(screen, L"| ");
  // "Pass!!" is six cells wide with x - left cells before it, and a centred text leaves as many
  // after it, so twice the gap plus 6 is the dialog width; the tolerance of 2 allows for an odd
  // leftover.
  EXPECT_NEAR((x - left) * 2 + 6, terminal::DialogPainter::kWidth, 2);
}

TEST_F(DialogPainterTest, BarsFillInProportionWithTheirColour) {
  const uint32_t bar = dlg::kIdOverallProgress;
  model.SetRange(bar, 0, 100);
  model.SetPos(bar, 50);
  model.SetBarColour(bar, kRed);
  auto screen = Paint();
  // The overall bar is the first "[" after the mode label's row.
  auto [x, y] = Find(screen, L"[   ");
  ASSERT_GE(x, 0);
  int filled = 0;
  int length = 0;
  // Cells are walked from just after "[" up to "]", counting every cell toward the length and
  // those whose background is the bar colour as filled.
  for (int at = x + 1; screen.At(at, y).ch != L']'; ++at, ++length) filled += screen.At(at, y).bg == kRed;
  EXPECT_EQ(length, 70);
  // Position 50 in the range 0 to 100 is half, and half of the 70 cells is 35.
  EXPECT_EQ(filled, 35);

  model.SetShowPercent(bar, true);
  screen = Paint();
  // The percentage is painted on the bar's own row; its first character must land on the filled
  // part and its third past it, as when 35 of the 70 cells are filled and the text sits near the
  // middle.
  auto [px, py] = Find(screen, L"50%");
  ASSERT_GE(px, 0);
  EXPECT_EQ(py, y);
  EXPECT_EQ(screen.At(px, py).bg, kRed);  // over the filled part ...
  EXPECT_EQ(screen.At(px, py).fg, controls::kStandardColours.window);
  EXPECT_EQ(screen.At(px + 2, py).bg, controls::kStandardColours.buttonFace);  // ... and past it
  EXPECT_EQ(screen.At(px + 2, py).fg, controls::kStandardColours.windowText);

  model.SetRange(bar, 5, 5);  // nothing is drawn, not even the edge
  screen = Paint();
  EXPECT_FALSE(Shows(screen, L"50%"));
  // The whole row is searched, so neither bracket may be left anywhere on it.
  EXPECT_EQ(screen.Row(y).find(L'['), std::wstring::npos);
}

TEST_F(DialogPainterTest, DisabledOkLooksDisabledAndEveryChangeIsSeen) {
  uint64_t revision = painter.Revision();
  model.Enable(dlg::kIdOk, false);
  EXPECT_NE(painter.Revision(), revision);
  auto screen = Paint();
  auto [x, y] = Find(screen, L"[   OK   ]");
  ASSERT_GE(x, 0);
  // x + 4 is the O of the label, after the bracket and three blanks: a disabled button uses
  // neither the button text colour nor bold.
  EXPECT_NE(screen.At(x + 4, y).fg, controls::kStandardColours.buttonText);
  EXPECT_FALSE(screen.At(x + 4, y).bold);

  revision = painter.Revision();
  painter.ColourStatic(dlg::kIdResult)->StartTextBlink(true, controls::CColorStaticST::kFast);
  EXPECT_NE(painter.Revision(), revision);
  revision = painter.Revision();
  painter.Tick(1000);  // the timer's first look starts its period
  // 400 ms after the start lies inside the fast period, so neither the phase nor the revision has
  // moved yet.
  painter.Tick(1400);
  EXPECT_EQ(painter.Revision(), revision);
  painter.Tick(1500);  // 500 ms later the phase turns
  EXPECT_NE(painter.Revision(), revision);
}

TEST(BoxPainter, CaptionTextAndButtons) {
  terminal::Screen screen(80, 24);
  terminal::PaintBox(screen, {L"The Firmware version has been the latest version.\r\n Click \"OK\" to forcely update "
                              L"again.\r\n Click \"Cancel\" to exit this utility.\n",
                              L"Warning", 0x31});
  EXPECT_TRUE(Shows(screen, L"Warning"));
  // The first text line is led by "(!)" in this warning box, and by "(X)" in the error box below.
  EXPECT_TRUE(Shows(screen, L"(!) The Firmware version has been the latest version."));
  EXPECT_TRUE(Shows(screen, L"Click \"Cancel\" to exit this utility."));
  EXPECT_TRUE(Shows(screen, L"[   OK   ]   [ Cancel ]"));
  EXPECT_TRUE(Shows(screen, L"Esc: Cancel"));

  terminal::Screen plain(80, 24);
  terminal::PaintBox(plain, {L"Please install Korvane Filter Driver !!", L"Error", 0x10});
  EXPECT_TRUE(Shows(plain, L"(X) Please install Korvane Filter Driver !!"));
  EXPECT_TRUE(Shows(plain, L"[   OK   ]"));
  EXPECT_FALSE(Shows(plain, L"Cancel"));
}

TEST(BoxPainter, ATextTallerThanTheScreenIsCutWithAMarkerAndKeepsItsButtons) {
  // The usage text of "/?" at 80 x 24 used to lose its last lines and its OK
  // button below the screen's edge.
  std::wstring text = L"first line\r\n";
  // Forty lines in all, each ended by CR LF, which none of the three screen sizes below can hold.
  for (int i = 2; i <= 40; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{80, 24}, Case{80, 10}, Case{40, 7}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    terminal::Screen screen(c.width, c.height);
    terminal::PaintBox(screen, {text, L"Question", 0x20});
    EXPECT_TRUE(Shows(screen, L"Question"));
    EXPECT_TRUE(Shows(screen, L"first line"));
    EXPECT_TRUE(Shows(screen, L"more lines not shown"));
    EXPECT_FALSE(Shows(screen, L"line 40"));
    auto [x, y] = Find(screen, L"[   OK   ]");
    EXPECT_GE(y, 0);
    // The OK row must stay above the screen's last row, which carries the key hint.
    EXPECT_LT(y, c.height - 1);  // the edge with the key hint is below it
    EXPECT_TRUE(Shows(screen, L"Enter: OK"));
  }
  // A text that fits is shown whole, without the marker.
  terminal::Screen tall(80, 50);
  terminal::PaintBox(tall, {text, L"Question", 0x20});
  EXPECT_TRUE(Shows(tall, L"line 40"));
  EXPECT_FALSE(Shows(tall, L"more lines not shown"));
}

TEST(BoxPainter, FitRowsCountsWhatIsCut) {
  const std::vector<std::wstring> five = {L"1", L"2", L"3", L"4", L"5"};
  EXPECT_EQ(terminal::FitRows(five, 5), five);
  // When lines must be cut, the last kept row becomes the marker: five lines in three rows keep
  // two and report the other three, and in one row only the marker is left, counting all five.
  EXPECT_EQ(terminal::FitRows(five, 3), (std::vector<std::wstring>{L"1", L"2", L"... 3 more lines not shown"}));
  EXPECT_EQ(terminal::FitRows(five, 1), (std::vector<std::wstring>{L"... 5 more lines not shown"}));
  EXPECT_TRUE(terminal::FitRows(five, 0).empty());
}

}  // namespace
