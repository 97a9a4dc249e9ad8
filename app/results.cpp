// How the program tells its outcome: message boxes (suppressed in console and
// silent modes), the coloured result label, the exit code and the two ways
// the process ends, and the clean-up of the firmware files it wrote.
#include <algorithm>
#include <cstdlib>

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

namespace {

struct KindLook {
  const wchar_t* caption;
  uint32_t icon;
};

KindLook LookOf(uint8_t kind) {
  switch (kind) {
    case msgkind::kError: return {L"Error", mbstyle::kIconError};
    case msgkind::kTimeOut: return {L"TimeOut", mbstyle::kIconError};
    case msgkind::kWarning: return {L"Warning", mbstyle::kIconWarning};
    case msgkind::kInformation: return {L"Information", mbstyle::kIconInformation};
    case msgkind::kQuestion: return {L"Question", mbstyle::kIconQuestion};
    default: return {L"", 0};
  }
}

uint32_t ResultColour(uint8_t colour) {
  switch (colour) {
    case resultcolour::kRed: return dlg::kFailColour;
    case resultcolour::kGreen: return dlg::kPassColour;
    case 2:
    case 4: return dlg::kWarningColour;
    case resultcolour::kBlue: return dlg::kBusyColour;
    default: return dlg::kPlainColour;
  }
}

}  // namespace

void CMy508FWUpgradeToolDlg::vShowUserText(const std::wstring& text) {
  if (m_bConsole) {
    os::Env().ConsoleWrite(os::Env().ToAnsi(text) + "\n");
  } else {
    vShowMessage(text, 0, 0);
  }
}

int CMy508FWUpgradeToolDlg::vShowMessage(const std::wstring& text, uint8_t kind, uint32_t style) {
  KindLook look = LookOf(kind);
  if (m_bConsole) {
    vReportReason(kind, text);  // the box the console suppresses, as a line
    return -1;
  }
  if (kind < m_ucMsgBoxLevel) return -1;
  return os::Env().MessageBox(text, look.caption, style | look.icon);
}

void CMy508FWUpgradeToolDlg::vReportReason(uint8_t kind, const std::wstring& text) {
  if (!m_bConsole) return;
  const wchar_t* caption = LookOf(kind).caption;
  std::wstring line = wtext::WFormat(L"%s: %s", *caption ? caption : L"Message", text);
  // One line, whatever breaks the text has.
  line = wtext::ReplaceAll(wtext::ReplaceAll(wtext::ReplaceAll(line, L"\r\n", L" "), L"\r", L" "), L"\n", L" ");
  os::Env().ConsoleErrorWrite(wtext::AFormat("%S\n", line));
  m_bReasonReported = true;
}

void CMy508FWUpgradeToolDlg::vEnsureReason(int32_t code, uint8_t kind, const std::wstring& text) {
  if (code != exitcode::kOk && !m_bReasonReported) vReportReason(kind, text);
}

void CMy508FWUpgradeToolDlg::vShowUpddateResult(const std::wstring& text, uint8_t colour, uint8_t height) {
  m_Model.SetLabel(dlg::kIdResult, text, ResultColour(colour), dlg::Font{L"Arial", height, 700});
}

void CMy508FWUpgradeToolDlg::SetExitcode(int32_t code, bool force) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::SetExitcode";
  m_iRet = code;
  LOG_MSG(L" iExitcode[ %d]", code);
  vRemoveBinFiles();
  vEnsureReason(code, msgkind::kError, wtext::WFormat(L"Failed!!(%d)", code));
  if (m_bSilent || m_bAutoMode || m_bShowHelp || force) os::Env().ExitProcess(code);
  if (m_bConsole) {
    os::Env().ConsoleWrite("\n");
    os::Env().ExitProcess(code);
  }
  // Window mode: the dialog shows the failure until the user presses OK.
}

void CMy508FWUpgradeToolDlg::vRememberToolWrittenFile(const std::wstring& path) {
  os::LockGuard guard(*m_FilesLock);
  auto same = [&](const std::wstring& known) { return wtext::Upper(known) == wtext::Upper(path); };
  if (std::none_of(m_ToolWrittenFiles.begin(), m_ToolWrittenFiles.end(), same)) m_ToolWrittenFiles.push_back(path);
}

bool CMy508FWUpgradeToolDlg::vRemoveBinFiles() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vRemoveBinFiles";
  // Only files the tool wrote are deleted: the firmware file named with "/U"
  // belongs to the user and stays, even though the run used it.
  std::vector<std::wstring> files;
  {
    os::LockGuard guard(*m_FilesLock);
    files = m_ToolWrittenFiles;
  }
  auto& env = os::Env();
  for (const std::wstring& path : files) {
    if (env.Access(path, 0) != 0) continue;
    uint32_t error = env.DeleteFile(path);
    LOG_ERR(L"bCheckFilePathExists(%s) fail, GetLastError() %d", path, error);
  }
  return true;
}

void CMy508FWUpgradeToolDlg::OnBnClickedButtonOk() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::OnBnClickedButtonOk";
  vRemoveBinFiles();
  LOG_MSG(L" m_iRet[ %d]", m_iRet.load());
  m_Model.EndDialog(dlg::kResultOk);
}

void CMy508FWUpgradeToolDlg::OnClose() {
  vRemoveBinFiles();
  m_Model.EndDialog(dlg::kResultCancel);
}

void CMy508FWUpgradeToolDlg::vEndProcess(int32_t code) {
  m_iRet = code;
  vRemoveBinFiles();
  vEnsureReason(code, msgkind::kError, wtext::WFormat(L"Failed!!(%d)", code));
  os::Env().ExitProcess(code);
  std::abort();  // not reached: ExitProcess does not return
}
