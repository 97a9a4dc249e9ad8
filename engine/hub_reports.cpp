// The hub reports (firmware update engine): the version text file, the
// exported SPI-ROM file and the serial-number comparison of two hubs. The
// report tasks are members of the dialog (`outputFWVersionTask`,
// `nOutputVerTextFile`, `nCmpHubSNTask`): the main update thread runs them
// for the run modes "/O" and "/I", and they show their outcome in its rows
// and result label.
#include "engine/hub_reports.h"

#include <algorithm>
#include <vector>

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "discovery/hub_identity_reader.h"
#include "platform/hub_utility.h"

namespace hubreport {

namespace {
constexpr size_t kTableSize = 256;
constexpr size_t kDownloadOverhead = 4;  // length word, end marker, checksum
constexpr size_t kVersionChars = 12;
}  // namespace

std::string VersionLine(int index, const std::wstring& version) {
  // The line is "%d:%012S\r\n"; the padding with zeros is made here, as a
  // C library pads a text with blanks.
  std::string text = wtext::Narrow(version);
  if (text.size() < kVersionChars) text.insert(0, kVersionChars - text.size(), '0');
  return wtext::AFormat("%d:%s\r\n", index, text);
}

std::wstring ExportFilePath(const std::wstring& moduleDir, uint8_t target) {
  return wtext::WFormat(L"%s\\%s\\%s[%d].bin", moduleDir, kExportFolder, kExportBaseName, target);
}

bool bWriteExportFile(const std::wstring& moduleDir, uint8_t target, std::span<const uint8_t> configTable,
                      std::span<const uint8_t> spiRom) {
  constexpr const wchar_t* kLogScope = L"ChildThreadFun";
  if (configTable.size() < kTableSize || spiRom.size() < kTableSize + 2) return false;
  const size_t n = spiRom[kTableSize] | spiRom[kTableSize + 1] << 8;
  if (spiRom.size() < kTableSize + n + kDownloadOverhead) return false;
  auto& env = os::Env();
  const std::wstring path = ExportFilePath(moduleDir, target);
  env.CreateDirectory(moduleDir + L"\\" + kExportFolder);  // an existing folder is fine
  env.DeleteFile(path);
  std::vector<uint8_t> file(configTable.begin(), configTable.begin() + kTableSize);
  file.insert(file.end(), spiRom.begin() + kTableSize, spiRom.begin() + kTableSize + n + kDownloadOverhead);
  uint32_t error = env.WriteFile(path, file, true);
  if (error != 0) {
    LOG_ERR(L"ucTargetNumber[%d], CreateFile[%s] failed, dwErrorCode %d", target, path, error);
    // A file created before its data found no room holds no SPI-ROM: it
    // must not be taken for one (nor written back with "/U").
    if (error != os::err::kFileExists) env.DeleteFile(path);
    return false;
  }
  return true;
}

}  // namespace hubreport

int32_t CMy508FWUpgradeToolDlg::outputFWVersionTask() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::outputFWVersionTask";
  auto& env = os::Env();
  env.SetCurrentDirectory(pUtility->m_szModuleDir);
  LOG_MSG(L"  outputFWVersionTask !!! , CurrentDir=%s", env.CurrentDirectory());
  if (!m_bOutputVerFile) return 0;
  int32_t result = nOutputVerTextFile();
  vShowHubInfo(m_HubList.m_ucCount);
  // A file that could not be written is not reported as written.
  if (result == 0) vShowUpddateResult(L"Output Version File PASS", resultcolour::kGreen, 40);
  return result;
}

int32_t CMy508FWUpgradeToolDlg::nOutputVerTextFile() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::nOutputVerTextFile";
  auto& env = os::Env();
  const std::wstring path = pUtility->m_szModuleDir + L"\\" + hubreport::kVersionFileName;
  env.DeleteFile(path);
  uint32_t error = env.WriteFile(path, {}, true);
  if (error != 0) {
    LOG_ERR(L"  CreateFile Failed,OUTPUT_VERSION_FILE_NAME=%s,Erroe=%d", hubreport::kVersionFileName, error);
    return -1;
  }
  const uint8_t count = std::min<uint8_t>(m_HubList.m_ucCount, kMaxHubListEntries);
  for (uint8_t i = 0; i < count; ++i) {
    std::string line = hubreport::VersionLine(i, m_HubList.entry[i].m_strFWVersion);
    error = env.AppendFile(path, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    if (error != 0) {
      // A full disk: a file that lists only some of the hubs is no report
      // of them.
      LOG_ERR(L"  WriteFile Failed, Hub[%d], OUTPUT_VERSION_FILE_NAME=%s,Erroe=%d", i, hubreport::kVersionFileName,
              error);
      env.DeleteFile(path);
      return -1;
    }
  }
  return 0;
}

int32_t CMy508FWUpgradeToolDlg::nCmpHubSNTask() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::nCmpHubSNTask";
  LOG_MSG(L"  nCmpHubSNTask !!!");
  if (m_HubList.m_ucCount != 2) {
    vShowUpddateResult(L"Can not Compare above 2 Hubs in platform", resultcolour::kRed, 40);
    return -3;
  }
  // A hub whose mark could not be written may be listed once per half: the
  // comparison would then compare one hub with itself and pass.
  for (int i = 0; i < 2; ++i) {
    if (!m_HubList.entry[i].m_bMarkFailed) continue;
    LOG_ERR(L"  Hub[%d] could not be marked, its halves may be listed as two Hubs", i);
    vShowUpddateResult(wtext::WFormat(L"Hub[%d] can not be told from the other Hub!!!", i), resultcolour::kRed, 40);
    return -3;
  }
  // A hub that gave no serial number (none in its descriptor, or its string
  // could not be read) has nothing to compare: two such hubs are not equal.
  for (int i = 0; i < 2; ++i) {
    const std::wstring serial = wtext::Trim(m_HubList.entry[i].m_strSerialNumber);
    if (!serial.empty() && serial != kNoSerialNumber) continue;
    LOG_ERR(L"  Hub[%d] has no serial number, SN[%s]", i, m_HubList.entry[i].m_strSerialNumber);
    vShowUpddateResult(wtext::WFormat(L"Hub[%d] has no Serial Number to compare!!!", i), resultcolour::kRed, 40);
    return -3;
  }
  if (wtext::Upper(m_HubList.entry[0].m_strSerialNumber) == wtext::Upper(m_HubList.entry[1].m_strSerialNumber)) {
    vShowUpddateResult(L"Compare Serial Number PASS", resultcolour::kGreen, 40);
    return 0;
  }
  vShowUpddateResult(L"The Serial Number are not same!!!", resultcolour::kRed, 40);
  return -3;
}
