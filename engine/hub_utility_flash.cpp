// CHubUtility's flash, configuration and register operations (firmware
// update engine): the layer the per-hub worker calls, adding locking,
// protocol pauses and retries on top of the hub device object's operations.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/debug_log.h"
#include "discovery/hub_identity.h"
#include "engine/chip_family.h"
#include "engine/download_file.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace {
constexpr uint32_t kPollPauseMs = 100;
constexpr uint32_t kConfigPauseMs = 500;
constexpr uint32_t kDownloadPauseMs = 800;
// Pause after a failed read in bReadSPIROM before the next attempt.
constexpr uint32_t kRetryPauseMs = 5000;
constexpr uint32_t kAttemptPauseMs = 500;
constexpr size_t kTableSize = 256;
constexpr uint32_t kTableOffset = 0;       // of the image area
constexpr uint32_t kFirmwareOffset = 256;  // the download file follows the table
using chipfamily::kRevisionRegister;

void PutText(std::array<uint8_t, kTableSize>& table, size_t at, const char* text) {
  // Copies the text with its terminating zero: "TLX508x" at 0x44 fills 0x44..0x4B. The text must
  // end inside the 256 bytes.
  std::memcpy(table.data() + at, text, std::strlen(text) + 1);  // with its terminating zero
}

void PutWord(std::array<uint8_t, kTableSize>& table, size_t at, uint16_t word) {
  // Low byte first: 0x5E27 at 0x86 stores 0x27 at 0x86 and 0x5E at 0x87.
  table[at] = static_cast<uint8_t>(word);
  table[at + 1] = static_cast<uint8_t>(word >> 8);
}
}  // namespace

// Rereads up to 32 bytes at `address` until they equal `expected` (only its first 32 bytes count),
// or until the time limit in whole seconds has passed; a failed read ends the poll at once.
bool CHubUtility::PollingRegStatus(os::Device* hDevice, uint16_t address, std::span<const uint8_t> expected,
                                   uint32_t timeOutSeconds) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::PollingRegStatus";
  uint64_t startSeconds = os::Env().NowMs() / 1000;
  std::array<uint8_t, 32> status{};
  auto read = std::span(status).first(std::min(expected.size(), status.size()));
  uint8_t target = expected.empty() ? 0 : expected[0];
  bool done = false;
  while (!done) {
    if (TALXFILTER1.RegisterReadWriteCmd(hDevice, read, address, false) != talx::kOk) {
      LOG_ERR(L"RegisterReadWriteCmd Failed ,  dwErrorCode %d", engine::GetLastIoError());
      return false;
    }
    // Checked between read and comparison, so a match read after the limit still counts as a
    // time-out. Seconds are truncated, so the poll may run almost a second past the limit.
    if (os::Env().NowMs() / 1000 - startSeconds > timeOutSeconds) {
      LOG_ERR(L" Time Out (%ds), ucTargetValue=%d", timeOutSeconds, target);
      return false;
    }
    if (std::equal(read.begin(), read.end(), expected.begin())) {
      LOG_MSG(L"  ucTargetValue=%d, pBLockEraseStatus[0]=%d", target, status[0]);
      done = true;
    }
    // The pause also follows the matching read, before true is answered.
    os::Env().Sleep(kPollPauseMs);
  }
  return true;
}

// Mode 0 reads the table, 1 erases, writes and verifies it, and 2 only erases; any other mode
// answers false. The pause follows every mode, failures included.
bool CHubUtility::vWrRdConfiguration(uint8_t target, uint8_t mode, std::span<uint8_t> table, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::vWrRdConfiguration";
  int ret = talx::kBadArgument;
  switch (mode) {
    case 0:
      ret = m_TalxHubDev.TLX508xConfigRead(target, table, image);
      break;
    case 1:
      // Programming can only clear bits: a table written over an image that
      // was not erased would be corrupt. What is written is read back.
      ret = m_TalxHubDev.TLX508xBlockErase(target, image);
      if (ret != talx::kOk) {
        LOG_ERR(L"ucTargetNumber[%d], erase of image %d failed, table not written", target, image);
        break;
      }
      ret = m_TalxHubDev.TLX508xConfigWrite(target, table, image);
      // Compares the first 256 bytes at offset 0 of the image with the table just written.
      if (ret == talx::kOk && !bVerifyImageArea(target, kTableOffset, table.first(kTableSize), image))
        ret = talx::kTransferFailed;
      break;
    case 2:
      ret = m_TalxHubDev.TLX508xBlockErase(target, image);
      break;
    default:
      break;
  }
  os::Env().Sleep(kConfigPauseMs);
  return ret == talx::kOk;
}

// Reads the download file and gives it this hub's end marker. A file too short or whose length
// word disagrees with its size is answered unchanged, so the download itself fails on it.
std::optional<std::vector<uint8_t>> CHubUtility::HubDownloadFile(uint8_t target) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::HubDownloadFile";
  std::wstring path = fwimage::DownloadFilePath(m_szModuleDir);
  uint32_t error = 0;
  auto file = os::Env().ReadFile(path, &error);
  if (!file) return std::nullopt;
  if (file->size() < fwimage::kDownloadOverhead) return file;  // nothing to mark: the download itself fails
  size_t n = (*file)[0] | ((*file)[1] << 8);
  if (file->size() != n + fwimage::kDownloadOverhead) return file;
  // The file was made with hub 0's marker; every hub boots only its own.
  uint8_t revision = 0;
  // An unreadable revision register answers nullopt, so vUpdateFirmware fails for this hub.
  if (m_TalxHubDev.TLX508xAccessRegister(target, std::span(&revision, 1), kRevisionRegister, false) != talx::kOk) {
    LOG_ERR(L"TLX508xAccessRegister Failed,pChildThreadInfo->ucTargetNumber[%d]", target);
    return std::nullopt;
  }
  (*file)[2 + n] = fwimage::EndMarker(revision);
  return file;
}

bool CHubUtility::bVerifyImageArea(uint8_t target, uint32_t offset, std::span<const uint8_t> expected,
                                   uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bVerifyImageArea";
  // Filled with 0xFF so bytes a failed read does not reach hold a known value.
  std::vector<uint8_t> readBack(expected.size(), 0xFF);
  int ret = m_TalxHubDev.TLX508xFlashRead(target, offset, readBack, image);
  if (ret == talx::kOk && std::equal(readBack.begin(), readBack.end(), expected.begin())) return true;
  // The position of the first differing byte is computed only for the log. After a failed read,
  // `offset` itself is logged.
  auto at = std::mismatch(readBack.begin(), readBack.end(), expected.begin()).first - readBack.begin();
  LOG_ERR(L"ucTargetNumber[%d], image %d read back %s at offset %d", target, image,
          ret == talx::kOk ? L"differs" : L"failed", static_cast<int>(offset + (ret == talx::kOk ? at : 0)));
  return false;
}

bool CHubUtility::vUpdateFirmware(uint8_t target, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::vUpdateFirmware";
  auto file = HubDownloadFile(target);
  if (!file) return false;
  // One firmware download at a time across all hubs (the lock exists while
  // the main update driver runs workers).
  os::Lock* lock = m_UpdateFirmwareCriticalSection.get();
  if (lock) lock->Enter();
  int ret = m_TalxHubDev.TLX508xFirmwareWrite(target, *file, image, fwimage::DownloadFilePath(m_szModuleDir));
  if (ret != talx::kOk) LOG_MSG(L"TLX508xFirmwareWrite , dwErrorCode %d", engine::GetLastIoError());
  if (lock) lock->Leave();
  os::Env().Sleep(kDownloadPauseMs);  // outside the lock: the next hub may start meanwhile
  // What the hub holds now is read back: only an image that reads as written counts.
  return ret == talx::kOk && bVerifyImageArea(target, kFirmwareOffset, *file, image);
}

// The second argument is not used.
int CHubUtility::vCPURST(uint8_t target, uint8_t, bool registerMethod) {
  return m_TalxHubDev.TLX508xReset(target, registerMethod);
}

// Up to three attempts. A successful configuration read copies the table into `out` and then tries
// the firmware read once, ending the loop whether it succeeds or not. A failed configuration read
// rescans the hub records and may pick up a new device object name before the next attempt. `out`
// must hold at least the 256-byte table.
bool CHubUtility::bReadSPIROM(uint8_t target, std::span<uint8_t> out, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bReadSPIROM";
  CTalxHubDev& hubs = m_TalxHubDev;
  bool ok = false;
  if (out.size() < kTableSize) return false;
  for (int retry = 0; retry < 3; ++retry) {
    std::array<uint8_t, kTableSize> table;
    table.fill(0xFF);
    int ret = hubs.TLX508xConfigRead(target, table, image);
    if (ret == talx::kOk) {
      std::copy(table.begin(), table.end(), out.begin());
      ret = hubs.TLX508xFirmwareRead(target, out.subspan(kTableSize), image);
      if (ret != talx::kOk) {
        LOG_MSG(L"TLX508xFirmwareRead Failed[%d] , Retry[%d], dwErrorCode=%x", ret, retry, engine::GetLastIoError());
        os::Env().Sleep(kRetryPauseMs);
      }
      ok = ret == talx::kOk;
      break;
    }
    LOG_MSG(L"TLX508xConfigRead Failed[%d] , Retry[%d], dwErrorCode=%x", ret, retry, engine::GetLastIoError());
    os::Env().Sleep(kRetryPauseMs);
    // Without a hub list, or with an index beyond it, only the read is retried.
    if (!hubs.m_pDevList || target >= kMaxHubListEntries) continue;
    HubListEntry& entry = hubs.m_pDevList->entry[target];
    uint8_t oldCount = hubs.m_DriverNum;
    hubs.RescanHubRecords();
    // A changed hub count means records may have moved; the entry is left unchanged until a later
    // attempt finds the same count.
    if (hubs.m_DriverNum != oldCount) {
      os::Env().Sleep(kRetryPauseMs);
      LOG_MSG(
          L"ucTargetNumber[%d], the total target hub number[%d] is not equal to "
          L"ucOldPositionIndex[%d] !!!",
          target, hubs.m_DriverNum.load(), oldCount);
      continue;
    }
    // The hub itself, never another one sharing its position index.
    const DriverInfo* found = FindRecordOf(hubs, entry);
    if (!found) {
      LOG_MSG(L"bReadSPIROM Failed  , Retry[%d], dwErrorCode=%x", retry, engine::GetLastIoError());
    } else {
      // The hub may be back under another device object name.
      std::wstring path = found->DeviceObjectName;
      // Adds the "\\.\" prefix when missing: "TalxHub0" becomes "\\.\TalxHub0".
      if (path.rfind(L"\\\\.\\", 0) != 0) path = L"\\\\.\\" + path;
      uint32_t error = 0;
      // The open only tries the path and logs a failure; the new name is stored either way.
      if (!os::Env().OpenDevice(path, &error)) LOG_MSG(L" CreateFile[%s] fail , dwErrorCode : %d", path, error);
      entry.m_strDeviceObjectName = path;
    }
    os::Env().Sleep(kAttemptPauseMs);
  }
  // This pause ends every call, after success as after failure.
  os::Env().Sleep(kAttemptPauseMs);
  return ok;
}

void CHubUtility::vLoadRegTableFromFile() {
  // Cleared first, so the bytes after the built-in table stay 0.
  m_ucDefaultConfig.fill(0);
  std::copy(kBuiltInRegisterTable.begin(), kBuiltInRegisterTable.end(), m_ucDefaultConfig.begin());
}

// Builds a 256-byte configuration table: 0xFF background, fixed texts and words, the default
// register table from 0x8D, byte 0xAA at 0xFE and a checksum at 0xFF. The table is stored in the
// hub's list entry when that entry exists, and in m_ucConfigBuffer in every case.
void CHubUtility::vSetMConfigInfo(uint8_t target) {
  std::array<uint8_t, kTableSize> table;
  table.fill(0xFF);
  PutText(table, 0x04, "123456789ABCDEF");
  PutText(table, 0x18, "Korvane");
  PutText(table, 0x44, "TLX508x");
  PutWord(table, 0x84, chipfamily::kMakersVendorId);
  PutWord(table, 0x86, 0x5E27);
  PutWord(table, 0x88, 0x0100);
  std::copy(m_ucDefaultConfig.begin(), m_ucDefaultConfig.end(), table.begin() + 0x8D);
  PutWord(table, 0xF8, 0x7316);
  table[0xFE] = 0xAA;
  uint32_t sum = 0;
  // The checksum covers bytes 4..254 (251 bytes), cut to 8 bits; bytes 0..3 and 0xFF itself are
  // left out.
  for (size_t i = 4; i <= 254; ++i) sum += table[i];
  table[0xFF] = static_cast<uint8_t>(sum);
  if (m_TalxHubDev.m_pDevList && target < kMaxHubListEntries) m_TalxHubDev.m_pDevList->entry[target].m_ucConfigTable = table;
  m_ucConfigBuffer = table;
}

bool CHubUtility::vCreateTempBinDataFile(const std::wstring& imagePath) {
  // The revision comes from the hub at list index 0. HubDownloadFile later replaces that marker
  // with each target's own.
  return fwimage::CreateDownloadFile(imagePath, m_szModuleDir, [this]() -> std::optional<uint8_t> {
    uint8_t revision = 0;
    if (m_TalxHubDev.TLX508xAccessRegister(0, std::span(&revision, 1), kRevisionRegister, false) != talx::kOk)
      return std::nullopt;
    return revision;
  });
}
