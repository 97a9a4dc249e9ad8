// The start button: the image's identity (a dump's trailer, the
// configuration-file type, the version from the path), then the main update
// thread. It is pressed once per run, by the initialisation itself.
#include "app/dialog.h"
#include "app/main_thread.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "platform/hub_utility.h"

namespace {

constexpr const wchar_t* kStartButton = L"CMy508FWUpgradeToolDlg::OnBnClickedButtonStart";
constexpr size_t kVersionChars = 12;

bool Has(const std::wstring& text, const wchar_t* what) { return text.find(what) != std::wstring::npos; }

// A trailer number as the selection criteria hold it: four upper-case digits.
std::wstring IdText(uint16_t value) { return wtext::Upper(wtext::WFormat(L"%04x", value)); }

// The version in a plain image's path: "_" deleted, the extension and the
// folders cut off, the last 12 characters.
std::wstring VersionFromPath(const std::wstring& path) {
  std::wstring name = wtext::ReplaceAll(path, L"_", L"");
  if (size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  if (size_t slash = name.rfind(L'\\'); slash != std::wstring::npos) name.erase(0, slash + 1);
  return name.size() > kVersionChars ? name.substr(name.size() - kVersionChars) : name;
}

}  // namespace

void CMy508FWUpgradeToolDlg::OnBnClickedButtonStart() {
  // The button is pressed once per program run; should it come again, the
  // earlier run's thread is over before its record is used anew.
  m_pMainThread.reset();
  g_MainThreadInfo.hWnd = this;
  g_MainThreadInfo.ucStatus = runstatus::kStarted;

  const std::wstring path = pUtility->m_strFWBinFilePath;
  if (Has(path, L"TLX508XFW.BIN")) {
    if (!bApplyDumpTrailer(path)) {
      // No run without the image; the start still ends properly.
      vShowMessage(L"Invalid FW File", msgkind::kError, 0);
      vEndWithoutRun(exitcode::kInvalidFirmware);
      return;
    }
  } else if (m_bUpdateFW) {
    if (Has(path, L"Config_")) m_ucFWType = 1;
    m_strCurFileFWVer = VersionFromPath(path);
  }
  m_Model.Enable(dlg::kIdStart, false);
  vStartMainUpdateThread();
}

bool CMy508FWUpgradeToolDlg::bApplyDumpTrailer(const std::wstring& path) {
  auto& utility = *pUtility;
  uint32_t error = 0;
  auto dump = os::Env().ReadFile(path, &error);
  if (!dump) {
    LOG_ERR_IN(kStartButton, L"theFile.Open: [%s] failed, dwErrorCode %d", path, error);
    return false;
  }
  // A file shorter than its trailer has no image to take.
  auto trailer = fwimage::ParseDumpTrailer(*dump);
  if (!trailer) {
    LOG_MSG_IN(kStartButton, L" mallco Fail !!! ");
    return false;
  }
  m_strCurFileFWVer = fwimage::HubVersionText(trailer->version);
  m_ucFWType = trailer->type;
  m_usDumpVID = trailer->vid;
  m_usDumpPID30 = trailer->pid30;
  m_usDumpPID20 = trailer->pid20;
  if (trailer->vid != 0) utility.m_strVID_Indetify = IdText(trailer->vid);
  if (trailer->pid30 != 0) utility.m_strPID30_Indetify = IdText(trailer->pid30);
  if (trailer->pid20 != 0) utility.m_strPID20_Indetify = IdText(trailer->pid20);
  utility.m_strManuString_Indetify = wtext::Trim(os::Env().FromAnsi(trailer->manufacturer));
  if (!utility.m_strManuString_Indetify.empty()) utility.m_bChkManuString = 1;
  return true;
}

void CMy508FWUpgradeToolDlg::vEndWithoutRun(int32_t code) {
  m_Model.Enable(dlg::kIdStart, false);
  m_iRet = code;
  EndRunThatCannotStart(&g_MainThreadInfo);
  SetExitcode(code);
}

void CMy508FWUpgradeToolDlg::vStartMainUpdateThread() {
  m_pMainThreadInfo = &g_MainThreadInfo;
  m_bRunFinished = false;
  m_bRunSettled = false;
  m_pMainThread = os::Env().StartThread([this] {
    MainThreadFun(m_pMainThreadInfo);
    m_bRunFinished = true;
    m_Loop.Post([] {});  // the dialog thread looks at the run once more
  });
}
