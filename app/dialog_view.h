// A view shows the dialog to a person: a terminal on Linux, a window on
// Windows. It is made once the run mode is known (after the command line,
// before the run starts), attaches itself to the dialog's message loop, and
// lives as long as the dialog. "/SILENT" and "/DOS" have none.
#pragma once

#include <functional>
#include <memory>

class CMy508FWUpgradeToolDlg;

namespace dlg {

class IDialogView {
 public:
  virtual ~IDialogView() = default;
};

// Makes the view for a dialog whose run mode is known; nullptr when the
// mode shows nothing.
using DialogViewFactory = std::function<std::unique_ptr<IDialogView>(CMy508FWUpgradeToolDlg&)>;

}  // namespace dlg
