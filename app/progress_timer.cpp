// The progress timer (timer 1, 80 ms): animates the overall bar while the
// run goes on, pauses while a question is open, prints the console's
// "Search Hub" dots, and colours the bar once the run has finished.
#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"

namespace {
constexpr size_t kSearchTextLimit = 30;
const char kSearchText[] = "Search Hub";
}  // namespace

void CMy508FWUpgradeToolDlg::OnTimer(uint32_t nIDEvent) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::OnTimer";
  if (nIDEvent != kProgressTimer) return;
  auto& env = os::Env();
  const uint32_t bar = dlg::kIdOverallProgress;
  const uint8_t status = g_MainThreadInfo.ucStatus.load();

  if (status == runstatus::kFinished) {
    LOG_MSG(L"main  Finish!!!  ");
    bool passed = g_MainThreadInfo.bAllPass.load() != 0;
    m_Model.SetBarColour(bar, passed ? dlg::kPassColour : dlg::kFailColour);
    m_Loop.KillTimer(kProgressTimer);
    m_Model.SetPos(bar, 100);
    return;
  }
  if (status == runstatus::kQuestion) {
    env.Sleep(200);
    m_Model.SetPos(bar, 1);
    return;
  }
  if (m_bConsole && status == runstatus::kSearching) {
    if (m_strSearchHubText.empty()) m_strSearchHubText = kSearchText;
    m_strSearchHubText += ".";
    env.ConsoleWrite(wtext::AFormat("%s\r", m_strSearchHubText));
    if (m_strSearchHubText.size() > kSearchTextLimit) {
      env.ConsoleWrite("\r" + std::string(56, ' ') + "\r");
      m_strSearchHubText = kSearchText;
    }
  }
  env.Sleep(50);
  int32_t position = m_Model.Pos(bar);
  m_Model.SetPos(bar, position >= 100 ? 0 : position + 1);
}
