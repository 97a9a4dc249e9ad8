// The dialog's colours, in one place: the model stores them, the program
// logic and the workers' reports choose them, the views draw them. Values
// are Windows COLORREF values (0x00BBGGRR).
#pragma once

#include <cstdint>

namespace dlg {

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<uint32_t>(b) << 16); }

// Stands for the system colour a control uses by default.
inline constexpr uint32_t kSystemColour = 0xFF000000;

// A pass and a failure: the bars of the hubs and of the whole run, and the
// result label's texts.
inline constexpr uint32_t kPassColour = Rgb(50, 250, 50);  // 0x32FA32
inline constexpr uint32_t kFailColour = Rgb(250, 50, 50);  // 0x3232FA

// The result label's other colours: a run that is busy ("Search Target
// Hub...", "Processing!!"), a warning, and the colour of an unknown value.
inline constexpr uint32_t kBusyColour = Rgb(50, 50, 250);
inline constexpr uint32_t kWarningColour = Rgb(250, 165, 0);
inline constexpr uint32_t kPlainColour = Rgb(255, 255, 255);

}  // namespace dlg
