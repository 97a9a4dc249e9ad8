// A message box drawn over whatever the screen shows: caption bar, icon mark,
// the text and the buttons its style asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/controls/system_colours.h"
#include "views/terminal/screen.h"

namespace terminal {

struct BoxContent {
  std::wstring text;
  std::wstring caption;
  uint32_t style = 0;  // MB_* buttons and icon
};

// `lines` cut to `rows`: when they do not fit, the last row that does is a
// marker that tells how many lines are not shown.
std::vector<std::wstring> FitRows(std::vector<std::wstring> lines, int rows);

// Paints `box` centred on the screen; a text taller than the screen is cut
// (with the marker) so that the buttons stay visible.
void PaintBox(Screen& screen, const BoxContent& box, const controls::SystemColours& system = controls::kStandardColours);

}  // namespace terminal
