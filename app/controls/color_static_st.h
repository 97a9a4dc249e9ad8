// `CColorStaticST`: a static text whose text and background colours can be
// set and can blink. The text colour the program sets lives in the dialog
// model (so every view shows it); the background and the blinking belong to
// the control. A view owns the control, drives its timer and asks it for the
// colours to paint with, as a parent window asks with WM_CTLCOLORSTATIC.
//
// Used on the thread that draws the dialog.
#pragma once

#include <cstdint>
#include <functional>

#include "app/controls/system_colours.h"
#include "app/dialog_model.h"

namespace controls {

class CColorStaticST {
 public:
  static constexpr uint32_t kBlinkTimer = 1;
  static constexpr uint32_t kDefaultNotifyMessage = 1024;  // WM_USER
  static constexpr uint32_t kSystemTextColour = 0xFFFFFFFF;  // -1: the button-text colour
  // Blink speeds; any other value is the period itself in milliseconds.
  static constexpr uint32_t kSlow = 0;
  static constexpr uint32_t kNormal = 1;
  static constexpr uint32_t kFast = 2;

  // `post(message, controlId)`: how the notification reaches its window.
  using Notify = std::function<void(uint32_t message, uint32_t controlId)>;

  struct Colours {
    uint32_t text;
    uint32_t background;
  };

  CColorStaticST(dlg::CDialogModel& model, uint32_t id, const SystemColours& system = kStandardColours);

  uint32_t Id() const { return id_; }

  // -1 selects the system's button-text colour.
  void SetTextColor(uint32_t colour);
  uint32_t GetTextColor() const;  // the resolved colour
  void SetBkColor(uint32_t colour);
  uint32_t GetBkColor() const;
  void SetBlinkTextColors(uint32_t first, uint32_t second);
  void SetBlinkBkColors(uint32_t first, uint32_t second);

  // Stops any running blink timer, then, when `on`, starts the blink timer
  // with the speed's period. The timer runs while either kind blinks.
  void StartTextBlink(bool on, uint32_t speed = kNormal);
  void StartBkBlink(bool on, uint32_t speed = kNormal);
  bool TextBlinking() const { return textBlink_.on; }
  bool BkBlinking() const { return bkBlink_.on; }

  // Posts `message` with the control's id to `notify` on every blink tick
  // that turns a phase on; an empty `notify` stops the notifications.
  void EnableNotify(Notify notify, uint32_t message = kDefaultNotifyMessage);

  // The timer's id (0 when none runs) and period.
  uint32_t TimerId() const { return timerId_; }
  uint32_t TimerPeriodMs() const { return timerPeriodMs_; }
  static uint32_t BlinkPeriodMs(uint32_t speed);

  void OnTimer(uint32_t timerId);

  // What the control is painted with now.
  Colours OnCtlColor() const;

  // Grows with every change of what the control itself holds (the model
  // counts the text colour).
  uint64_t Revision() const { return revision_; }

 private:
  struct Blink {
    bool on = false;
    bool phase = false;  // false: the first colour
    uint32_t colours[2] = {0, 0};
  };
  void StartBlink(Blink& blink, bool on, uint32_t speed);
  void Changed() { ++revision_; }

  dlg::CDialogModel& model_;
  const uint32_t id_;
  const SystemColours system_;
  uint32_t background_ = dlg::kSystemColour;
  Blink textBlink_;
  Blink bkBlink_;
  uint32_t timerId_ = 0;
  uint32_t timerPeriodMs_ = 0;
  Notify notify_;
  uint32_t notifyMessage_ = kDefaultNotifyMessage;
  uint64_t revision_ = 0;
};

}  // namespace controls
