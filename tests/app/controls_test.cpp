/*
 * Checks the text progress bar and the coloured static against a dialog model they share. For the
 * bar, the tests cover how it paints, how it answers messages and how its marquee timer moves. For
 * the static, they cover its blink timer, its notification and the colours it gives the parent.
 * Each test gets a fresh fixture, and its controls keep their state in the model, so values
 * written through the model show up when the control paints or answers a colour query. Paint takes
 * the bar's length and its size across, and returns positions in those units with the colours
 * already resolved.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controls/color_static_st.h"
#include "app/controls/text_progress_ctrl.h"
#include "app/dialog_model.h"
#include "tests/support/sim_pc.h"

namespace {

using controls::CColorStaticST;
using controls::CTextProgressCtrl;
namespace pbm = controls::pbm;

// Two colours far enough apart that a swapped text and background colour shows up in the checks.
constexpr uint32_t kRed = dlg::Rgb(250, 50, 50);
constexpr uint32_t kGreen = dlg::Rgb(50, 250, 50);

class ControlsTest : public ::testing::Test {
 protected:
  testsupport::SimPc pc;
  dlg::CDialogModel model;
  // Members are built in declaration order, so the model exists before the two controls that take
  // a reference to it.
  CTextProgressCtrl bar{model, dlg::kIdRowProgress[0]};
  CColorStaticST label{model, dlg::kIdResult};
};

// ------------------------------------------------------------ progress bar

TEST_F(ControlsTest, PercentageOfAnUntitledBar) {
  bar.SetRange(0, 100);
  bar.SetPos(37);
  bar.SetShowPercent(true);
  // Paint takes the length along the bar and then the size across it; the default range is 0..100,
  // so 37 is 37%.
  auto paint = bar.Paint(50, 1);
  ASSERT_TRUE(paint.visible);
  EXPECT_EQ(paint.text, L"37%");
  bar.SetShowPercent(false);
  // With neither window text nor percentage, the painted text is empty while the bar stays
  // visible.
  EXPECT_EQ(bar.Paint(50, 1).text, L"");
}

TEST_F(ControlsTest, PercentageIsRoundedToTheNearestWholeNumber) {
  struct Case {
    int32_t lower, upper, position;
    const wchar_t* text;
  };
  // Each case is rounded half up: 1/3 gives 33, 2/3 gives 67, 1/8 = 12.5 gives 13, 1/200 = 0.5
  // gives 1 and 199/200 = 99.5 gives 100. For -50..50 at 0, 50 of 100 gives 50%; a position at the
  // lower bound gives 0%.
  const Case cases[] = {
      {0, 3, 1, L"33%"}, {0, 3, 2, L"67%"}, {0, 8, 1, L"13%"}, {0, 200, 1, L"1%"},
      {0, 200, 199, L"100%"}, {-50, 50, 0, L"50%"}, {10, 20, 10, L"0%"},
  };
  bar.SetShowPercent(true);
  for (const Case& c : cases) {
    bar.SetRange32(c.lower, c.upper);
    bar.SetPos(c.position);
    EXPECT_EQ(bar.Paint(100, 1).text, c.text) << c.lower << ".." << c.upper << " at " << c.position;
  }
}

TEST_F(ControlsTest, WindowTextComesBeforeThePercentage) {
  // The window text is set through the model, not the control, and is painted unchanged in front
  // of the percentage.
  model.SetText(bar.Id(), L"Hub ");
  bar.SetShowPercent(true);
  bar.SetPos(50);
  EXPECT_EQ(bar.Paint(40, 1).text, L"Hub 50%");
}

TEST_F(ControlsTest, NothingIsDrawnWithoutAnIncreasingRange) {
  // Equal bounds and reversed bounds both count as an empty range.
  for (auto [lower, upper] : {std::pair{5, 5}, std::pair{10, 0}}) {
    bar.SetRange32(lower, upper);
    EXPECT_FALSE(bar.Paint(40, 1).visible) << lower << ".." << upper;
  }
}

TEST_F(ControlsTest, SystemColourStandsForTheHighlightColour) {
  // SetBarColor answers the previous colour, and kSystemColour is only resolved to a standard
  // colour when painting.
  EXPECT_EQ(bar.SetBarColor(dlg::kSystemColour), dlg::kSystemColour);  // the default already
  auto paint = bar.Paint(40, 1);
  EXPECT_EQ(paint.barColour, controls::kStandardColours.highlight);
  EXPECT_EQ(paint.backgroundColour, controls::kStandardColours.buttonFace);
  EXPECT_EQ(paint.unfilledTextColour, controls::kStandardColours.windowText);
  EXPECT_EQ(paint.filledTextColour, controls::kStandardColours.window);

  bar.SetBarColor(kRed);
  EXPECT_EQ(bar.Paint(40, 1).barColour, kRed);
  EXPECT_EQ(model.Get(bar.Id()).progress.barColour, kRed);  // what every view shows
}

// 37% of a 50-unit bar is 18.5, which rounds to 19. Fill runs as a half-open span, so unit 18 is
// filled and unit 19 is not. Text colour is used on the unfilled part and text background colour
// on the filled part.
TEST_F(ControlsTest, FilledPartAndTheTwoTextColours) {
  bar.SetRange(0, 100);
  bar.SetPos(37);
  bar.SetTextColor(kRed);
  bar.SetTextBkColor(kGreen);
  auto paint = bar.Paint(50, 1);
  EXPECT_EQ(paint.fillBegin, 0);
  EXPECT_EQ(paint.fillEnd, 19);  // 18.5 rounded
  EXPECT_TRUE(paint.Filled(18));
  EXPECT_FALSE(paint.Filled(19));
  EXPECT_EQ(paint.unfilledTextColour, kRed);
  EXPECT_EQ(paint.filledTextColour, kGreen);
  bar.SetPos(100);
  EXPECT_EQ(bar.Paint(50, 1).fillEnd, 50);
}

TEST_F(ControlsTest, TextPlaceFollowsTheAlignment) {
  bar.SetShowPercent(true);
  bar.SetPos(37);  // "37%": three units
  struct Case {
    uint32_t align;
    int begin;
  };
  // "37%" is three units wide on a 40-unit bar. Alignment 0 starts it at 2. Alignment 2 ends it
  // three units short of the far edge: 40 - 3 - 3 = 34. Alignment 1 centres it: (40 - 3) / 2 = 18.
  // Alignment 7 gives the same place as 1.
  for (Case c : {Case{0, 2}, Case{2, 40 - 3 - 3}, Case{1, (40 - 3) / 2}, Case{7, (40 - 3) / 2}}) {
    bar.AlignText(c.align);
    auto paint = bar.Paint(40, 5);
    EXPECT_EQ(paint.textBegin, c.begin) << "alignment " << c.align;
    EXPECT_EQ(paint.textAcross, 2);  // centred across: (5 - 1) / 2
  }
}

TEST_F(ControlsTest, VerticalBarKeepsItsAxis) {
  bar.SetVertical(true);
  bar.SetPos(25);
  // 25% of 20 units is 5, counted from the start of the vertical axis.
  auto paint = bar.Paint(20, 3);
  EXPECT_TRUE(paint.vertical);
  EXPECT_EQ(paint.fillBegin, 0);  // from the bottom
  EXPECT_EQ(paint.fillEnd, 5);
}

TEST_F(ControlsTest, MessagesAnswerThePreviousValue) {
  struct Step {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t answer;
  };
  // Every answer is the value before the message, and the steps depend on the ones before them.
  // The packed range holds the upper bound in the high 16 bits and the lower bound in the low 16
  // bits, so 0x00640000 is the default 0..100. After the new range 10..200, the old position 0 is
  // clamped to 10. With a step of 10, 55 becomes 65. SetRange32 answers the 10..200 range in
  // packed form. The show-percent, alignment, marquee-option and marquee messages also answer
  // their previous settings, and alignment starts at 1.
  const Step steps[] = {
      {pbm::kSetRange, 0, 0x00C80000 | 10, 0x00640000},  // 10..200; was 0..100
      {pbm::kGetRange, 1, 0, 10},
      {pbm::kGetRange, 0, 0, 200},
      {pbm::kSetPos, 50, 0, 10},  // the position was clamped into the new range
      {pbm::kDeltaPos, 5, 0, 50},
      {pbm::kGetPos, 0, 0, 55},
      {pbm::kSetStep, 10, 0, 1},
      {pbm::kStepIt, 0, 0, 55},
      {pbm::kGetPos, 0, 0, 65},
      {pbm::kSetRange32, 0, 1000, 0x00C8000A},
      {pbm::kSetBarColor, 0, static_cast<intptr_t>(kRed), static_cast<intptr_t>(dlg::kSystemColour)},
      {pbm::kGetBarColor, 0, 0, static_cast<intptr_t>(kRed)},
      {pbm::kSetBkColor, 0, static_cast<intptr_t>(kGreen), static_cast<intptr_t>(dlg::kSystemColour)},
      {pbm::kGetBkColor, 0, 0, static_cast<intptr_t>(kGreen)},
      {pbm::kSetTextColor, 0, 0x123456, static_cast<intptr_t>(dlg::kSystemColour)},
      {pbm::kSetTextColor, 0, 0x654321, 0x123456},
      {pbm::kSetTextBkColor, 0, 0x111111, static_cast<intptr_t>(dlg::kSystemColour)},
      {pbm::kSetTextBkColor, 0, 0x222222, 0x111111},
      {pbm::kShowPercent, 1, 0, 0},
      {pbm::kShowPercent, 0, 0, 1},
      {pbm::kAlignText, 0, 0, 1},
      {pbm::kAlignText, 2, 0, 0},
      {pbm::kSetMarqueeOptions, 40, 0, 20},
      {pbm::kSetMarqueeOptions, 30, 0, 40},
      {pbm::kSetMarquee, 1, 0, 0},
      {pbm::kSetMarquee, 0, 0, 1},
      {0x0400 + 99, 0, 0, 0},  // not a message of the control
  };
  for (const Step& s : steps) {
    EXPECT_EQ(bar.SendMessage(s.message, s.wParam, s.lParam), s.answer)
        << "message " << s.message << " (" << s.wParam << ", " << s.lParam << ")";
  }
  // A GetRange with a non-null lParam also fills the Range structure, which returns the full
  // 32-bit bounds 0..1000.
  controls::Range range{};
  bar.SendMessage(pbm::kGetRange, 0, reinterpret_cast<intptr_t>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 1000);
}

// With range 0..100 and option 20, the marquee turns at 100 × (100 + 20) / 100 = 120. Each tick
// moves it by one: after tick k it sits at k + 1, up to 120 at index 119. It then comes down to 0
// at index 239 and climbs again.
TEST_F(ControlsTest, MarqueeTurnsBackPastTheUpperBound) {
  bar.SetRange(0, 100);
  bar.SetMarqueeOptions(20);
  bar.SetMarquee(true, 0);
  EXPECT_EQ(bar.TimerId(), CTextProgressCtrl::kMarqueeTimer);
  EXPECT_EQ(bar.TimerPeriodMs(), CTextProgressCtrl::kDefaultMarqueeMs);
  EXPECT_EQ(bar.MarqueeTurn(), 120);
  std::vector<int32_t> seen;
  for (int tick = 0; tick < 242; ++tick) {
    bar.OnTimer(CTextProgressCtrl::kMarqueeTimer);
    seen.push_back(bar.MarqueePosition());
  }
  EXPECT_EQ(seen[118], 119);
  EXPECT_EQ(seen[119], 120);  // reaches the turn ...
  EXPECT_EQ(seen[120], 119);  // ... and goes back
  EXPECT_EQ(seen[239], 0);    // reaches the lower bound ...
  EXPECT_EQ(seen[240], 1);    // ... and goes forward again
  EXPECT_EQ(bar.GetPos(), 0);  // the program's position is not the marquee's

  bar.SetMarqueeOptions(33);  // 100 × 133 / 100
  EXPECT_EQ(bar.MarqueeTurn(), 133);
  // The turn is truncated, not rounded: 7 × 133 / 100 = 9.31 gives 9.
  bar.SetRange(0, 7);  // 7 × 1.33 = 9.31
  EXPECT_EQ(bar.MarqueeTurn(), 9);
  bar.SetMarquee(false, 0);
  EXPECT_EQ(bar.TimerId(), 0u);
}

// The marquee block is as long as the option value (20 here) and ends at the marquee position:
// after 50 ticks it spans 30..50. At 110 it would span 90..110 but is cut at the bar's end, 100. A
// 100-unit bar on a 0..100 range maps positions one to one.
TEST_F(ControlsTest, MarqueeBlockEndsAtItsPosition) {
  bar.SetRange(0, 100);
  bar.SetMarqueeOptions(20);
  bar.SetMarquee(true, 50);
  EXPECT_EQ(bar.TimerPeriodMs(), 50u);
  for (int i = 0; i < 50; ++i) bar.OnTimer(CTextProgressCtrl::kMarqueeTimer);
  auto paint = bar.Paint(100, 1);
  EXPECT_EQ(paint.fillBegin, 30);
  EXPECT_EQ(paint.fillEnd, 50);
  for (int i = 0; i < 60; ++i) bar.OnTimer(CTextProgressCtrl::kMarqueeTimer);  // at 110: cut at the edge
  paint = bar.Paint(100, 1);
  EXPECT_EQ(paint.fillBegin, 90);
  EXPECT_EQ(paint.fillEnd, 100);
}

// ------------------------------------------------------------ coloured static

TEST_F(ControlsTest, BlinkSpeedsGiveTheTimerPeriod) {
  // Speeds 0, 1 and 2 map to 2000, 1000 and 500 ms; any other value is taken as the period in
  // milliseconds, down to 3. Each restart replaces the timer period.
  const std::pair<uint32_t, uint32_t> speeds[] = {{0, 2000}, {1, 1000}, {2, 500}, {750, 750}, {3, 3}};
  for (auto [speed, period] : speeds) {
    label.StartTextBlink(true, speed);
    EXPECT_EQ(label.TimerId(), CColorStaticST::kBlinkTimer) << "speed " << speed;
    EXPECT_EQ(label.TimerPeriodMs(), period) << "speed " << speed;
  }
  label.StartTextBlink(false);
  EXPECT_EQ(label.TimerId(), 0u);
  EXPECT_FALSE(label.TextBlinking());
}

// Blink colours have no effect until blinking starts: the parent gets the plain text colour and
// the standard button-face background. Text and background blinking share one timer and one
// period, and the last start sets that period. Each tick flips both phases together. Stopping one
// kind of blink keeps the timer while the other still runs. Stopping both clears the timer and
// restores the plain colours, even if a late tick arrives afterwards.
TEST_F(ControlsTest, BlinkingAlternatesTheColoursTheParentGets) {
  label.SetTextColor(kGreen);
  label.SetBlinkTextColors(kRed, kGreen);
  label.SetBlinkBkColors(0x010101, 0x020202);
  EXPECT_EQ(label.OnCtlColor().text, kGreen);
  EXPECT_EQ(label.OnCtlColor().background, controls::kStandardColours.buttonFace);

  label.StartTextBlink(true, CColorStaticST::kNormal);
  EXPECT_EQ(label.OnCtlColor().text, kRed);  // the first phase
  label.OnTimer(CColorStaticST::kBlinkTimer);
  EXPECT_EQ(label.OnCtlColor().text, kGreen);
  label.OnTimer(CColorStaticST::kBlinkTimer);
  EXPECT_EQ(label.OnCtlColor().text, kRed);
  label.OnTimer(42);  // another timer: no change
  EXPECT_EQ(label.OnCtlColor().text, kRed);

  label.StartBkBlink(true, CColorStaticST::kFast);
  EXPECT_EQ(label.TimerPeriodMs(), 500u);
  label.OnTimer(CColorStaticST::kBlinkTimer);
  EXPECT_EQ(label.OnCtlColor().background, 0x020202u);

  // Stopping the text blink keeps the background blinking.
  label.StartTextBlink(false);
  EXPECT_EQ(label.TimerId(), CColorStaticST::kBlinkTimer);
  EXPECT_EQ(label.OnCtlColor().text, kGreen);
  label.OnTimer(CColorStaticST::kBlinkTimer);
  EXPECT_EQ(label.OnCtlColor().background, 0x010101u);
  label.StartBkBlink(false);
  EXPECT_EQ(label.TimerId(), 0u);
  label.OnTimer(CColorStaticST::kBlinkTimer);  // a late tick of a stopped timer
  EXPECT_EQ(label.OnCtlColor().background, controls::kStandardColours.buttonFace);
}

TEST_F(ControlsTest, NotificationCarriesTheControlIdWhenAPhaseTurnsOn) {
  std::vector<std::pair<uint32_t, uint32_t>> posted;
  // The callback gets the notification message (1024 unless given) and the control's id. Calling
  // EnableNotify again replaces both the callback and the message.
  label.EnableNotify([&](uint32_t message, uint32_t id) { posted.emplace_back(message, id); });
  label.StartTextBlink(true, CColorStaticST::kSlow);
  label.OnTimer(CColorStaticST::kBlinkTimer);  // phase on
  label.OnTimer(CColorStaticST::kBlinkTimer);  // phase off: nothing posted
  label.EnableNotify([&](uint32_t message, uint32_t id) { posted.emplace_back(message, id); }, 1500);
  label.OnTimer(CColorStaticST::kBlinkTimer);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0], std::make_pair(1024u, dlg::kIdResult));
  EXPECT_EQ(posted[1], std::make_pair(1500u, dlg::kIdResult));
}

TEST_F(ControlsTest, TextColourLivesInTheModel) {
  uint64_t before = model.Revision();
  // Setting a text colour raises the model's revision, so views know to repaint.
  label.SetTextColor(kRed);
  EXPECT_GT(model.Revision(), before);
  EXPECT_EQ(model.Get(dlg::kIdResult).textColour, kRed);
  // kSystemTextColour is stored in the model as dlg::kSystemColour. GetTextColor resolves it to
  // the standard button-text colour.
  label.SetTextColor(CColorStaticST::kSystemTextColour);
  EXPECT_EQ(model.Get(dlg::kIdResult).textColour, dlg::kSystemColour);
  EXPECT_EQ(label.GetTextColor(), controls::kStandardColours.buttonText);
  // What the program writes through the model is what the control paints.
  model.SetLabel(dlg::kIdResult, L"Failed!!", kRed, dlg::Font{L"Arial", 40, 700});
  EXPECT_EQ(label.OnCtlColor().text, kRed);
}

}  // namespace
