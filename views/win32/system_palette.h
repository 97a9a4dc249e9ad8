// The system colours of the machine the dialog is drawn on, for the custom
// controls' "system colour" values.
#pragma once

#include "app/controls/system_colours.h"
#include "os/win32/win_api.h"

namespace ui {

inline controls::SystemColours SystemPalette() {
  auto colour = [](int index) { return static_cast<uint32_t>(::GetSysColor(index)); };
  return {colour(COLOR_BTNTEXT), colour(COLOR_BTNFACE), colour(COLOR_HIGHLIGHT), colour(COLOR_WINDOWTEXT),
          colour(COLOR_WINDOW)};
}

}  // namespace ui
