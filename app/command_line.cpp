// The command line: the options found in the folded command text, the usage
// text, and the firmware file the run will write.
//
// Options are found anywhere in the text (everything is upper case by then)
// in a fixed order; a recognised option is, as a rule, deleted from the
// working copy so that later searches do not see it again. An option's
// argument that "runs to the next option" ends before the next "/".
#include <cstdlib>
#include <string_view>

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "engine/image_check.h"
#include "platform/hub_utility.h"

namespace {

bool Has(const std::wstring& text, std::wstring_view what) { return text.find(what) != std::wstring::npos; }

// Every occurrence of `what` deleted.
std::wstring EraseAll(const std::wstring& text, const std::wstring& what) { return wtext::ReplaceAll(text, what, L""); }

// From the option at `at` up to (not including) the next "/" after the
// option text, or to the end.
std::wstring ToNextOption(const std::wstring& text, size_t at, size_t optionLength) {
  size_t end = text.find(L'/', at + optionLength);
  if (end == std::wstring::npos) end = text.size();
  return text.substr(at, end - at);
}

// The argument of "/P3" or "/P2": the four characters after the option and
// one separator.
std::wstring PidArgument(const std::wstring& text, size_t at) {
  return at + 4 <= text.size() ? text.substr(at + 4, 4) : std::wstring();
}

}  // namespace

void CMy508FWUpgradeToolDlg::vParseCommandLine() {
  auto& utility = *pUtility;
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::vParseCommandLine";
  m_ucFWType = 0;
  m_strCurFileFWVer.clear();
  vDEBUG_SetLevel(0);

  g_strInitCmd = EraseAll(wtext::Upper(g_strInitCmd), L"\"");
  std::wstring cmd = g_strInitCmd;
  vHideHubRows();

  if (Has(cmd, L"/?")) {
    m_bShowHelp = true;
    vShowUsage(exitcode::kOk);
  }
  if (size_t at = cmd.find(L"/DBG"); at != std::wstring::npos) {
    std::wstring argument = ToNextOption(cmd, at, 4);
    cmd = EraseAll(cmd, argument);
    argument = wtext::Trim(EraseAll(argument, L"/DBG"));
    vDEBUG_SetLevel(static_cast<int>(utility.nHexTextToValue(argument) & 0xFF));
  }
  m_bUpdateFW = true;
  if (Has(cmd, L"/DOS")) {
    cmd = EraseAll(cmd, L"/DOS");
    m_bConsole = true;
    vAttachConsole();
    if (cmd.empty()) vShowUsage(exitcode::kOk);
  }
  if (Has(cmd, L"/MP")) {
    cmd = EraseAll(cmd, L"/MP");
    m_bMPMode = true;
  }
  if (Has(cmd, L"/SILENT")) {
    m_Model.SetWindowVisible(false);
    cmd = EraseAll(cmd, L"/SILENT");
    m_bSilent = true;
    m_ucMsgBoxLevel = 255;
  }
  if (Has(cmd, L"/A")) {
    cmd = EraseAll(cmd, L"/A");
    m_bAutoMode = true;
  }
  if (Has(cmd, L"/O")) {
    cmd = EraseAll(cmd, L"/O");
    m_bOutputVerFile = true;
    m_Model.SetText(dlg::kIdModeLabel, L"Output Hub Version:");
  }
  if (size_t at = cmd.find(L"/VID"); at != std::wstring::npos) {
    m_bAssignVID = true;
    std::wstring argument = cmd.substr(at + 4, 5);
    cmd = EraseAll(cmd, L"/VID" + argument);
    utility.m_strVID_Indetify = wtext::Trim(argument);
    LOG_MSG(L" Assign Target VID Hubs!!, pUtility.m_strVID_Indetify=[%s]", utility.m_strVID_Indetify);
  }
  if (size_t at = cmd.find(L"/P3"); at != std::wstring::npos) {
    std::wstring argument = PidArgument(cmd, at);
    cmd = EraseAll(cmd, cmd.substr(at, 4 + argument.size()));
    utility.m_strPID30_Indetify = wtext::Trim(argument);
    LOG_MSG(L" Assign Target USB 3.0 PID Hubs!!, pUtility.m_strPID30_Indetify=[%s]", utility.m_strPID30_Indetify);
    if (Has(cmd, L"/P2")) {
      vShowMessage(L"You can not check /P3 /P2 at the same time!!! ", msgkind::kError, 0);
      vEndProcess(exitcode::kBadCommandLine);
    }
  } else if (size_t at2 = cmd.find(L"/P2"); at2 != std::wstring::npos) {
    std::wstring argument = PidArgument(cmd, at2);
    cmd = EraseAll(cmd, cmd.substr(at2, 4 + argument.size()));
    utility.m_strPID20_Indetify = wtext::Trim(argument);
    LOG_MSG(L" Assign Target USB 2.0 PID Hubs!!, pUtility.m_strPID30_Indetify=[%s]", utility.m_strPID20_Indetify);
  }
  if (size_t at = cmd.find(L"/MSTR"); at != std::wstring::npos) {
    utility.m_bChkManuString = 1;
    std::wstring argument = ToNextOption(cmd, at, 5).substr(5);
    cmd = EraseAll(cmd, L"/MSTR" + argument);
    utility.m_strManuString_Indetify = wtext::Trim(argument);
  }
  if (size_t at = cmd.find(L"/N"); at != std::wstring::npos) {
    utility.m_bAssignHubNum = 1;
    std::wstring argument = wtext::Trim(EraseAll(wtext::Trim(ToNextOption(cmd, at, 2)), L"/N"));
    utility.m_ucAssignHubNum = static_cast<uint8_t>(utility.nHexTextToValue(argument) & 0xFF);
    cmd = EraseAll(cmd, L"/N " + argument);
  }
  if (Has(cmd, L"/UN")) {
    cmd = EraseAll(cmd, L"/UN");
    m_bKeepFilterDriver = true;
  }
  if (Has(cmd, L"/I")) {
    m_bCompareSN = true;
    m_Model.SetText(dlg::kIdModeLabel, L"Compare Serial Number:");
  }
  if (Has(cmd, L"/E")) {
    cmd = EraseAll(cmd, L"/E");
    m_bExportFW = true;
  }
  if (size_t at = cmd.find(L"/C"); at != std::wstring::npos) {
    m_bUpdateFW = false;
    m_bCheckFWVersion = true;
    m_Model.SetText(dlg::kIdModeLabel, L"Check FW Version:");
    std::wstring argument = wtext::Trim(ToNextOption(cmd, at, 2));
    cmd = EraseAll(cmd, argument);
    argument = wtext::Trim(EraseAll(EraseAll(argument, L"_"), L"/C"));
    if (argument.size() != 12) {
      vShowMessage(L"Please Input Correctly FW Version!!! ", msgkind::kError, 0);
      vShowUsage(exitcode::kBadCommandLine);
    }
    m_strChkFWVer = argument;
    m_Model.SetText(dlg::kIdFWVersion, m_strChkFWVer);
  }

  if (!Has(cmd, L"/U") && !m_bUpdateFW) return;

  // The firmware file to write.
  vExtractBinFiles();
  if (m_bExportFW) {
    vShowMessage(L"Export FW  and Update FW can not be enabled at the same time!!", msgkind::kError, 0);
    vEndProcess(exitcode::kBadCommandLine);
  }
  if (m_bForceDisableFWUpdate) {
    vShowMessage(L"This tool version cannot do FW udpate !!Please contact Korvane when you want to do FW udpate ",
                 msgkind::kError, 0);
    vEndProcess(exitcode::kBadCommandLine);
  }
  m_bUpdateFW = true;
  size_t at = cmd.find(L"/U");
  std::wstring file = at != std::wstring::npos ? cmd.substr(at + 2) : (cmd.size() > 1 ? cmd.substr(1) : L"");
  size_t bin = file.find(L".BIN");
  const bool carried = bin == std::wstring::npos;
  file = carried ? m_strFWBinFile : file.substr(0, bin + 4);  // anything else: the carried image
  file = wtext::Trim(file);
  cmd = EraseAll(cmd, file);
  file = wtext::Trim(file);
  if (file.empty()) {
    vShowMessage(L"Please Input FW File!!! ", msgkind::kError, 0);
    vShowUsage(exitcode::kBadCommandLine);
  }
  if (file.starts_with(L"./")) file = EraseAll(file, L"./");
  if (carried) {
    utility.m_strFWBinFilePath = m_strCarriedImagePath;  // where it was written, not a user's file of its name
  } else {
    utility.m_strFWBinFilePath = Has(file, L":") ? file : utility.m_szModuleDir + L"\\" + file;
  }
  if (os::Env().Access(utility.m_strFWBinFilePath, 0) != 0) {
    vShowMessage(L"Input FW File is not exist!!! ", msgkind::kError, 0);
    vShowUsage(exitcode::kBadCommandLine);
  }
  if (!vIsValidHubFirmware(utility.m_strFWBinFilePath)) {
    vShowMessage(L"Invalid FW File", msgkind::kError, 0);
    vEndProcess(exitcode::kInvalidFirmware);
  }
  m_strCurFileFWVer = fwimage::VersionFromFileName(file);
  cmd = EraseAll(cmd, L"/U");
  // Whatever is left in the command is not an option of this program and is ignored.
}

void CMy508FWUpgradeToolDlg::vReadUnattendedModes() {
  // Found as the parser finds them; the parser reads them again later.
  const std::wstring cmd = wtext::Upper(g_strInitCmd);
  if (Has(cmd, L"/SILENT")) {
    m_Model.SetWindowVisible(false);
    m_bSilent = true;
    m_ucMsgBoxLevel = 255;
  }
  if (Has(cmd, L"/DOS")) {
    m_bConsole = true;
    vAttachConsole();
  }
  if (Has(cmd, L"/A")) m_bAutoMode = true;
}

std::wstring CMy508FWUpgradeToolDlg::strUsageText() const {
  std::wstring text = kProgramFile;
  text += wtext::WFormat(L" %s%s", kToolVersion, L"\r\n");
  text += L"Your Input: ";
  text += g_strInitCmd + L"\r\n";  // appended, never used as a format
  text += L"Usage: ";
  text += kProgramFile;
  text += L"\t[ /? | /DBG [Level] | /DOS | /MP | /SILENT | /A | /O | /VID | /P3 PID | /P2 PID | /MSTR [M string] | "
          L"/N | /UN | /I | /E | /C [version] | /U file ] \r\n\r\n";
  text += L"OPTIONS\r\n";
  text += L"/?\tDisplay help message.\r\n";
  text += L"/DBG [Level]\tSet Message Level \r\n";
  text += L"/DOS\tEnable Console Windows \r\n";
  text += L"/MP\tMP Version: do not check firmware \r\n";
  text += L"/SILENT\tSilent Install: do not show any messages/operaions\r\n";
  text += L"/A\tAuto Mode: do not Need to press \"OK\" button \r\n";
  text += L"/O\tOutput version text file \r\n";
  text += L"/VID [VID]\tAssign target VID Hubs \r\n";
  text += L"/P3 [U3 PID]\tAssign target USB 3.0 PID Hubs  \r\n";
  text += L"/P2 [U2 PID]\tAssign target USB 2.0 PID Hubs  \r\n";
  text += L"/MSTR [M String] Assign target Hub's Manufacturing string  \r\n";
  text += L"/N [No.]\tSet Hubs Number \r\n";
  text += L"/UN\tDo not unstaill Filter Driver after program finished. \r\n";
  text += L"/I\tCompare serial number\t\r\n";
  text += L"/E [Target Number]\tExport SPI-ROM in TLX508xFW.bin file\r\n";
  text += L"/C [FW version]\tCheck Firmware Version\r\n";
  if (!m_bForceDisableFWUpdate) text += L"/U [file]\tUpdate FW \r\n";
  return text;
}

void CMy508FWUpgradeToolDlg::vShowUsage(int32_t exitCode) {
  if (!m_bConsole) vShowMessage(strUsageText(), msgkind::kQuestion, 0);
  m_iRet = exitCode;
  vRemoveBinFiles();
  vEnsureReason(exitCode, msgkind::kError, wtext::WFormat(L"Failed!!(%d)", exitCode));
  os::Env().ExitProcess(exitCode);
  std::abort();  // not reached: ExitProcess does not return
}

bool CMy508FWUpgradeToolDlg::vExtractBinFiles() {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::vExtractBinFiles";
  auto& env = os::Env();
  auto nameResource = env.FindResource(L"INI", 167);
  if (!nameResource) {
    LOG_ERR(L"FindResource fail: %d", os::err::kFileNotFound);
    return false;
  }
  std::wstring name = env.FromAnsi(std::string(nameResource->begin(), nameResource->end()));
  size_t cut = std::wstring::npos;
  for (const wchar_t* extension : {L"BIN", L"ROM", L"rom", L"bin"}) {
    if ((cut = name.find(extension)) != std::wstring::npos) {
      name = name.substr(0, cut + 3);
      break;
    }
  }
  m_strFWBinFile = wtext::Trim(name);
  LOG_MSG(L" !!! m_strFWBinFile: %s", m_strFWBinFile);

  auto image = env.FindResource(L"BIN", 166);
  if (!image) {
    LOG_ERR(L"FindResource fail: %d", os::err::kFileNotFound);
    return false;
  }
  // A file of that name in the program folder is the user's: it is neither
  // replaced nor deleted, and the copy goes to the tool's own folder.
  std::wstring path = strFolderForToolFile(m_strFWBinFile) + L"\\" + m_strFWBinFile;
  if (pUtility->bCheckFilePathExists(path, false)) env.DeleteFile(path);
  m_strCarriedImagePath = path;
  vRememberToolWrittenFile(path);  // even a partly written file is ours to delete
  if (uint32_t error = env.WriteFile(path, *image, false)) {
    LOG_ERR(L"restore FW.bin to %s failed, dwErrorCode %d", path, error);
    return false;
  }
  LOG_MSG(L"restore FW.bin to %s", path);
  return true;
}

std::wstring CMy508FWUpgradeToolDlg::strFolderForToolFile(const std::wstring& name) {
  const std::wstring& programFolder = pUtility->m_szModuleDir;
  if (!pUtility->bCheckFilePathExists(programFolder + L"\\" + name, false)) return programFolder;
  std::wstring own = fwimage::TempFolderPath(programFolder);
  if (!pUtility->bCheckFilePathExists(own, false)) os::Env().CreateDirectory(own);
  return own;
}

bool CMy508FWUpgradeToolDlg::vIsValidHubFirmware(const std::wstring& path) {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::vIsValidHubFirmware";
  uint32_t error = 0;
  auto image = os::Env().ReadFile(path, &error);
  if (!image) {
    // A file that cannot be read (or a folder) cannot be written into a hub.
    LOG_ERR(L"vReadConfigFromFile: strFilePath : %s , dwErrorCode %d", path, error);
    return false;
  }
  // Only a file the chip can boot from may replace a hub's firmware.
  if (auto problem = fwimage::ImageFileProblem(path, *image)) {
    LOG_ERR(L"Invalid FW file: strFilePath : %s , %s", path, *problem);
    return false;
  }
  // A file too short to hold the version bytes has no version to log.
  if (auto version = fwimage::ReadVersionBytes(*image)) {
    LOG_MSG(L"vRead Firmware Version from Binary: %s", fwimage::DisplayVersion(*version));
    LOG_MSG(L"bMajorType %02x", fwimage::MajorType(*version));
  }
  return true;
}
