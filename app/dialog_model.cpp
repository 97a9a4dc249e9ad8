/*
 * Keeps every control of the dialog in one vector behind one lock, filled from the template when
 * the model is built. Each per-control setter takes the lock, finds the control by id with a
 * linear search and changes it through Change, which counts a revision only when the id exists.
 * The title, window visibility and modal result are changed directly and always count a revision.
 * Readers take the same lock and answer copies, so no caller keeps a reference into the vector.
 * Progress setters answer the value they replaced, or 0 for an unknown id.
 */
#include "app/dialog_model.h"

#include <algorithm>
#include <utility>

namespace dlg {

// Lives behind a pointer in the model; the public methods read and write it under lock_.
struct CDialogModel::State {
  std::wstring title = L"508FWUpgradeTool";  // the template's caption
  bool windowVisible = true;
  std::vector<Control> controls;
  // Empty until EndDialog; a second EndDialog overwrites the first result.
  std::optional<int> modalResult;
  // Counts every accepted change and is never reset; a per-control setter with an unknown id
  // leaves it unchanged.
  uint64_t revision = 0;
};

namespace {

// The text is stored twice: templateText keeps it as created, and text is what the setters change
// later.
Control Make(uint32_t id, Kind kind, const wchar_t* text, bool visible = true, Align align = Align::kLeft) {
  Control c;
  c.id = id;
  c.kind = kind;
  c.templateText = text;
  c.text = text;
  c.visible = visible;
  c.align = align;
  return c;
}

// Nine fixed controls, then four per hub row (label, speed, version, bar), so the vector holds 9 +
// 4 * 5 = 29 controls. The hub count, start, current version and speed controls start hidden.
std::vector<Control> TemplateControls() {
  std::vector<Control> controls = {
      Make(kIdHubCount, Kind::kColourStatic, L"Display Device Number", false),
      Make(kIdStart, Kind::kButton, L"Start", false),
      Make(kIdOverallProgress, Kind::kTextProgress, L""),
      Make(kIdResult, Kind::kColourStatic, L"Update Status", true, Align::kCentre),
      Make(kIdCurrentVersion, Kind::kStatic, L"Current Version", false),
      Make(kIdFWVersion, Kind::kStatic, L"FW Version"),
      Make(kIdOk, Kind::kButton, L"OK"),
      Make(kIdModeLabel, Kind::kStatic, L"Update Version:", true, Align::kRight),
      Make(kIdAttention, Kind::kStatic,
           L"Attention! During updating,. DO NOT shut down or restart system to prevent an incomplete update."),
  };
  // Indexed like kIdRowLabel, so row 0 gets id 1015 and "Hub 1:".
  const wchar_t* rowLabels[kHubRows] = {L"Hub 1:", L"Hub 2:", L"Hub 3:", L"Hub 4:", L"Hub 5:"};
  for (int row = 0; row < kHubRows; ++row) {
    controls.push_back(Make(kIdRowLabel[row], Kind::kStatic, rowLabels[row]));
    controls.push_back(Make(kIdRowSpeed[row], Kind::kStatic, L"USB 3.0", false));
    controls.push_back(Make(kIdRowVersion[row], Kind::kColourStatic, L"Version", true, Align::kCentre));
    controls.push_back(Make(kIdRowProgress[row], Kind::kTextProgress, L""));
  }
  return controls;
}

}  // namespace

CDialogModel::CDialogModel() : lock_(os::Env().NewLock()), state_(std::make_unique<State>()) {
  state_->controls = TemplateControls();
}

CDialogModel::~CDialogModel() = default;

// Answers the first control with the id, or nullptr. The pointer points into the vector, so
// callers hold lock_ while they use it.
Control* CDialogModel::Find(uint32_t id) {
  auto& controls = state_->controls;
  auto it = std::find_if(controls.begin(), controls.end(), [id](const Control& c) { return c.id == id; });
  return it == controls.end() ? nullptr : &*it;
}

std::wstring CDialogModel::Title() const {
  os::LockGuard guard(*lock_);
  return state_->title;
}

void CDialogModel::SetTitle(const std::wstring& title) {
  os::LockGuard guard(*lock_);
  state_->title = title;
  ++state_->revision;
}

bool CDialogModel::WindowVisible() const {
  os::LockGuard guard(*lock_);
  return state_->windowVisible;
}

void CDialogModel::SetWindowVisible(bool visible) {
  os::LockGuard guard(*lock_);
  state_->windowVisible = visible;
  ++state_->revision;
}

bool CDialogModel::Has(uint32_t id) const {
  os::LockGuard guard(*lock_);
  // Find is non-const so that Change can write through it; the const readers cast constness away
  // and only read.
  return const_cast<CDialogModel*>(this)->Find(id) != nullptr;
}

Control CDialogModel::Get(uint32_t id) const {
  os::LockGuard guard(*lock_);
  const Control* c = const_cast<CDialogModel*>(this)->Find(id);
  // An unknown id yields a default Control: id 0, static kind, empty text, range 0..100 at
  // position 0.
  return c ? *c : Control{};
}

std::vector<Control> CDialogModel::All() const {
  os::LockGuard guard(*lock_);
  return state_->controls;
}

template <typename F>
void CDialogModel::Change(uint32_t id, F&& change) {
  // The change runs under lock_, so a view reading All never sees half of a change that touches
  // several fields, such as SetLabel.
  os::LockGuard guard(*lock_);
  if (Control* c = Find(id)) {
    change(*c);
    ++state_->revision;
  }
}

template <typename T>
T CDialogModel::ReplaceProgress(uint32_t id, T Progress::*field, T value) {
  // previous keeps its zero when the id is unknown, because Change then never runs the lambda.
  T previous{};
  Change(id, [&](Control& c) { previous = std::exchange(c.progress.*field, value); });
  return previous;
}

void CDialogModel::SetText(uint32_t id, const std::wstring& text) {
  Change(id, [&](Control& c) { c.text = text; });
}

std::wstring CDialogModel::Text(uint32_t id) const { return Get(id).text; }

void CDialogModel::Show(uint32_t id, bool visible) {
  Change(id, [&](Control& c) { c.visible = visible; });
}

void CDialogModel::Enable(uint32_t id, bool enabled) {
  Change(id, [&](Control& c) { c.enabled = enabled; });
}

void CDialogModel::SetTextColour(uint32_t id, uint32_t colour) {
  Change(id, [&](Control& c) { c.textColour = colour; });
}

void CDialogModel::SetLabel(uint32_t id, const std::wstring& text, uint32_t colour, const Font& font) {
  Change(id, [&](Control& c) {
    c.text = text;
    c.textColour = colour;
    c.font = font;
  });
}

void CDialogModel::SetRange(uint32_t id, int32_t lower, int32_t upper) {
  Change(id, [&](Control& c) {
    c.progress.lower = lower;
    c.progress.upper = upper;
    // Keeps the position inside the new range whichever bound is larger: position 50 becomes 20
    // after SetRange(0, 20), and also after SetRange(20, 0).
    c.progress.position = std::clamp(c.progress.position, std::min(lower, upper), std::max(lower, upper));
  });
}

int32_t CDialogModel::SetPos(uint32_t id, int32_t position) {
  int32_t previous = 0;
  Change(id, [&](Control& c) {
    auto& p = c.progress;
    previous = p.position;
    // min and max let a reversed range clamp too: on 0..100, SetPos(150) stores 100 and SetPos(-5)
    // stores 0.
    p.position = std::clamp(position, std::min(p.lower, p.upper), std::max(p.lower, p.upper));
  });
  return previous;
}

int32_t CDialogModel::StepIt(uint32_t id) {
  int32_t previous = 0;
  Change(id, [&](Control& c) {
    auto& p = c.progress;
    previous = p.position;
    // The sum is widened to 64 bits so position plus step cannot overflow before the range check.
    // Past either bound the bar wraps to lower: position 95 with step 10 on 0..100 gives 105,
    // stored as 0, while position 90 gives 100 and keeps it.
    int64_t next = static_cast<int64_t>(p.position) + p.step;
    p.position = (next > p.upper || next < p.lower) ? p.lower : static_cast<int32_t>(next);
  });
  return previous;
}

int32_t CDialogModel::SetStep(uint32_t id, int32_t step) { return ReplaceProgress(id, &Progress::step, step); }

uint32_t CDialogModel::SetBarColour(uint32_t id, uint32_t colour) {
  return ReplaceProgress(id, &Progress::barColour, colour);
}

void CDialogModel::SetShowPercent(uint32_t id, bool show) {
  Change(id, [&](Control& c) { c.progress.showPercent = show; });
}

int32_t CDialogModel::Pos(uint32_t id) const { return Get(id).progress.position; }


// The dialog loop's ended handler asks ModalResult, so the loop stops after the message that
// called this.
void CDialogModel::EndDialog(int result) {
  os::LockGuard guard(*lock_);
  state_->modalResult = result;
  ++state_->revision;
}

std::optional<int> CDialogModel::ModalResult() const {
  os::LockGuard guard(*lock_);
  return state_->modalResult;
}

// A view compares this with the value it last drew; an equal value means nothing changed.
uint64_t CDialogModel::Revision() const {
  os::LockGuard guard(*lock_);
  return state_->revision;
}

}  // namespace dlg
