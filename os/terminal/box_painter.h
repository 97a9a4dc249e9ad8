// A message box drawn over whatever the screen shows: caption bar, icon mark,
// the text and the buttons its style asks for.
#pragma once

#include <cstdint>
#include <string>

#include "app/controls/system_colours.h"
#include "os/terminal/screen.h"

namespace terminal {

struct BoxContent {
  std::wstring text;
  std::wstring caption;
  uint32_t style = 0;  // MB_* buttons and icon
};

// Paints `box` centred on the screen.
void PaintBox(Screen& screen, const BoxContent& box, const controls::SystemColours& system = controls::kStandardColours);

}  // namespace terminal
