// The update dialog drawn into a terminal screen: title, mode and version
// labels, the overall bar, the five hub rows (label, speed, version, bar),
// the coloured result text, the attention text and the OK button, with the
// texts and colours the dialog model holds. The custom controls (coloured
// statics, text progress bars) are bound to the model and say how their
// parts are painted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/controls/color_static_st.h"
#include "app/controls/system_colours.h"
#include "app/controls/text_progress_ctrl.h"
#include "app/dialog_model.h"
#include "views/terminal/screen.h"

namespace terminal {

class DialogPainter {
 public:
  static constexpr int kWidth = 76;
  static constexpr int kHeight = 21;

  explicit DialogPainter(dlg::CDialogModel& model, const controls::SystemColours& system = controls::kStandardColours);

  // Paints the dialog centred on the screen (from the top left corner when
  // the screen is smaller than the dialog).
  void Paint(Screen& screen) const;
  void PaintAt(Screen& screen, int x, int y) const;

  // Changes whenever the picture may have changed.
  uint64_t Revision() const;
  // Runs the controls' own timers (blinking, marquee) up to `nowMs`.
  void Tick(uint64_t nowMs);

  controls::CTextProgressCtrl* Bar(uint32_t id);
  controls::CColorStaticST* ColourStatic(uint32_t id);

 private:
  struct Field {
    int x;
    int y;
    int width;
  };
  void PaintFrame(Screen& screen, int x, int y, const std::wstring& title) const;
  void PaintStatic(Screen& screen, int x, int y, const dlg::Control& control, Field field) const;
  void PaintBar(Screen& screen, int x, int y, const dlg::Control& control, Field field) const;
  void PaintButton(Screen& screen, int x, int y, const dlg::Control& control, Field field) const;
  void PaintResult(Screen& screen, int x, int y, const dlg::Control& control) const;
  void PaintAttention(Screen& screen, int x, int y, const dlg::Control& control) const;
  const controls::CTextProgressCtrl* FindBar(uint32_t id) const;
  const controls::CColorStaticST* FindStatic(uint32_t id) const;

  dlg::CDialogModel& model_;
  const controls::SystemColours system_;
  std::vector<std::unique_ptr<controls::CTextProgressCtrl>> bars_;
  std::vector<std::unique_ptr<controls::CColorStaticST>> statics_;
  std::map<const void*, uint64_t> lastTick_;  // per control: when its timer last fired
};

}  // namespace terminal
