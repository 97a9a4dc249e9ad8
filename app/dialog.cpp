// The dialog's life and the helpers of its initialisation.
#include "app/dialog.h"

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

CMy508FWUpgradeToolDlg* pFWUpdateDlg = nullptr;

CMy508FWUpgradeToolDlg::CMy508FWUpgradeToolDlg() : m_FilesLock(os::Env().NewLock()) {
  pFWUpdateDlg = this;
  // The texts the utility object shows to the user go through the dialog.
  if (pUtility) pUtility->m_UserTextSink = [this](const std::wstring& text) { vShowUserText(text); };
}

CMy508FWUpgradeToolDlg::~CMy508FWUpgradeToolDlg() {
  // The main update thread reaches the dialog through pFWUpdateDlg: it ends first.
  m_pMainThread.reset();
  if (pFWUpdateDlg == this) {
    pFWUpdateDlg = nullptr;
    if (pUtility) pUtility->m_UserTextSink = nullptr;
  }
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

void CMy508FWUpgradeToolDlg::vConfigurationFailed() {
  m_Ini.vDeleteINIFile(pUtility->m_szModuleDir);  // a partly written file is not left behind
  vShowMessage(m_Ini.m_strLoadFailure, 0, 0);
  vShowUpddateResult(L"Failed!!", resultcolour::kRed, 40);
  SetExitcode(exitcode::kConfigurationFailed);  // window mode: OK ends with it
}

bool CMy508FWUpgradeToolDlg::bLoadConfiguration() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::OnInitDialog";
  const std::wstring& folder = pUtility->m_szModuleDir;
  m_Ini.nExtractINILib(folder);  // a failed write shows up as a failed load
  std::wstring path = wtext::WFormat(L"%s%s", folder, L"\\TLX508xFWUpg.ini");
  if (!m_Ini.vLoadINIFile(path)) {
    LOG_ERR(L"vLoadINIFile Failed(%s]", path);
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
