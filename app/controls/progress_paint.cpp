/*
 * Works out a progress bar's paint from the model's range, position and switches plus the
 * control's look. It finds the fraction of the range and a filled span scaled to the length and
 * clamped to it. Each colour is resolved against the system palette, and the text is given its
 * place along and across the bar.
 */
#include "app/controls/progress_paint.h"

#include <algorithm>
#include <cmath>

#include "base/wide_text.h"

namespace controls {

namespace {

// Left edge gap and right edge gap of the text, in the view's units.
constexpr int kLeftGap = 2;
constexpr int kRightGap = 3;

// Rounded, not truncated: 50 × 0.333 gives 17.
int Scale(int length, double fraction) { return static_cast<int>(std::lround(length * fraction)); }

int TextStart(TextAlign align, int length, int textLength) {
  switch (align) {
    case TextAlign::kLeft: return kLeftGap;
    // Right-aligned text ends kRightGap before the far edge: length 40 and text 4 give 33, while
    // centred text gives (40 − 4) / 2 = 18.
    case TextAlign::kRight: return length - kRightGap - textLength;
    default: return (length - textLength) / 2;
  }
}

}  // namespace

TextExtent CellExtent(const std::wstring& text) { return {static_cast<int>(text.size()), 1}; }

std::wstring PercentText(double fraction) {
  return wtext::WFormat(L"%d%%", static_cast<int>(std::lround(fraction * 100.0)));
}

ProgressPaint DescribeProgress(const dlg::Progress& state, const ProgressLook& look, const std::wstring& windowText,
                               int length, int breadth, const SystemColours& system, const TextMeasure& measure) {
  ProgressPaint paint;
  // An empty or inverted range leaves nothing to divide by, so the default, invisible paint is
  // returned.
  if (state.lower >= state.upper) return paint;
  paint.visible = true;
  paint.vertical = look.vertical;
  paint.length = length;
  paint.breadth = breadth;
  const double range = static_cast<double>(state.upper) - state.lower;
  paint.fraction = (static_cast<double>(state.position) - state.lower) / range;
  paint.barColour = Resolve(state.barColour, system.highlight);
  paint.backgroundColour = Resolve(look.backgroundColour, system.buttonFace);
  paint.filledTextColour = Resolve(look.filledTextColour, system.window);
  paint.unfilledTextColour = Resolve(look.unfilledTextColour, system.windowText);

  if (look.marquee) {
    // A block of the marquee length whose end is the marquee position; it
    // runs past the upper bound before it turns, so it is cut at the edge.
    double end = (static_cast<double>(look.marqueePosition) - state.lower) / range;
    // Example: range 0–100, length 50, marquee position 110 and 20 percent give end 55 and begin
    // 45, clamped to [45, 50).
    int blockEnd = Scale(length, end);
    int blockBegin = blockEnd - Scale(length, look.marqueePercent / 100.0);
    paint.fillBegin = std::clamp(blockBegin, 0, length);
    paint.fillEnd = std::clamp(blockEnd, 0, length);
  } else {
    paint.fillBegin = 0;
    // A position outside the range gives a fraction below 0 or above 1; the clamp keeps the fill
    // inside the bar.
    paint.fillEnd = std::clamp(Scale(length, paint.fraction), 0, length);
  }

  paint.text = windowText;
  if (state.showPercent) paint.text += PercentText(paint.fraction);
  paint.textExtent = measure(paint.text);
  paint.textBegin = TextStart(look.align, length, paint.textExtent.along);
  paint.textAcross = (breadth - paint.textExtent.across) / 2;
  return paint;
}

}  // namespace controls
