// The dialog as a model: every control of the update dialog by its numeric
// id, with what a view needs to draw it (text, colour, font, visibility and,
// for the progress bars, range, position, step and bar colour). The program
// logic writes it from any thread; views read snapshots. No drawing here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_colours.h"
#include "os/os.h"

namespace dlg {

// Control ids of the dialog template.
inline constexpr uint32_t kIdHubCount = 1000;        // hidden coloured static
inline constexpr uint32_t kIdStart = 1001;           // hidden start button
inline constexpr uint32_t kIdOverallProgress = 1002;
inline constexpr uint32_t kIdResult = 1003;          // the result label
inline constexpr uint32_t kIdCurrentVersion = 1004;  // hidden version text
inline constexpr uint32_t kIdFWVersion = 1005;       // version label
inline constexpr uint32_t kIdOk = 1008;
inline constexpr uint32_t kIdModeLabel = 1034;
inline constexpr uint32_t kIdAttention = 1035;
// The five hub rows: label, speed, version text, progress bar.
inline constexpr uint32_t kIdRowLabel[5] = {1015, 1016, 1022, 1026, 1030};
inline constexpr uint32_t kIdRowSpeed[5] = {1017, 1020, 1024, 1028, 1032};
inline constexpr uint32_t kIdRowVersion[5] = {1018, 1021, 1025, 1029, 1033};
inline constexpr uint32_t kIdRowProgress[5] = {1014, 1019, 1023, 1027, 1031};
inline constexpr int kHubRows = 5;

inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;

enum class Kind { kStatic, kColourStatic, kButton, kTextProgress };
enum class Align { kLeft, kCentre, kRight };

struct Font {
  std::wstring face;  // empty: the dialog's font
  int height = 0;     // logical units; 0: the dialog's font
  int weight = 0;
  bool operator==(const Font&) const = default;
};

struct Progress {
  int32_t lower = 0;
  int32_t upper = 100;
  int32_t position = 0;
  int32_t step = 1;
  uint32_t barColour = kSystemColour;
  bool showPercent = false;
};

struct Control {
  uint32_t id = 0;
  Kind kind = Kind::kStatic;
  std::wstring templateText;
  std::wstring text;
  Align align = Align::kLeft;
  bool visible = true;
  bool enabled = true;
  uint32_t textColour = kSystemColour;
  Font font;
  Progress progress;  // progress bars only
};

class CDialogModel {
 public:
  CDialogModel();  // the controls as the template creates them
  ~CDialogModel();
  CDialogModel(const CDialogModel&) = delete;
  CDialogModel& operator=(const CDialogModel&) = delete;

  std::wstring Title() const;
  void SetTitle(const std::wstring& title);
  bool WindowVisible() const;
  void SetWindowVisible(bool visible);

  bool Has(uint32_t id) const;
  Control Get(uint32_t id) const;  // a copy; a default control for an unknown id
  std::vector<Control> All() const;

  void SetText(uint32_t id, const std::wstring& text);
  std::wstring Text(uint32_t id) const;
  void Show(uint32_t id, bool visible);
  void Enable(uint32_t id, bool enabled);
  void SetTextColour(uint32_t id, uint32_t colour);
  // Text, colour and font in one change, so a view never sees a mix.
  void SetLabel(uint32_t id, const std::wstring& text, uint32_t colour, const Font& font);

  // Progress bars; the setters answer the previous value.
  void SetRange(uint32_t id, int32_t lower, int32_t upper);
  int32_t SetPos(uint32_t id, int32_t position);  // clamped to the range
  int32_t StepIt(uint32_t id);                    // wraps to the lower bound past the upper one
  int32_t SetStep(uint32_t id, int32_t step);
  uint32_t SetBarColour(uint32_t id, uint32_t colour);
  void SetShowPercent(uint32_t id, bool show);
  int32_t Pos(uint32_t id) const;

  // The modal result once the dialog was ended (OK 1, Cancel 2).
  void EndDialog(int result);
  std::optional<int> ModalResult() const;

  // Grows with every change, so a view can tell when to redraw.
  uint64_t Revision() const;

 private:
  struct State;
  Control* Find(uint32_t id);  // under the lock
  // Runs `change` on the control under the lock and counts the change.
  template <typename F>
  void Change(uint32_t id, F&& change);
  // Sets one progress field through Change; answers its value before (0 for
  // an unknown id).
  template <typename T>
  T ReplaceProgress(uint32_t id, T Progress::*field, T value);
  std::unique_ptr<os::Lock> lock_;
  std::unique_ptr<State> state_;
};

}  // namespace dlg
