/*
 * Runs the tool: InitInstance creates the dialog, gives it the view factory and the command tail
 * without tabs or line feeds, runs it modally, then ends the process with the dialog's stored
 * result. CommandTailFromArguments rebuilds such a tail from separate arguments.
 */
#include "app/application.h"

#include <cstdlib>

#include "base/utf8.h"
#include "os/os.h"

std::wstring CMy508FWUpgradeToolApp::FoldCommandTail(const std::wstring& commandTail) {
  std::wstring folded;
  folded.reserve(commandTail.size());
  for (wchar_t c : commandTail) {
    // Tabs and line feeds are dropped, not replaced by blanks: "/U\tFW.BIN" becomes "/UFW.BIN".
    if (c != L'\t' && c != L'\n') folded.push_back(c);
  }
  return folded;
}

std::wstring CMy508FWUpgradeToolApp::CommandTailFromArguments(int argc, const char* const* argv) {
  std::wstring tail;
  for (int i = 1; i < argc; ++i) {
    // A blank goes only between arguments: "/A", "/U", "X.BIN" give "/A /U X.BIN".
    if (i > 1) tail += L' ';
    tail += utf8::Decode(argv[i]);
  }
  return tail;
}

int CMy508FWUpgradeToolApp::DoModal() {
  m_pDialog->OnInitDialog();
  return m_pDialog->RunModalLoop();
}

void CMy508FWUpgradeToolApp::InitInstance(const std::wstring& commandTail) {
  m_pDialog = std::make_unique<CMy508FWUpgradeToolDlg>();
  m_pDialog->m_ViewFactory = m_ViewFactory;
  m_pDialog->g_strInitCmd += FoldCommandTail(commandTail);
  DoModal();
  const int32_t code = m_pDialog->m_iRet.load();
  m_pDialog->vEnsureReason(code, msgkind::kError, m_pDialog->m_Model.Text(dlg::kIdResult));
  os::Env().ExitProcess(code);
  std::abort();  // not reached: ExitProcess does not return
}
