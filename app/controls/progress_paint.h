// What a text progress bar paints, worked out without any drawing surface, so
// that every view (the terminal, a Win32 window) paints the same bar: the
// filled extent, the text with its place, and the colours on either side of
// the split between the filled and the unfilled part.
//
// Coordinates run along the bar's axis: from the left edge of a horizontal
// bar, from the bottom edge of a vertical one, in the view's units (pixels,
// terminal cells) inside the bar's sunken edge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/controls/system_colours.h"
#include "app/dialog_model.h"

namespace controls {

enum class TextAlign : uint32_t { kLeft = 0, kCentre = 1, kRight = 2 };

// What the control holds besides the model's range, position, bar colour and
// percentage switch.
struct ProgressLook {
  uint32_t backgroundColour = dlg::kSystemColour;
  uint32_t unfilledTextColour = dlg::kSystemColour;
  uint32_t filledTextColour = dlg::kSystemColour;
  TextAlign align = TextAlign::kCentre;
  bool vertical = false;
  bool marquee = false;
  int32_t marqueePosition = 0;  // the block's end while the marquee runs
  int32_t marqueePercent = 20;  // the block's length, in percent of the bar
};

struct TextExtent {
  int along = 0;   // along the axis
  int across = 0;  // across it
};
// Measures a text in the view's units.
using TextMeasure = std::function<TextExtent(const std::wstring&)>;
// One unit per character and one across: a terminal.
TextExtent CellExtent(const std::wstring& text);

struct ProgressPaint {
  bool visible = false;  // false: nothing is drawn (lower bound not below the upper one)
  bool vertical = false;
  int length = 0;  // along the axis
  int breadth = 0;  // across it
  double fraction = 0;  // (position - lower) / (upper - lower)
  int fillBegin = 0;  // the filled part: [fillBegin, fillEnd)
  int fillEnd = 0;
  uint32_t barColour = 0;
  uint32_t backgroundColour = 0;
  std::wstring text;  // window text, then the percentage when it is on
  int textBegin = 0;  // along the axis
  int textAcross = 0;  // across the axis, from the top (left edge when vertical)
  TextExtent textExtent;
  uint32_t filledTextColour = 0;    // text over the filled part
  uint32_t unfilledTextColour = 0;  // text over the rest

  bool Filled(int at) const { return at >= fillBegin && at < fillEnd; }
};

// `windowText`: the control's own text (empty for the dialog's bars).
ProgressPaint DescribeProgress(const dlg::Progress& state, const ProgressLook& look, const std::wstring& windowText,
                               int length, int breadth, const SystemColours& system = kStandardColours,
                               const TextMeasure& measure = CellExtent);

// The percentage text: "%d%%" of the fraction, rounded to the nearest integer.
std::wstring PercentText(double fraction);

}  // namespace controls
