// The system colours the custom controls fall back to. A stored colour whose
// top byte is set (0xFF000000, or -1 for the coloured static's text) stands
// for the system colour of its role; views resolve it with the palette of the
// machine they draw on.
#pragma once

#include <cstdint>

namespace controls {

struct SystemColours {
  uint32_t buttonText;  // COLOR_BTNTEXT
  uint32_t buttonFace;  // COLOR_BTNFACE
  uint32_t highlight;   // COLOR_HIGHLIGHT
  uint32_t windowText;  // COLOR_WINDOWTEXT
  uint32_t window;      // COLOR_WINDOW
};

// Windows 10's standard scheme, for views that have no system to ask.
inline constexpr SystemColours kStandardColours{0x000000, 0xF0F0F0, 0xD77800, 0x000000, 0xFFFFFF};

// True for a value that names the system colour instead of a COLORREF.
constexpr bool IsSystemColour(uint32_t colour) { return (colour & 0xFF000000u) != 0; }

constexpr uint32_t Resolve(uint32_t colour, uint32_t systemColour) {
  return IsSystemColour(colour) ? systemColour : colour;
}

}  // namespace controls
