// The dialog's life and its initialisation.
#include "app/dialog.h"

#include "app/debug_log.h"
#include "app/wformat.h"
#include "platform/hub_utility.h"

CMy508FWUpgradeToolDlg* pFWUpdateDlg = nullptr;

CMy508FWUpgradeToolDlg::CMy508FWUpgradeToolDlg() : m_FilesLock(os::Env().NewLock()) { pFWUpdateDlg = this; }

CMy508FWUpgradeToolDlg::~CMy508FWUpgradeToolDlg() {
  if (pFWUpdateDlg == this) pFWUpdateDlg = nullptr;
}

void CMy508FWUpgradeToolDlg::vAttachConsole() { os::Env().AttachConsole(); }

void CMy508FWUpgradeToolDlg::vHideHubRows() {
  for (int row = 0; row < dlg::kHubRows; ++row) {
    m_Model.Show(dlg::kIdRowLabel[row], false);
    m_Model.Show(dlg::kIdRowSpeed[row], false);
    m_Model.Show(dlg::kIdRowVersion[row], false);
    m_Model.Show(dlg::kIdRowProgress[row], false);
  }
}

bool CMy508FWUpgradeToolDlg::bLoadConfiguration() {
  const std::wstring& folder = pUtility->m_szModuleDir;
  m_Ini.nExtractINILib(folder);  // a failed write shows up as a failed load
  std::wstring path = fmt::WFormat(L"%s%s", folder, L"\\TLX508xFWUpg.ini");
  if (!m_Ini.vLoadINIFile(path)) {
    vDEBUG_ERR_printf(L"%s:%d: vLoadINIFile Failed(%s]", L"CMy508FWUpgradeToolDlg::OnInitDialog", __LINE__, path);
    return false;
  }
  m_Ini.vApplyDefaults(*pUtility, folder);
  m_bForceDisableFWUpdate = m_Ini.m_ucForceDisableFWUpdate == 1;
  return true;
}

void CMy508FWUpgradeToolDlg::vPrepareControls() {
  m_Model.SetTextColour(dlg::kIdHubCount, dlg::Rgb(0, 0, 0));
  m_Model.Show(dlg::kIdAttention, false);
}

bool CMy508FWUpgradeToolDlg::OnInitDialog() {
  m_ucMsgBoxLevel = 0;
  // Without its configuration the dialog stays idle until it is closed.
  if (!bLoadConfiguration()) return true;
  vParseCommandLine();

  m_Model.SetTitle(kTitle);
  vDEBUG_MSG_printf(L"%s:%d: FWUpgToolVersion [%s], pFWUpdateDlg->g_strInitCmd=[%s]",
                    L"CMy508FWUpgradeToolDlg::OnInitDialog", __LINE__, kTitle, g_strInitCmd);
  vPrepareControls();

  // The check for a second running copy of the program comes here.

  os::Env().SetCurrentDirectory(pUtility->m_szModuleDir);
  if (m_bConsole) {
    os::Env().ConsoleWrite(fmt::AFormat("=====TALX Hub FWUpg Tool(%S)======\r\n", std::wstring(kTitle)));
  } else {
    os::Env().DetachConsole();
  }

  // The main update driver's thread table is reset here.

  m_Model.SetRange(dlg::kIdOverallProgress, 0, 100);
  m_Model.SetStep(dlg::kIdOverallProgress, 1);
  m_Model.SetShowPercent(dlg::kIdOverallProgress, false);
  m_Model.SetBarColour(dlg::kIdOverallProgress, dlg::Rgb(50, 250, 50));
  for (uint32_t bar : dlg::kIdRowProgress) {
    m_Model.SetRange(bar, 0, 100);
    m_Model.SetStep(bar, 1);
    m_Model.SetBarColour(bar, dlg::Rgb(50, 250, 50));
  }

  // Still to come here: the progress timer, the device console programs,
  // the filter driver check and installation, and the start button.
  return true;
}
