/*
 * The text colour is kept in the dialog model under the control's id. The background and two blink
 * states, one for text and one for background, are kept here, and each change to them raises the
 * revision. Both blink kinds share one timer. OnTimer flips the phase of each kind that is on, and
 * OnCtlColor paints a blinking kind with its current phase's colour, otherwise with the set colour
 * resolved against the system palette.
 */
#include "app/controls/color_static_st.h"

namespace controls {

CColorStaticST::CColorStaticST(dlg::CDialogModel& model, uint32_t id, const SystemColours& system)
    : model_(model), id_(id), system_(system) {}

void CColorStaticST::SetTextColor(uint32_t colour) {
  // -1 is stored as the model's system-colour marker, so GetTextColor later resolves it to the
  // button-text colour.
  model_.SetTextColour(id_, colour == kSystemTextColour ? dlg::kSystemColour : colour);
}

uint32_t CColorStaticST::GetTextColor() const { return Resolve(model_.Get(id_).textColour, system_.buttonText); }

void CColorStaticST::SetBkColor(uint32_t colour) {
  background_ = colour;
  Changed();
}

uint32_t CColorStaticST::GetBkColor() const { return Resolve(background_, system_.buttonFace); }

void CColorStaticST::SetBlinkTextColors(uint32_t first, uint32_t second) {
  textBlink_.colours[0] = first;
  textBlink_.colours[1] = second;
  Changed();
}

void CColorStaticST::SetBlinkBkColors(uint32_t first, uint32_t second) {
  bkBlink_.colours[0] = first;
  bkBlink_.colours[1] = second;
  Changed();
}

uint32_t CColorStaticST::BlinkPeriodMs(uint32_t speed) {
  switch (speed) {
    case kSlow: return 2000;
    case kNormal: return 1000;
    case kFast: return 500;
    // Any other value is the period itself: 750 gives 750 ms.
    default: return speed;
  }
}

void CColorStaticST::StartBlink(Blink& blink, bool on, uint32_t speed) {
  timerId_ = 0;
  blink.on = on;
  blink.phase = false;
  // One timer serves both kinds: stopping one kind must not freeze the other.
  if (textBlink_.on || bkBlink_.on) {
    // Only switching a kind on sets the period; switching one kind off while the other blinks
    // keeps the period already running.
    if (on) timerPeriodMs_ = BlinkPeriodMs(speed);
    timerId_ = kBlinkTimer;
  } else {
    timerPeriodMs_ = 0;
  }
  Changed();
}

void CColorStaticST::StartTextBlink(bool on, uint32_t speed) { StartBlink(textBlink_, on, speed); }

void CColorStaticST::StartBkBlink(bool on, uint32_t speed) { StartBlink(bkBlink_, on, speed); }

void CColorStaticST::EnableNotify(Notify notify, uint32_t message) {
  notify_ = std::move(notify);
  notifyMessage_ = message;
}

void CColorStaticST::OnTimer(uint32_t timerId) {
  if (timerId != kBlinkTimer || timerId_ == 0) return;
  if (textBlink_.on) textBlink_.phase = !textBlink_.phase;
  if (bkBlink_.on) bkBlink_.phase = !bkBlink_.phase;
  Changed();
  // Notifies only on ticks that move a blinking kind to its second colour, so one kind blinking at
  // kNormal notifies every 2000 ms.
  bool phaseOn = (textBlink_.on && textBlink_.phase) || (bkBlink_.on && bkBlink_.phase);
  if (notify_ && phaseOn) notify_(notifyMessage_, id_);
}

CColorStaticST::Colours CColorStaticST::OnCtlColor() const {
  Colours colours{GetTextColor(), GetBkColor()};
  if (textBlink_.on) colours.text = textBlink_.colours[textBlink_.phase ? 1 : 0];
  if (bkBlink_.on) colours.background = bkBlink_.colours[bkBlink_.phase ? 1 : 0];
  return colours;
}

}  // namespace controls
