// `CTextProgressCtrl`: a progress bar that paints itself and can show its
// text and percentage. It answers the standard progress-bar messages and the
// user messages 1126..1132 itself; every setter answers the previous value.
// Range, position, step, bar colour and the percentage switch live in the
// dialog model (the program sets them, every view shows them); colours of the
// background and the text, the alignment and the marquee belong to the
// control. A view owns the control, drives its marquee timer and paints what
// Paint() describes.
//
// Used on the thread that draws the dialog.
#pragma once

#include <cstdint>
#include <utility>

#include "app/controls/progress_paint.h"
#include "app/controls/system_colours.h"
#include "app/dialog_model.h"

namespace controls {

// Message numbers, as Windows has them.
namespace pbm {
inline constexpr uint32_t kSetRange = 0x0401;  // lParam: low word lower, high word upper
inline constexpr uint32_t kSetPos = 0x0402;
inline constexpr uint32_t kDeltaPos = 0x0403;
inline constexpr uint32_t kSetStep = 0x0404;
inline constexpr uint32_t kStepIt = 0x0405;
inline constexpr uint32_t kSetRange32 = 0x0406;  // wParam lower, lParam upper
inline constexpr uint32_t kGetRange = 0x0407;    // wParam non-zero: lower; lParam: Range* or 0
inline constexpr uint32_t kGetPos = 0x0408;
inline constexpr uint32_t kSetBarColor = 0x0409;  // lParam colour
inline constexpr uint32_t kSetMarquee = 0x040A;   // wParam on, lParam period in ms (0: 30)
inline constexpr uint32_t kGetBkColor = 0x040E;
inline constexpr uint32_t kGetBarColor = 0x040F;
inline constexpr uint32_t kSetBkColor = 0x2001;  // CCM_SETBKCOLOR, lParam colour
// The control's own messages.
inline constexpr uint32_t kSetTextColor = 1126;       // lParam: text colour over the unfilled part
inline constexpr uint32_t kSetTextBkColor = 1128;     // lParam: text colour over the filled part
inline constexpr uint32_t kShowPercent = 1130;        // wParam: 0 off
inline constexpr uint32_t kAlignText = 1131;          // wParam: 0 left, 2 right, other centred
inline constexpr uint32_t kSetMarqueeOptions = 1132;  // wParam: block length in percent
}  // namespace pbm

// PBRANGE.
struct Range {
  int32_t iLow;
  int32_t iHigh;
};

class CTextProgressCtrl {
 public:
  static constexpr uint32_t kMarqueeTimer = 1;
  static constexpr uint32_t kDefaultMarqueeMs = 30;

  CTextProgressCtrl(dlg::CDialogModel& model, uint32_t id, const SystemColours& system = kStandardColours);

  uint32_t Id() const { return id_; }

  // The window procedure's share: standard and own messages. Unknown
  // messages answer 0.
  intptr_t SendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

  // Typed forms of the messages; setters answer the previous value.
  uint32_t SetRange(uint16_t lower, uint16_t upper);  // previous range, low word lower
  uint32_t SetRange32(int32_t lower, int32_t upper);  // previous range, as SetRange answers it
  void GetRange(int32_t& lower, int32_t& upper) const;
  int32_t SetPos(int32_t position);
  int32_t OffsetPos(int32_t delta);
  int32_t SetStep(int32_t step);
  int32_t StepIt();
  int32_t GetPos() const;
  uint32_t SetBarColor(uint32_t colour);
  uint32_t GetBarColor() const;
  uint32_t SetBkColor(uint32_t colour);
  uint32_t GetBkColor() const;
  uint32_t SetTextColor(uint32_t colour);
  uint32_t SetTextBkColor(uint32_t colour);
  bool SetShowPercent(bool show);
  uint32_t AlignText(uint32_t align);  // the previous alignment value
  int32_t SetMarqueeOptions(int32_t percent);
  bool SetMarquee(bool on, uint32_t periodMs);
  void SetVertical(bool vertical);

  bool Marquee() const { return look_.marquee; }
  int32_t MarqueePosition() const { return look_.marqueePosition; }
  // Where the marquee turns back: upper × (100 + length percent) / 100, rounded.
  int32_t MarqueeTurn() const;

  uint32_t TimerId() const { return timerId_; }
  uint32_t TimerPeriodMs() const { return timerPeriodMs_; }
  void OnTimer(uint32_t timerId);

  // What to paint in a bar of `length` × `breadth` units.
  ProgressPaint Paint(int length, int breadth, const TextMeasure& measure = CellExtent) const;
  ProgressPaint Paint(const dlg::Control& snapshot, int length, int breadth,
                      const TextMeasure& measure = CellExtent) const;

  // Grows with every change of what the control itself holds.
  uint64_t Revision() const { return revision_; }

 private:
  void Changed() { ++revision_; }
  // Sets one field of the look and counts the change; answers the value before.
  template <typename T>
  T ReplaceLook(T ProgressLook::*field, T value) {
    const T previous = std::exchange(look_.*field, value);
    Changed();
    return previous;
  }
  static uint32_t PackRange(int32_t lower, int32_t upper);

  dlg::CDialogModel& model_;
  const uint32_t id_;
  const SystemColours system_;
  ProgressLook look_;
  uint32_t alignValue_ = 1;  // as last set; look_.align is what it means
  int marqueeDirection_ = 1;
  uint32_t timerId_ = 0;
  uint32_t timerPeriodMs_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace controls
