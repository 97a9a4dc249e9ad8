// The application object: creates the dialog, hands it the command text and
// runs it; the process ends with the dialog's exit code.
#pragma once

#include <memory>
#include <string>

#include "app/dialog.h"

class CMy508FWUpgradeToolApp {
 public:
  // Runs the program with the command-line tail (the text after the program
  // name). Never returns: the process ends with the dialog's exit code.
  [[noreturn]] void InitInstance(const std::wstring& commandTail);

  // The command tail split at tab and line-feed characters and joined again
  // with nothing between the pieces.
  static std::wstring FoldCommandTail(const std::wstring& commandTail);
  // Linux: the arguments after the program name (UTF-8) joined with single blanks.
  static std::wstring CommandTailFromArguments(int argc, const char* const* argv);

  // How the dialog will be shown (none: nothing is drawn); set before InitInstance.
  void SetViewFactory(dlg::DialogViewFactory factory) { m_ViewFactory = std::move(factory); }

 private:
  // Initialises the dialog and waits for it to end; answers its result.
  int DoModal();

  std::unique_ptr<CMy508FWUpgradeToolDlg> m_pDialog;
  dlg::DialogViewFactory m_ViewFactory;
};
