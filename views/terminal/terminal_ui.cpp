#include "views/terminal/terminal_ui.h"

#include <unistd.h>

#include "app/dialog.h"
#include "views/terminal/terminal_dialog_view.h"

namespace terminal {

std::unique_ptr<TerminalUi> TerminalUi::Create(std::shared_ptr<os::sim::SimMachine> machine, int in, int out) {
  if (!machine || !isatty(in) || !isatty(out)) return nullptr;
  std::unique_ptr<TerminalUi> ui(new TerminalUi(std::move(machine), in, out));
  TerminalUi* self = ui.get();
  ui->machine_->SetMessageBoxPresenter(
      [self](const std::wstring& text, const std::wstring& caption, uint32_t style) {
        return self->Present(text, caption, style);
      });
  // The process ends at once from many places (start-up failures, "/A"):
  // the terminal goes back before the shell writes to it again.
  ui->machine_->SetExitHook([self] { self->Release(); });
  return ui;
}

TerminalUi::TerminalUi(std::shared_ptr<os::sim::SimMachine> machine, int in, int out)
    : machine_(std::move(machine)), in_(in), out_(out) {}

TerminalUi::~TerminalUi() {
  machine_->SetMessageBoxPresenter(nullptr);
  machine_->SetExitHook(nullptr);
  Release();
}

dlg::DialogViewFactory TerminalUi::ViewFactory(double clockSpeed) {
  return [this, clockSpeed](CMy508FWUpgradeToolDlg& dialog) -> std::unique_ptr<dlg::IDialogView> {
    // Hidden dialogs: "/SILENT" shows nothing, "/DOS" prints console lines.
    if (dialog.m_bSilent || dialog.m_bConsole) return nullptr;
    // Without the terminal nobody could press OK: no view, and the dialog
    // closes by itself once the run is over.
    if (!Open()) return nullptr;
    return std::make_unique<TerminalDialogView>(*this, dialog, clockSpeed);
  };
}

bool TerminalUi::Open() {
  std::lock_guard draw(drawMutex_);
  if (tty_) return true;
  tty_ = Tty::Open(in_, out_);
  if (!tty_) return false;
  shown_.reset();
  reader_ = std::make_unique<KeyReader>(
      tty_->In(), [this](const std::vector<Key>& keys) { OnKeys(keys); }, [this] { OnInputEnd(); });
  return true;
}

void TerminalUi::Release() {
  std::lock_guard draw(drawMutex_);
  reader_.reset();
  tty_.reset();
}

void TerminalUi::SetBackground(Background background) {
  std::lock_guard draw(drawMutex_);
  background_ = std::move(background);
  shown_.reset();
}

void TerminalUi::OnKeys(const std::vector<Key>& keys) {
  {
    std::lock_guard lock(inputMutex_);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  inputChanged_.notify_all();
}

void TerminalUi::OnInputEnd() {
  {
    std::lock_guard lock(inputMutex_);
    inputEnded_ = true;
  }
  inputChanged_.notify_all();
}

std::vector<Key> TerminalUi::TakeDialogKeys() {
  std::lock_guard lock(inputMutex_);
  if (box_) return {};  // they belong to the box
  std::vector<Key> keys(keys_.begin(), keys_.end());
  keys_.clear();
  return keys;
}

bool TerminalUi::InputEnded() {
  std::lock_guard lock(inputMutex_);
  return inputEnded_;
}

void TerminalUi::Redraw(bool force) {
  std::lock_guard draw(drawMutex_);
  if (!tty_) return;
  if (background_.tick) background_.tick();
  Frame frame;
  std::tie(frame.width, frame.height) = tty_->Size();
  frame.revision = background_.revision ? background_.revision() : 0;
  std::optional<BoxContent> box;
  {
    std::lock_guard lock(inputMutex_);
    box = box_;
    frame.box = boxGeneration_;
  }
  if (!force && shown_ == frame) return;
  Screen screen(frame.width, frame.height);
  if (background_.paint) background_.paint(screen);
  if (box) PaintBox(screen, *box);
  std::string bytes;
  if (!shown_ || shown_->width != frame.width || shown_->height != frame.height) bytes = "\033[0m\033[2J";
  bytes += screen.Render();
  tty_->Write(bytes);
  shown_ = frame;
}

int TerminalUi::Present(const std::wstring& text, const std::wstring& caption, uint32_t style) {
  std::lock_guard one(presentMutex_);
  bool standalone = false;
  {
    std::lock_guard draw(drawMutex_);
    standalone = !background_.paint;
  }
  if (InputEnded() || !Open()) return 1;  // nobody can answer: OK
  {
    std::lock_guard lock(inputMutex_);
    keys_.clear();  // keys typed before the box appeared do not answer it
    box_ = BoxContent{text, caption, style};
    ++boxGeneration_;
  }
  Redraw(true);
  int answer = 0;
  {
    std::unique_lock lock(inputMutex_);
    while (answer == 0) {
      inputChanged_.wait(lock, [this] { return !keys_.empty() || inputEnded_; });
      if (keys_.empty()) {
        answer = 1;  // the input ended: taken as OK
        break;
      }
      Key key = keys_.front();
      keys_.pop_front();
      answer = BoxAnswer(key, style);
    }
    box_.reset();
    ++boxGeneration_;
  }
  // A box of the command line has no dialog behind it: the terminal goes back at once.
  if (standalone) {
    Release();
  } else {
    Redraw(true);
  }
  return answer;
}

}  // namespace terminal
