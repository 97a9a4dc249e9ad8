// The firmware data of the main update thread, made once before the
// workers start. A configuration file gives the configuration buffer and the
// download file; a dump gives a plain image first; a plain image gives the
// download file "TLXFW_Temp\\TempBinData.bin".
#include "app/dialog.h"
#include "app/main_run.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/download_file.h"
#include "engine/firmware_image.h"
#include "platform/hub_utility.h"

namespace mainrun {

namespace {
constexpr const wchar_t* kLogScope = L"MainThreadFun";
constexpr const wchar_t* kNoMemory = L"insufficient memory available";
constexpr const wchar_t* kNotValid = L"The FW is not valide, Please check again!!";

// The version a dump's trailer names ("" when the dump cannot be read).
std::wstring DumpVersion(const std::wstring& path) {
  uint32_t error = 0;
  auto dump = os::Env().ReadFile(path, &error);
  auto trailer = dump ? fwimage::ParseDumpTrailer(*dump) : std::nullopt;
  return trailer ? fwimage::HubVersionText(trailer->version) : std::wstring();
}
}  // namespace

bool CMainRun::PrepareFirmware() {
  const std::wstring path = m_Utility.m_strFWBinFilePath;
  if (path.empty()) return true;
  if (fwimage::IsConfigFilePath(path)) m_Dlg.m_ucFWType = 1;

  // A dump is told by its name, whatever type its trailer gave: it carries a
  // plain image and no configuration table.
  if (fwimage::IsDumpFilePath(path)) return PrepareDump(path);
  if (m_Dlg.m_ucFWType == 1) {
    if (m_Dlg.bConfig_File2TempBinFile(path)) return true;
    LOG_ERR(L"  bConfig_File2TempBinFile Fail !!! ");
    FirmwareFailed(kNotValid);
    return false;
  }
  LOG_MSG(L" vCreateTempBinDataFile [%s]  ", path);
  return CreateDownloadFile(path);
}

bool CMainRun::PrepareDump(const std::wstring& path) {
  auto& env = os::Env();
  // The plain image goes to "./<version>.bin" in the program folder (the
  // installers may have moved the current folder since start-up), or in the
  // tool's own folder when a user's file has that name.
  const std::wstring version = DumpVersion(path);
  const std::wstring folder =
      version.empty() ? m_Utility.m_szModuleDir : m_Dlg.strFolderForToolFile(version + L".bin");
  env.SetCurrentDirectory(folder);
  fwimage::DumpConversion dump = fwimage::ConvertDump(path);
  env.SetCurrentDirectory(m_Utility.m_szModuleDir);
  if (!dump.ok) {
    FirmwareFailed(dump.invalid ? kNotValid : kNoMemory);
    return false;
  }
  m_Dlg.m_strCurFileFWVer = dump.version;
  m_Dlg.m_Model.SetText(dlg::kIdFWVersion, dump.version);
  // The same file named in full, so that it can be found whatever the
  // current folder is when it is deleted. The dump itself stays: it is the
  // user's file.
  const std::wstring image = folder + L"\\" + dump.version + L".bin";
  m_Dlg.vRememberToolWrittenFile(image);
  m_Utility.m_strFWBinFilePath = image;
  // The trailer's type byte does not make the dump a configuration file:
  // the hubs keep their own configuration tables.
  m_Dlg.m_ucFWType = 0;
  if (!CreateDownloadFile(image)) return false;
  env.DeleteFile(image);
  return true;
}

bool CMainRun::CreateDownloadFile(const std::wstring& path) {
  m_bReboot = m_Utility.vCreateTempBinDataFile(path);
  if (m_bReboot) return true;
  LOG_ERR(L" vCreateTempBinDataFile Fail  ");
  FirmwareFailed(kNoMemory);
  return false;
}

void CMainRun::FirmwareFailed(const std::wstring& text) {
  m_Dlg.vShowUpddateResult(text, resultcolour::kRed, 40);
  m_Dlg.vReportReason(msgkind::kError, text);
  AllBars(false);
  m_bAllPass = false;
}

}  // namespace mainrun

bool CMy508FWUpgradeToolDlg::bConfig_File2TempBinFile(const std::wstring& path) {
  auto& utility = *pUtility;
  std::span<uint8_t, fwimage::kConfigTableSize> table(utility.m_ucConfigBuffer);
  return fwimage::ConfigFileToDownloadFile(path, table, utility.m_szModuleDir);
}
