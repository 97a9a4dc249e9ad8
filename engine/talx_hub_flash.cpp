// CTalxHubDev: the flash, configuration-table and register operations on one
// hub, each one open - command sequence - close of the hub's device object.
#include <algorithm>
#include <vector>

#include "base/debug_log.h"
#include "discovery/talx_hub_dev.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace {
// Polled after each block erase until it reads 1, with kErasePollSeconds passed as the polling
// limit.
constexpr uint16_t kEraseStatusRegister = 0x07FF;
constexpr uint32_t kErasePollSeconds = 3;
constexpr uint32_t kConfigTableSize = 256;
// The download file starts right after the configuration table in each image's flash.
constexpr uint32_t kFirmwareAreaOffset = 256;
constexpr uint32_t kChunk = 32;
// A length word outside kShortestFirmware..kLongestFirmware makes TLX508xFirmwareRead fail; an
// erased length word 0xFFFF is one of them.
constexpr uint32_t kShortestFirmware = 0x5000;
constexpr uint32_t kLongestFirmware = 0xFFFE;
constexpr uint32_t kLargestDownload = 65536;
constexpr uint32_t kImageArea = 0x10000;  // each image's area: flash reads stay inside it
constexpr size_t kLargestFlashRead = 255;  // the most one flash read answers
}  // namespace

// Clears m_DriverNum first, so the operations that check it return kNoHubRecords unless the rescan
// fills it again; without a callback nothing changes and the result is false.
bool CTalxHubDev::RescanHubRecords() {
  if (!m_fnRescanHubRecords) return false;
  m_DriverNum = 0;
  return m_fnRescanHubRecords();
}

// An empty name stands for no hub: either there is no list, or the target is at or past
// kMaxHubListEntries.
std::wstring CTalxHubDev::ObjectName(uint8_t target) const {
  if (!m_pDevList || target >= kMaxHubListEntries) return {};
  return m_pDevList->entry[target].m_strDeviceObjectName;
}

std::unique_ptr<os::Device> CTalxHubDev::OpenTarget(uint8_t, const std::wstring& path) {
  uint32_t error = 0;
  // An empty path is never opened and the recorded error is 2; otherwise the error is whatever
  // OpenDevice reported, so the callers' log lines can print it through GetLastIoError.
  auto device = path.empty() ? nullptr : os::Env().OpenDevice(path, &error);
  if (!device) engine::SetLastIoError(path.empty() ? 2 : error);  // ERROR_FILE_NOT_FOUND for no name
  return device;
}

int CTalxHubDev::TLX508xAccessRegister(uint8_t target, std::span<uint8_t> data, uint16_t address, bool write) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xAccessRegister";
  // Needs records from a scan; a failed open is kTransferFailed, and the command's own result is
  // returned unchanged.
  if (m_DriverNum == 0) return talx::kNoHubRecords;
  std::wstring path = ObjectName(target);
  auto device = OpenTarget(target, path);
  if (!device) return talx::kTransferFailed;
  int ret = TALXFILTER0.RegisterReadWriteCmd(device.get(), data, address, write);
  if (ret != talx::kOk) LOG_MSG(L"RegisterReadWriteCmd failed, CreateFile[%s]", path);
  return ret;
}

int CTalxHubDev::TLX508xBlockErase(uint8_t target, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xBlockErase";
  std::wstring path = ObjectName(target);
  // Unlike the record-gated operations, an empty object name here is a bad argument.
  if (path.empty()) return talx::kBadArgument;
  auto device = OpenTarget(target, path);
  if (!device) {
    LOG_MSG(L"ucTargetNumber[%d], CreateFile[%s] failed, dwErrorCode %d", target, path, engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  // The status value that ends each poll: the erase has finished.
  const uint8_t finished[1] = {1};
  int ret = TALXFILTER0.SPIBlockEraseCmd(device.get(), image, 0);
  if (ret != talx::kOk) {
    LOG_WRN(L"SPIBlockEraseCmd[%d] Bolcok 0, return %d, dwErrorCode %d", target, ret, engine::GetLastIoError());
    return ret;
  }
  if (!pUtility->PollingRegStatus(device.get(), kEraseStatusRegister, finished, kErasePollSeconds)) {
    // Block 1 is left alone while block 0 has not reported its end; an erase
    // that never ends is a failed erase (programming over old data corrupts).
    LOG_WRN(L"PollingRegStatus [Dev%d] TimeOut!!! Bolcok 0, dwErrorCode %d", target, engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  // Block 1 of the same image is erased only after block 0 reported done; any failure returns at
  // once, leaving block 1 untouched when block 0 fails.
  ret = TALXFILTER0.SPIBlockEraseCmd(device.get(), image, 1);
  if (ret != talx::kOk) {
    LOG_ERR(L"SPIBlockEraseCmd[%d] return %d, dwErrorCode %d", target, ret, engine::GetLastIoError());
    return ret;
  }
  if (!pUtility->PollingRegStatus(device.get(), kEraseStatusRegister, finished, kErasePollSeconds)) {
    LOG_ERR(L"PollingRegStatus [Dev%d] TimeOut!!! Bolcok 0, dwErrorCode %d", target, engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  return talx::kOk;
}

int CTalxHubDev::TLX508xConfigRead(uint8_t target, std::span<uint8_t> out, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xConfigRead";
  if (m_DriverNum == 0) return talx::kNoHubRecords;
  // Only the first 256 bytes of a longer buffer are filled.
  if (out.size() < kConfigTableSize) return talx::kBadArgument;
  auto device = OpenTarget(target, ObjectName(target));
  if (!device) {
    LOG_MSG(L"Target[%d] CreateFile FAIL, ret:%d", target, talx::kTransferFailed);
    return talx::kTransferFailed;
  }
  int ret = talx::kOk;
  // Makes eight reads of 32 bytes at offsets 0, 32, ..., 224; the first failure stops the loop and
  // leaves the rest of out as it was.
  for (uint32_t offset = 0; offset < kConfigTableSize; offset += kChunk) {
    if (TALXFILTER0.ReadConfigFWCmd(device.get(), out.subspan(offset, kChunk), offset, image) != talx::kOk) {
      ret = talx::kTransferFailed;
      LOG_MSG(L"Target[%d] ReadConfigFWCmd FAIL, ret:%d", target, ret);
      break;
    }
  }
  if (ret != talx::kOk) LOG_MSG(L"Target[%d] ReadConfigFWCmd FAIL, ret:%d", target, ret);
  return ret;
}

int CTalxHubDev::TLX508xConfigWrite(uint8_t target, std::span<const uint8_t> table, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xConfigWrite";
  std::wstring path = ObjectName(target);
  if (path.empty() || table.size() < kConfigTableSize) return talx::kBadArgument;
  auto device = OpenTarget(target, path);
  if (!device) {
    LOG_MSG(L"ucTargetNumber[%d], CreateFile[%s] failed, dwErrorCode %d", target, path, engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  // Exactly the first 256 bytes are sent; the remainder of a longer table is ignored.
  int ret = TALXFILTER0.DownLoadCMD(device.get(), table.first(kConfigTableSize), kConfigTableSize,
                                    talx::kRequestDownloadConfig, image);
  if (ret != talx::kOk)
    LOG_MSG(L"TLX508xConfigWrite[%d] return %d, dwErrorCode %d", target, ret, engine::GetLastIoError());
  return ret;
}

int CTalxHubDev::TLX508xFirmwareWrite(uint8_t target, const std::wstring& downloadFilePath, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xFirmwareWrite";
  // Access mode 0 only tests that the file exists; its bytes go to the span overload, with the
  // path kept for the log.
  if (os::Env().Access(downloadFilePath, 0) != 0) return talx::kTransferFailed;
  uint32_t error = 0;
  auto file = os::Env().ReadFile(downloadFilePath, &error);
  if (!file) {
    LOG_MSG(L"Malloc ucpFileBuf Fail , dwFWFileLen %d , strFWBinaryNamePath  %s , dwErrorCode : %d", 0,
            downloadFilePath, error);
    return talx::kTransferFailed;
  }
  return TLX508xFirmwareWrite(target, *file, image, downloadFilePath);
}

int CTalxHubDev::TLX508xFirmwareWrite(uint8_t target, std::span<const uint8_t> downloadFile, uint8_t image,
                                      const std::wstring& sourcePath) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xFirmwareWrite";
  size_t length = downloadFile.size();
  // Rounds up to a whole chunk: 0x5004 bytes become 0x5020. 65536 bytes pass, while 65537 round to
  // 65568 and are refused.
  size_t rounded = (length + kChunk - 1) / kChunk * kChunk;
  if (rounded > kLargestDownload) {
    LOG_MSG(L"Malloc ucpFileBuf Fail , dwFWFileLen %d , strFWBinaryNamePath  %s , dwErrorCode : %d",
            static_cast<uint32_t>(length), sourcePath, 0);
    return talx::kTransferFailed;
  }
  std::vector<uint8_t> buffer(rounded, 0);  // the last chunk is padded with zeros
  std::copy(downloadFile.begin(), downloadFile.end(), buffer.begin());
  // The file is sized and padded before the hub is opened, so a refused file never reaches the
  // device.
  auto device = OpenTarget(target, ObjectName(target));
  if (!device) return talx::kTransferFailed;
  int ret = TALXFILTER0.DownLoadCMD(device.get(), buffer, static_cast<uint32_t>(rounded),
                                    talx::kRequestDownloadFirmware, image);
  if (ret != talx::kOk) LOG_MSG(L"DownLoad[%d] FW return %d, dwErrorCode %d", target, ret, engine::GetLastIoError());
  return ret;
}

int CTalxHubDev::TLX508xFirmwareRead(uint8_t target, std::span<uint8_t> out, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xFirmwareRead";
  std::wstring path = ObjectName(target);
  auto device = OpenTarget(target, path);
  if (!device) {
    LOG_MSG(L"Target[%d] CreateFile FAIL[%s], ret:%d", target, path, talx::kTransferFailed);
    return talx::kTransferFailed;
  }
  std::array<uint8_t, kChunk> head;
  // The 0xFF fill makes a failed or short head read give length 0xFFFF, which the range check
  // below refuses.
  head.fill(0xFF);
  TALXFILTER0.ReadConfigFWCmd(device.get(), head, kFirmwareAreaOffset, image);
  uint32_t n = head[0] | (head[1] << 8);
  if (n < kShortestFirmware || n > kLongestFirmware) {
    LOG_MSG(L"Target[%d] ReadConfigFWCmd FAIL, wFWLength=%x, Error:%d", target, n, engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  // end covers n + 32 bytes from the start of the download file: the length word, the n image
  // bytes and what follows up to one chunk. needed rounds end - 256 up to whole chunks. With n =
  // 0x5000, end is 0x5120 and needed is 0x5020, the 641 chunks the loop reads.
  uint32_t end = n + kFirmwareAreaOffset + kChunk;
  size_t needed = static_cast<size_t>((end - kFirmwareAreaOffset + kChunk - 1) / kChunk) * kChunk;
  if (out.size() < needed) return talx::kBadArgument;  // never write past the caller's buffer
  for (uint32_t offset = kFirmwareAreaOffset; offset < end; offset += kChunk) {
    auto chunk = out.subspan(offset - kFirmwareAreaOffset, kChunk);
    // The filler after the largest download file would lie past the image
    // area, where no read may go: it reads as erased flash.
    uint32_t inside = offset < kImageArea ? std::min(kChunk, kImageArea - offset) : 0;
    // Offsets step by 32 from 0x100, so inside is either 32 or 0; with n = 0xFFFE, the nine chunks
    // from 0x10000 on are left as 0xFF and never read.
    std::fill(chunk.begin() + inside, chunk.end(), 0xFF);
    if (inside == 0) continue;
    int ret = TALXFILTER0.ReadConfigFWCmd(device.get(), chunk.first(inside), offset, image);
    // A failed chunk ends the read with its code; chunks already read stay in out.
    if (ret != talx::kOk) return ret;
  }
  return talx::kOk;
}

int CTalxHubDev::TLX508xFlashRead(uint8_t target, uint32_t offset, std::span<uint8_t> out, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xFlashRead";
  std::wstring path = ObjectName(target);
  auto device = OpenTarget(target, path);
  if (!device) {
    LOG_MSG(L"Target[%d] CreateFile FAIL[%s], ret:%d", target, path, talx::kTransferFailed);
    return talx::kTransferFailed;
  }
  // Reads in parts of at most 255 bytes: 600 bytes are read as 255, 255 and 90 at offset, offset +
  // 255 and offset + 510. An empty out reads nothing and returns kOk.
  for (size_t done = 0; done < out.size(); done += kLargestFlashRead) {
    auto part = out.subspan(done, std::min(kLargestFlashRead, out.size() - done));
    int ret = TALXFILTER0.ReadConfigFWCmd(device.get(), part, offset + static_cast<uint32_t>(done), image);
    if (ret != talx::kOk) return ret;
  }
  return talx::kOk;
}

int CTalxHubDev::TLX508xReset(uint8_t target, bool registerMethod) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::TLX508xReset";
  if (m_DriverNum == 0) return talx::kNoHubRecords;
  std::wstring path = ObjectName(target);
  auto device = OpenTarget(target, path);
  if (!device) {
    LOG_MSG(L"Target[%d] CreateFile FAIL,objectname=%s,  Error:%d", target, path, engine::GetLastIoError());
    // A failed open returns kNoHubRecords here, not kTransferFailed.
    return talx::kNoHubRecords;
  }
  return TALXFILTER0.SendCpuResetByFilterDriver(device.get(), registerMethod);
}

// Clears the record counts and descriptor texts; m_pDevList and the records themselves are left as
// they are.
void CTalxHubDev::vInitialPrivateData() {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::vInitialPrivateData";
  m_DriverNum = 0;
  m_ucHubListCount = 0;
  for (auto* text : {&strVID, &strPID, &strISerialNumber, &strIManufacture, &strIProduct, &strbcdDevice, &strbcdUSB})
    text->clear();
  LOG_MSG(L"  Clear  Descriptor");
}
