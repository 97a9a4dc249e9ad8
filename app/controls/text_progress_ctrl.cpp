/*
 * Provides a progress bar with text that answers the progress-bar messages. SendMessage unpacks
 * each message's wParam and lParam and calls the matching method. Range, position, step, bar
 * colour and the percentage switch live in the dialog model under the control's id, while
 * background, text colours, alignment and the marquee live in the control's ProgressLook. A view
 * drives the control's own marquee timer through OnTimer. Paint joins a model snapshot with the
 * look through DescribeProgress.
 */
#include "app/controls/text_progress_ctrl.h"

#include <cmath>

namespace controls {

CTextProgressCtrl::CTextProgressCtrl(dlg::CDialogModel& model, uint32_t id, const SystemColours& system)
    : model_(model), id_(id), system_(system) {}

uint32_t CTextProgressCtrl::PackRange(int32_t lower, int32_t upper) {
  // The lower bound goes in the low word and the upper bound in the high word, each cut to 16
  // bits: 0 and 100 give 0x00640000, and −1 becomes 0xFFFF.
  return (static_cast<uint32_t>(lower) & 0xFFFF) | ((static_cast<uint32_t>(upper) & 0xFFFF) << 16);
}

intptr_t CTextProgressCtrl::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const auto colour = static_cast<uint32_t>(lParam);
  switch (message) {
    case pbm::kSetRange: {
      const auto packed = static_cast<uint32_t>(lParam);
      // The range arrives packed the same way and is read back as unsigned 16-bit halves, so
      // 0x00640000 sets 0 to 100.
      return SetRange(static_cast<uint16_t>(packed & 0xFFFF), static_cast<uint16_t>(packed >> 16));
    }
    case pbm::kSetPos: return SetPos(static_cast<int32_t>(wParam));
    case pbm::kDeltaPos: return OffsetPos(static_cast<int32_t>(wParam));
    case pbm::kSetStep: return SetStep(static_cast<int32_t>(wParam));
    case pbm::kStepIt: return StepIt();
    case pbm::kSetRange32: return SetRange32(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
    case pbm::kGetRange: {
      int32_t lower = 0;
      int32_t upper = 0;
      GetRange(lower, upper);
      // A nonzero lParam is a pointer to a Range that receives both bounds; the return is the
      // lower bound when wParam is nonzero, otherwise the upper.
      if (lParam != 0) *reinterpret_cast<Range*>(lParam) = Range{lower, upper};
      return wParam != 0 ? lower : upper;
    }
    case pbm::kGetPos: return GetPos();
    case pbm::kSetBarColor: return SetBarColor(colour);
    case pbm::kGetBarColor: return GetBarColor();
    case pbm::kSetBkColor: return SetBkColor(colour);
    case pbm::kGetBkColor: return GetBkColor();
    case pbm::kSetMarquee: return SetMarquee(wParam != 0, static_cast<uint32_t>(lParam));
    case pbm::kSetTextColor: return SetTextColor(colour);
    case pbm::kSetTextBkColor: return SetTextBkColor(colour);
    case pbm::kShowPercent: return SetShowPercent(wParam != 0);
    case pbm::kAlignText: return AlignText(static_cast<uint32_t>(wParam));
    case pbm::kSetMarqueeOptions: return SetMarqueeOptions(static_cast<int32_t>(wParam));
    default: return 0;
  }
}

uint32_t CTextProgressCtrl::SetRange(uint16_t lower, uint16_t upper) { return SetRange32(lower, upper); }

uint32_t CTextProgressCtrl::SetRange32(int32_t lower, int32_t upper) {
  int32_t oldLower = 0;
  int32_t oldUpper = 0;
  GetRange(oldLower, oldUpper);
  model_.SetRange(id_, lower, upper);
  // Answers the previous range packed into 16-bit halves, so bounds wider than 16 bits come back
  // cut.
  return PackRange(oldLower, oldUpper);
}

void CTextProgressCtrl::GetRange(int32_t& lower, int32_t& upper) const {
  const dlg::Progress p = model_.Get(id_).progress;
  lower = p.lower;
  upper = p.upper;
}

int32_t CTextProgressCtrl::SetPos(int32_t position) { return model_.SetPos(id_, position); }

int32_t CTextProgressCtrl::OffsetPos(int32_t delta) {
  const int32_t previous = GetPos();
  // The sum is taken in 64 bits so the addition itself cannot overflow; the cast back to 32 bits
  // then wraps.
  model_.SetPos(id_, static_cast<int32_t>(static_cast<int64_t>(previous) + delta));
  return previous;
}

int32_t CTextProgressCtrl::SetStep(int32_t step) { return model_.SetStep(id_, step); }

int32_t CTextProgressCtrl::StepIt() { return model_.StepIt(id_); }

int32_t CTextProgressCtrl::GetPos() const { return model_.Pos(id_); }

uint32_t CTextProgressCtrl::SetBarColor(uint32_t colour) { return model_.SetBarColour(id_, colour); }

uint32_t CTextProgressCtrl::GetBarColor() const { return model_.Get(id_).progress.barColour; }

uint32_t CTextProgressCtrl::SetBkColor(uint32_t colour) { return ReplaceLook(&ProgressLook::backgroundColour, colour); }

uint32_t CTextProgressCtrl::GetBkColor() const { return look_.backgroundColour; }

uint32_t CTextProgressCtrl::SetTextColor(uint32_t colour) {
  // This sets the text colour over the unfilled part; SetTextBkColor sets the one over the filled
  // part.
  return ReplaceLook(&ProgressLook::unfilledTextColour, colour);
}

uint32_t CTextProgressCtrl::SetTextBkColor(uint32_t colour) {
  return ReplaceLook(&ProgressLook::filledTextColour, colour);
}

bool CTextProgressCtrl::SetShowPercent(bool show) {
  const bool previous = model_.Get(id_).progress.showPercent;
  model_.SetShowPercent(id_, show);
  return previous;
}

uint32_t CTextProgressCtrl::AlignText(uint32_t align) {
  // 0 aligns left, 2 right and anything else centred. The raw value is kept apart, so the next
  // call answers exactly what was passed: 7 comes back as 7 though the text paints centred.
  ReplaceLook(&ProgressLook::align, align == 0 ? TextAlign::kLeft : align == 2 ? TextAlign::kRight : TextAlign::kCentre);
  return std::exchange(alignValue_, align);
}

int32_t CTextProgressCtrl::SetMarqueeOptions(int32_t percent) {
  return ReplaceLook(&ProgressLook::marqueePercent, percent);
}

bool CTextProgressCtrl::SetMarquee(bool on, uint32_t periodMs) {
  const bool previous = look_.marquee;
  look_.marquee = on;
  if (on) {
    int32_t lower = 0;
    int32_t upper = 0;
    GetRange(lower, upper);
    // The block starts at the lower bound moving up; a period of 0 takes kDefaultMarqueeMs.
    look_.marqueePosition = lower;
    marqueeDirection_ = 1;
    timerId_ = kMarqueeTimer;
    timerPeriodMs_ = periodMs == 0 ? kDefaultMarqueeMs : periodMs;
  } else {
    timerId_ = 0;
    timerPeriodMs_ = 0;
  }
  Changed();
  return previous;
}

void CTextProgressCtrl::SetVertical(bool vertical) {
  look_.vertical = vertical;
  Changed();
}

int32_t CTextProgressCtrl::MarqueeTurn() const {
  int32_t lower = 0;
  int32_t upper = 0;
  GetRange(lower, upper);
  // The turn lies past the upper bound by the block's percentage of upper: upper 100 and 20
  // percent give 120, where the block's start reaches the bar's far end.
  return static_cast<int32_t>(std::llround(upper * (100.0 + look_.marqueePercent) / 100.0));
}

void CTextProgressCtrl::OnTimer(uint32_t timerId) {
  // Ticks are ignored while no marquee runs.
  if (timerId != kMarqueeTimer || !look_.marquee) return;
  int32_t lower = 0;
  int32_t upper = 0;
  GetRange(lower, upper);
  const int32_t turn = MarqueeTurn();
  // The block moves one unit per tick: with range 0–100 and 20 percent it climbs for 120 ticks,
  // then falls back to 0.
  look_.marqueePosition += marqueeDirection_;
  if (marqueeDirection_ > 0 && look_.marqueePosition >= turn) {
    look_.marqueePosition = turn;
    marqueeDirection_ = -1;
  } else if (marqueeDirection_ < 0 && look_.marqueePosition <= lower) {
    look_.marqueePosition = lower;
    marqueeDirection_ = 1;
  }
  Changed();
}

ProgressPaint CTextProgressCtrl::Paint(int length, int breadth, const TextMeasure& measure) const {
  return Paint(model_.Get(id_), length, breadth, measure);
}

// Lets a view paint from a model snapshot it already holds, so the text and the progress come from
// one read.
ProgressPaint CTextProgressCtrl::Paint(const dlg::Control& snapshot, int length, int breadth,
                                       const TextMeasure& measure) const {
  return DescribeProgress(snapshot.progress, look_, snapshot.text, length, breadth, system_, measure);
}

}  // namespace controls
