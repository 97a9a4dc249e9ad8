// "/N [No.]": the number of target hubs the station expects. A search that
// finds another number fails the run before anything is written, so a
// station never passes a fixture with a hub missing or one too many.
#include "app/dialog.h"
#include "app/main_run.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

namespace mainrun {

bool CMainRun::ExpectedHubCount() {
  constexpr const wchar_t* kLogScope = L"MainThreadFun";
  if (!m_Utility.m_bAssignHubNum || m_Utility.m_ucAssignHubNum == m_ucHubCount) return true;
  const std::wstring text =
      wtext::WFormat(L"Hub number mismatch: /N expects %d, found %d", m_Utility.m_ucAssignHubNum, m_ucHubCount);
  LOG_ERR(L"%s", text);
  m_Dlg.vShowMessage(text, msgkind::kError, mbstyle::kIconError);
  m_Dlg.m_iRet = exitcode::kNoHub;
  AllBars(false);
  m_bAllPass = false;
  return false;
}

}  // namespace mainrun
