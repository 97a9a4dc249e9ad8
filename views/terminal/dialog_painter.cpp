/*
 * Draws the update dialog into a Screen from the dialog model. Paint centres the 76 by 21 dialog,
 * and PaintAt paints the frame and then each visible control at a fixed field chosen by its id,
 * drawn according to its kind. The coloured statics and text progress bars built in the
 * constructor supply their own colours and bar layout. Tick drives their timers, and Revision adds
 * their revisions to the model's.
 */
#include "views/terminal/dialog_painter.h"

#include <algorithm>
#include <optional>

namespace terminal {

namespace {

constexpr uint32_t kFrameColour = 0x808080;
constexpr uint32_t kDisabledText = 0xA0A0A0;
constexpr uint32_t kTitleText = 0xFFFFFF;
constexpr int kBoldWeight = 700;

// Rows of the dialog, counted from its top edge.
constexpr int kModeRow = 2;
constexpr int kHiddenInfoRow = 3;
constexpr int kOverallRow = 4;
constexpr int kFirstHubRow = 6;
// The result gets rows 12 to 14 and the attention text rows 16 and 17; longer texts are cut, not
// scrolled.
constexpr int kResultRow = 12;
constexpr int kResultLines = 3;
constexpr int kAttentionRow = 16;
constexpr int kAttentionLines = 2;
constexpr int kButtonRow = 19;

// Start column of a text inside a field: for a field of 30 and a text of 10, right gives 20,
// centre gives 10 and any other alignment 0.
int Start(dlg::Align align, int fieldWidth, int textWidth) {
  switch (align) {
    case dlg::Align::kRight: return fieldWidth - textWidth;
    case dlg::Align::kCentre: return (fieldWidth - textWidth) / 2;
    default: return 0;
  }
}

}  // namespace

// Builds one control object for each model control of the two custom kinds, found later by id. A
// static without one is painted in the model's colours; a bar without one is not painted.
DialogPainter::DialogPainter(dlg::CDialogModel& model, const controls::SystemColours& system)
    : model_(model), system_(system) {
  for (const dlg::Control& c : model_.All()) {
    if (c.kind == dlg::Kind::kTextProgress) bars_.push_back(std::make_unique<controls::CTextProgressCtrl>(model_, c.id, system_));
    if (c.kind == dlg::Kind::kColourStatic) statics_.push_back(std::make_unique<controls::CColorStaticST>(model_, c.id, system_));
  }
}

controls::CTextProgressCtrl* DialogPainter::Bar(uint32_t id) { return const_cast<controls::CTextProgressCtrl*>(FindBar(id)); }

controls::CColorStaticST* DialogPainter::ColourStatic(uint32_t id) {
  return const_cast<controls::CColorStaticST*>(FindStatic(id));
}

const controls::CTextProgressCtrl* DialogPainter::FindBar(uint32_t id) const {
  for (const auto& bar : bars_)
    if (bar->Id() == id) return bar.get();
  return nullptr;
}

const controls::CColorStaticST* DialogPainter::FindStatic(uint32_t id) const {
  for (const auto& label : statics_)
    if (label->Id() == id) return label.get();
  return nullptr;
}

uint64_t DialogPainter::Revision() const {
  uint64_t revision = model_.Revision();
  for (const auto& bar : bars_) revision += bar->Revision();
  for (const auto& label : statics_) revision += label->Revision();
  return revision;
}

// A running timer's first tick only records nowMs, so the timer fires one full period later. After
// that it fires once a period has passed, and the next period counts from nowMs, so a late tick
// never fires twice. A stopped timer (id 0) drops its record, so a restarted timer counts afresh.
void DialogPainter::Tick(uint64_t nowMs) {
  auto run = [&](auto& control) {
    if (control.TimerId() == 0) {
      lastTick_.erase(&control);
      return;
    }
    auto [it, fresh] = lastTick_.try_emplace(&control, nowMs);
    if (!fresh && nowMs - it->second >= control.TimerPeriodMs()) {
      it->second = nowMs;
      control.OnTimer(control.TimerId());
    }
  };
  for (auto& bar : bars_) run(*bar);
  for (auto& label : statics_) run(*label);
}

void DialogPainter::Paint(Screen& screen) const {
  // For an 80 by 24 screen the corner is (2, 1); on a smaller screen it is clamped to 0, and
  // Screen drops the cells past its edges.
  int x = std::max(0, (screen.Width() - kWidth) / 2);
  int y = std::max(0, (screen.Height() - kHeight) / 2);
  PaintAt(screen, x, y);
}

void DialogPainter::PaintAt(Screen& screen, int x, int y) const {
  const std::vector<dlg::Control> all = model_.All();
  PaintFrame(screen, x, y, model_.Title());
  auto place = [&](uint32_t id) -> std::optional<Field> {
    switch (id) {
      case dlg::kIdModeLabel: return Field{2, kModeRow, 30};
      case dlg::kIdFWVersion: return Field{34, kModeRow, 40};
      case dlg::kIdHubCount: return Field{2, kHiddenInfoRow, 30};
      case dlg::kIdCurrentVersion: return Field{34, kHiddenInfoRow, 40};
      case dlg::kIdOverallProgress: return Field{2, kOverallRow, 72};
      case dlg::kIdOk: return Field{33, kButtonRow, 10};
      case dlg::kIdStart: return Field{20, kButtonRow, 10};
      default: break;
    }
    // Hub row r sits on dialog row 6 + r, split into label (columns 2 to 8), speed (10 to 17),
    // version (19 to 35) and bar (37 to 73).
    for (int row = 0; row < dlg::kHubRows; ++row) {
      int line = kFirstHubRow + row;
      if (id == dlg::kIdRowLabel[row]) return Field{2, line, 7};
      if (id == dlg::kIdRowSpeed[row]) return Field{10, line, 8};
      if (id == dlg::kIdRowVersion[row]) return Field{19, line, 17};
      if (id == dlg::kIdRowProgress[row]) return Field{37, line, 37};
    }
    return std::nullopt;
  };
  for (const dlg::Control& c : all) {
    if (!c.visible) continue;
    if (c.id == dlg::kIdResult) {
      PaintResult(screen, x, y, c);
      continue;
    }
    if (c.id == dlg::kIdAttention) {
      PaintAttention(screen, x, y, c);
      continue;
    }
    auto field = place(c.id);
    if (!field) continue;
    switch (c.kind) {
      case dlg::Kind::kTextProgress: PaintBar(screen, x, y, c, *field); break;
      case dlg::Kind::kButton: PaintButton(screen, x, y, c, *field); break;
      default: PaintStatic(screen, x, y, c, *field); break;
    }
  }
}

void DialogPainter::PaintFrame(Screen& screen, int x, int y, const std::wstring& title) const {
  // The face fill comes first, so the frame and controls paint over it and nothing of the old
  // screen shows through.
  const Cell face{L' ', system_.buttonText, system_.buttonFace, false};
  screen.Fill(x, y, kWidth, kHeight, face);
  // Title bar.
  screen.Fill(x, y, kWidth, 1, Cell{L' ', kTitleText, system_.highlight, true});
  std::wstring shown = L" " + title;
  if (static_cast<int>(shown.size()) > kWidth - 1) shown.resize(kWidth - 1);
  screen.Put(x, y, shown, kTitleText, system_.highlight, true);
  // Sides and bottom edge.
  for (int row = 1; row < kHeight - 1; ++row) {
    screen.Set(x, y + row, Cell{L'|', kFrameColour, system_.buttonFace, false});
    screen.Set(x + kWidth - 1, y + row, Cell{L'|', kFrameColour, system_.buttonFace, false});
  }
  const int bottom = y + kHeight - 1;
  screen.Fill(x, bottom, kWidth, 1, Cell{L'-', kFrameColour, system_.buttonFace, false});
  // Corners go after the dashed fill so they replace its end dashes.
  screen.Set(x, bottom, Cell{L'+', kFrameColour, system_.buttonFace, false});
  screen.Set(x + kWidth - 1, bottom, Cell{L'+', kFrameColour, system_.buttonFace, false});
  screen.Put(x + 3, bottom, L" Enter: OK   Esc or q: close ", kFrameColour, system_.buttonFace);
}

void DialogPainter::PaintStatic(Screen& screen, int x, int y, const dlg::Control& c, Field field) const {
  uint32_t fg = controls::Resolve(c.textColour, system_.buttonText);
  uint32_t bg = system_.buttonFace;
  if (const auto* label = FindStatic(c.id)) {
    auto colours = label->OnCtlColor();
    fg = colours.text;
    bg = colours.background;
  }
  // Only the text before the first CR or LF is shown, cut to the field; when there is no line
  // break, npos keeps the whole text.
  std::wstring text = c.text.substr(0, c.text.find_first_of(L"\r\n"));
  if (static_cast<int>(text.size()) > field.width) text.resize(field.width);
  int start = Start(c.align, field.width, static_cast<int>(text.size()));
  screen.Put(x + field.x + start, y + field.y, text, fg, bg, c.font.weight >= kBoldWeight);
}

void DialogPainter::PaintBar(Screen& screen, int x, int y, const dlg::Control& c, Field field) const {
  const auto* bar = FindBar(c.id);
  if (!bar) return;
  // One cell of sunken edge on either side, the bar between.
  const int length = field.width - 2;
  // The overall bar's 72-column field gives a length of 70. Nothing, brackets included, is drawn
  // when the bar reports itself hidden.
  controls::ProgressPaint paint = bar->Paint(c, length, 1);
  if (!paint.visible) return;
  const int left = x + field.x;
  const int row = y + field.y;
  screen.Set(left, row, Cell{L'[', kFrameColour, system_.buttonFace, false});
  screen.Set(left + field.width - 1, row, Cell{L']', kFrameColour, system_.buttonFace, false});
  for (int at = 0; at < length; ++at) {
    bool filled = paint.Filled(at);
    // Text cells come from paint.text placed from textBegin, and the other cells are blank.
    // Colours follow whether each cell is filled, so the text changes colour where the bar ends.
    int inText = at - paint.textBegin;
    wchar_t ch = inText >= 0 && inText < static_cast<int>(paint.text.size()) ? paint.text[inText] : L' ';
    screen.Set(left + 1 + at, row,
               Cell{ch, filled ? paint.filledTextColour : paint.unfilledTextColour,
                    filled ? paint.barColour : paint.backgroundColour, false});
  }
}

void DialogPainter::PaintButton(Screen& screen, int x, int y, const dlg::Control& c, Field field) const {
  std::wstring label = L"[";
  int inner = field.width - 2;
  // For a width of 10 and "OK", inner is 8 and pad is 3, giving "[   OK   ]". The resize pads or
  // cuts the label to 9 columns before the closing bracket, so a long text is cut instead of
  // overflowing the field.
  int pad = std::max(0, (inner - static_cast<int>(c.text.size())) / 2);
  label += std::wstring(pad, L' ') + c.text;
  label.resize(field.width - 1, L' ');
  label += L"]";
  uint32_t fg = c.enabled ? system_.buttonText : kDisabledText;
  screen.Put(x + field.x, y + field.y, label, fg, system_.buttonFace, c.enabled);
}

void DialogPainter::PaintResult(Screen& screen, int x, int y, const dlg::Control& c) const {
  // Uses the inner width of 72 from column 2, with at most three wrapped lines, each aligned on
  // its own.
  const int width = kWidth - 4;
  uint32_t fg = controls::Resolve(c.textColour, system_.buttonText);
  uint32_t bg = system_.buttonFace;
  if (const auto* label = FindStatic(c.id)) {
    auto colours = label->OnCtlColor();
    fg = colours.text;
    bg = colours.background;
  }
  auto lines = WrapText(c.text, width);
  int count = std::min(static_cast<int>(lines.size()), kResultLines);
  for (int i = 0; i < count; ++i) {
    int start = Start(c.align, width, static_cast<int>(lines[i].size()));
    screen.Put(x + 2 + start, y + kResultRow + i, lines[i], fg, bg, c.font.weight >= kBoldWeight);
  }
}

void DialogPainter::PaintAttention(Screen& screen, int x, int y, const dlg::Control& c) const {
  // Wraps to 70 columns from column 3, two lines at most. The lines are always left aligned in the
  // model's text colour on the button face, without a bound static's colours.
  auto lines = WrapText(c.text, kWidth - 6);
  uint32_t fg = controls::Resolve(c.textColour, system_.buttonText);
  int count = std::min(static_cast<int>(lines.size()), kAttentionLines);
  for (int i = 0; i < count; ++i) screen.Put(x + 3, y + kAttentionRow + i, lines[i], fg, system_.buttonFace);
}

}  // namespace terminal
