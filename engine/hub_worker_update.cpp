// The per-hub worker's export and update paths: the SPI-ROM of image 0 into
// an export file, or the configuration table and the firmware into both
// flash images.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/chip_family.h"
#include "engine/firmware_image.h"
#include "engine/hub_reports.h"
#include "engine/hub_worker.h"
#include "engine/image_check.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace hubworker {

namespace {
constexpr const wchar_t* kLogScope = L"ChildThreadFun";
using chipfamily::kRevisionRegister;
// Room for what bReadSPIROM reads at most: the table, the largest download
// file the read accepts (0xFFFE + 4) and the filler up to 32 bytes.
constexpr size_t kSpiRomBytes = 65824;

// The lock of a console-mode update, left on every path out of the update.
class ConsoleUpdateLock {
 public:
  ConsoleUpdateLock(bool console, os::Lock* lock) : lock_(console ? lock : nullptr) {
    if (lock_) lock_->Enter();
  }
  ~ConsoleUpdateLock() {
    if (lock_) lock_->Leave();
  }
  ConsoleUpdateLock(const ConsoleUpdateLock&) = delete;
  ConsoleUpdateLock& operator=(const ConsoleUpdateLock&) = delete;

 private:
  os::Lock* lock_;
};
}  // namespace

Flow CHubWorker::Export() {
  LOG_MSG(L"ucTargetNumber[%d], export SPIROM data into a  file", m_ucTarget);
  m_Entry.m_bExportResult = 0;
  m_bResult = false;
  std::array<uint8_t, fwimage::kConfigTableSize> table;
  table.fill(0xFF);
  if (!MaySend()) return Flow::kStopped;
  if (!m_Utility.vWrRdConfiguration(m_ucTarget, 0, table, 0)) {
    LOG_ERR(L"ucTargetNumber[%d], Read Configuration fail , dwErrorCode : %d", m_ucTarget, engine::GetLastIoError());
    return Flow::kEnd;
  }
  std::vector<uint8_t> spiRom(kSpiRomBytes, 0xFF);
  if (!MaySend()) return Flow::kStopped;
  if (!m_Utility.bReadSPIROM(m_ucTarget, spiRom, 0)) {
    LOG_ERR(L"ucTargetNumber[%d], bReadFirmware fail , dwErrorCode : %d", m_ucTarget, engine::GetLastIoError());
    return Flow::kEnd;
  }
  m_bResult = hubreport::bWriteExportFile(m_Utility.m_szModuleDir, m_ucTarget, table, spiRom);
  m_Entry.m_bExportResult = m_bResult ? 1 : 0;
  return Flow::kEnd;
}

Flow CHubWorker::Update() {
  // In console mode one hub's whole update runs at a time, so that its
  // "FW Update....." and "PASS" lines stay together.
  ConsoleUpdateLock lock(m_Options.bConsole, m_Utility.m_ThreadCriticalSection.get());
  Flow flow = UpdateLocked();
  if (flow != Flow::kGoOn) return flow;
  Progress(50);
  LOG_MSG(L"ucTargetNumber[%d], CHILD_THREAD_RST_READY, Hub Depth = %d", m_ucTarget, m_Entry.m_ucHubDepth);
  return Flow::kGoOn;
}

Flow CHubWorker::UpdateLocked() {
  LOG_MSG(L"ucTargetNumber[%d], Update config &  Firmware, a. get chip verison", m_ucTarget);
  m_bResult = false;
  // The flags tell what this update did: a hub found at the image's version
  // before the run counted as written and verified, and a rewrite that
  // fails must not keep that.
  m_Entry.m_bUpdateFWResult = 0;
  m_Entry.m_bReloadFWResult = 0;
  if (Flow flow = CheckChip(); flow != Flow::kGoOn) return flow;
  m_bOldFirmware = chipfamily::IsOldFirmware(fwimage::VersionNumber(m_Entry.m_strFWVersion));
  ReadConfigTable();
  if (!MaySend()) return Flow::kStopped;

  Console(wtext::AFormat("Target Hub[%02d] >FW Update.....\t", m_ucTarget));
  Progress(30);
  LOG_MSG(L"updata config , pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
  if (!TableMayBeWritten()) {
    ConfigWriteFailed(0);
    return Flow::kEnd;
  }
  // Image 0 is finished (erased, table, firmware, both read back) before
  // image 1 is erased: at every moment one image holds a bootable firmware
  // and a valid table, and a failure in image 0 leaves image 1 untouched.
  for (uint8_t image : {0, 1}) {
    if (Flow flow = WriteConfigTable(image); flow != Flow::kGoOn) return flow;
    if (image == 1) {
      m_Entry.m_bUpdateConfigResult = 1;
      Progress(40);
    }
    if (Flow flow = WriteFirmware(image); flow != Flow::kGoOn) return flow;
  }

  m_Entry.m_bUpdateFWResult = 1;
  m_bResult = true;
  uint32_t error = 0;
  auto download = os::Env().ReadFile(fwimage::DownloadFilePath(m_Utility.m_szModuleDir), &error);
  LOG_MSG(L"FW Update %s , dwFlashFWLeng[ %d]", L"PASS", download ? static_cast<int>(download->size()) : 0);
  Console("PASS \n");
  return Flow::kGoOn;
}

Flow CHubWorker::CheckChip() {
  uint8_t revision = 0;
  if (!MaySend()) return Flow::kStopped;
  if (m_Utility.m_TalxHubDev.TLX508xAccessRegister(m_ucTarget, std::span(&revision, 1), kRevisionRegister, false) !=
      talx::kOk) {
    ResultMessage(wtext::WFormat(L"the %dth Hub is not ready!!!", m_ucTarget));
    return Flow::kEnd;
  }
  std::wstring revisionName = fwimage::RevisionName(revision);
  Progress(10);
  fwimage::Compatibility verdict = fwimage::CheckCompatibility(revisionName, m_Options.strCurFileFWVer, m_ucTarget);
  if (!verdict.allowed) {
    ResultMessage(verdict.message);
    return Flow::kEnd;
  }
  Progress(20);
  return Flow::kGoOn;
}

void CHubWorker::ReadConfigTable() {
  LOG_MSG(L"Read config Table, ucTargetNumber[%d]", m_ucTarget);
  auto& table = m_Entry.m_ucConfigTable;
  table.fill(0xFF);
  if (m_Options.ucFWType == 1) {
    // The configuration file brought its own table.
    table = m_Utility.m_ucConfigBuffer;
    return;
  }
  if (!MaySend() || ReadGoodTable(0)) return;
  LOG_ERR(L"Read Config from Device[%d] Fail. Try to read config from image 1!", m_ucTarget);
  if (!MaySend() || ReadGoodTable(1)) return;
  LOG_ERR(L"Read Config from Device[%d] Fail. Use Korvane default config!", m_ucTarget);
  // The default table also goes into the shared configuration buffer: one
  // worker at a time builds it.
  os::Lock* lock = m_Utility.m_UpdateConfigurationCriticalSection.get();
  if (lock) lock->Enter();
  m_Utility.vSetMConfigInfo(m_ucTarget);
  if (lock) lock->Leave();
  // The hub keeps announcing its own vendor ID (and is found again by it
  // after its reset).
  auto vid = HubVendorId();
  if (vid && fwimage::TableVendorId(table) != *vid) {
    table[fwimage::kTableVidOffset] = static_cast<uint8_t>(*vid);
    table[fwimage::kTableVidOffset + 1] = static_cast<uint8_t>(*vid >> 8);
    table[fwimage::kConfigTableSize - 1] = fwimage::TableChecksum(table);
  }
}

bool CHubWorker::ReadGoodTable(uint8_t image) {
  auto& table = m_Entry.m_ucConfigTable;
  if (!m_Utility.vWrRdConfiguration(m_ucTarget, 0, table, image)) return false;
  // A blank or corrupt table was transferred, but it is no table to keep.
  if (fwimage::IsGoodConfigTable(table, HubVendorId())) return true;
  LOG_ERR(L"ucTargetNumber[%d], config table of image %d is blank or corrupt", m_ucTarget, image);
  table.fill(0xFF);
  return false;
}

std::optional<uint16_t> CHubWorker::HubVendorId() const {
  const std::wstring& text = m_Entry.m_strVID;
  if (text.empty() || text.size() > 4 || text.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
    return std::nullopt;
  return static_cast<uint16_t>(std::stoul(text, nullptr, 16));
}

bool CHubWorker::TableMayBeWritten() {
  // A configuration file brings a table of its own vendor ID (the hub is
  // found again by it); a table of the hub must carry the hub's.
  auto vid = m_Options.ucFWType == 1 ? std::nullopt : HubVendorId();
  if (fwimage::IsGoodConfigTable(m_Entry.m_ucConfigTable, vid)) return true;
  LOG_ERR(L"ucTargetNumber[%d], config table without a valid checksum and the vendor ID, not written", m_ucTarget);
  return false;
}

Flow CHubWorker::WriteConfigTable(uint8_t image) {
  if (!MaySend()) return Flow::kStopped;
  if (m_Utility.vWrRdConfiguration(m_ucTarget, 1, m_Entry.m_ucConfigTable, image)) return Flow::kGoOn;
  ConfigWriteFailed(image);
  return Flow::kEnd;
}

void CHubWorker::ConfigWriteFailed(uint8_t image) {
  if (image == 0) {
    LOG_ERR(L"vWrRdConfiguration image 0 Failed , pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
    ResultMessage(L"Failed to update config table in image 0");
  } else {
    LOG_ERR(L"vWrRdConfiguration image 1 Failed , pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
    ResultMessage(L"Failed to update config table in image 1");
  }
}

Flow CHubWorker::WriteFirmware(uint8_t image) {
  if (!MaySend()) return Flow::kStopped;
  if (m_Utility.vUpdateFirmware(m_ucTarget, image)) return Flow::kGoOn;
  if (image == 0) {
    LOG_ERR(L"vUpdateFirmware image 0 Failed , pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
    ResultMessage(wtext::WFormat(L"Failed to update FW to Hub[%d] in image 0", m_ucTarget));
  } else {
    LOG_ERR(L"vUpdateFirmware image 1 Failed , pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
    ResultMessage(wtext::WFormat(L"Failed to update FW to Hub[%d] in image 1", m_ucTarget));
  }
  return Flow::kEnd;
}

}  // namespace hubworker
