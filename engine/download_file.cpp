/*
 * Turns one of three kinds of image file into a usable image. ConfigFileToDownloadFile splits a
 * configuration file into its 256-byte table and a download file. CreateDownloadFile wraps a plain
 * image in a length word, end marker and checksum through BuildDownloadFile. ConvertDump cuts the
 * trailer off a dump and writes the image as a plain image in the current folder. The first two
 * share PrepareDownloadFile, which makes the temporary folder and deletes the previous download
 * file just before the new one is written. Failures are logged and answered with false (or `ok`
 * left false).
 */
#include "engine/download_file.h"

#include <algorithm>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/image_check.h"
#include "os/os.h"

namespace fwimage {

namespace {
// Log scopes handed to the LOG_*_IN macros, so messages appear under the function they are
// reported for.
constexpr const wchar_t* kConfigCaller = L"CMy508FWUpgradeToolDlg::bConfig_File2TempBinFile";
constexpr const wchar_t* kCreateCaller = L"CHubUtility::vCreateTempBinDataFile";

// Makes the folder and removes an old download file; answers the file's path.
std::wstring PrepareDownloadFile(const std::wstring& moduleDir, bool fromConfigFile) {
  std::wstring folder = TempFolderPath(moduleDir);
  if (!fromConfigFile) LOG_MSG_IN(kCreateCaller, L"strTempBinDirectory = [%s]", folder);
  os::Env().CreateDirectory(folder);  // an existing folder is fine
  std::wstring path = DownloadFilePath(moduleDir);
  // A nonzero error, such as no earlier file to delete, is only logged; the later WriteFile
  // decides success.
  uint32_t error = os::Env().DeleteFile(path);
  if (error != 0) {
    if (fromConfigFile)
      LOG_MSG_IN(kConfigCaller, L" No strTempBinDataFilePath[%s] to Delete", path);
    else
      LOG_WRN_IN(kCreateCaller, L"vCreateTempBinDataFile: No strTempBinDataFilePath[%s] to Delete  , ErrorCode = %d",
                 path, error);
  }
  return path;
}
}  // namespace

bool ConfigFileToDownloadFile(const std::wstring& path, std::span<uint8_t, kConfigTableSize> configBuffer,
                              const std::wstring& moduleDir) {
  // Bytes the file does not reach keep 0xFF: a 100-byte file fills bytes 0..99 and leaves 100..255
  // at 0xFF.
  std::fill(configBuffer.begin(), configBuffer.end(), 0xFF);
  uint32_t error = 0;
  auto file = os::Env().ReadFile(path, &error);
  if (!file) return false;
  // The copy happens before the size check, so the buffer is filled even when false is answered.
  std::copy_n(file->begin(), std::min(file->size(), kConfigTableSize), configBuffer.begin());
  if (file->size() < kConfigTableSize) {
    // No room for "length - 256" bytes: the file holds no whole table.
    LOG_ERR_IN(kConfigCaller, L" mallco Fail !!!");
    return false;
  }
  // Everything after the table: a 300-byte file gives a 44-byte download file, a 256-byte one an
  // empty rest.
  std::span<const uint8_t> rest(file->data() + kConfigTableSize, file->size() - kConfigTableSize);
  std::wstring target = PrepareDownloadFile(moduleDir, true);
  return os::Env().WriteFile(target, rest, false) == 0;
}

bool CreateDownloadFile(const std::wstring& imagePath, const std::wstring& moduleDir,
                        const std::function<std::optional<uint8_t>()>& readRevision) {
  // The image is read before the old download file goes: it may be that file.
  uint32_t readError = 0;
  auto image = os::Env().ReadFile(imagePath, &readError);
  std::wstring target = PrepareDownloadFile(moduleDir, false);
  // An empty file is created first, so a failure to create it is reported before the image is
  // looked at; an image that then fails leaves that empty file behind.
  uint32_t error = os::Env().WriteFile(target, {}, false);
  if (error != 0) {
    LOG_ERR_IN(kCreateCaller, L"CreateFile Failed: [%s], ErrorCode = %d", target, error);
    return false;
  }
  LOG_MSG_IN(kCreateCaller, L"theFile.Open: [%s]", imagePath);
  if (!image) {
    LOG_ERR_IN(kCreateCaller, L"vCreateTempBinDataFile: m_strFWBinFilePath : %s , dwErrorCode %d", imagePath,
               readError);
    return false;
  }
  if (image->size() > kMaxImageSize) {
    // The length word holds 16 bits and a flash image area no more: an image
    // this long cannot be downloaded.
    LOG_ERR_IN(kCreateCaller, L"malloc.  uiFWBinDataFileSize: [%x]", static_cast<unsigned>(image->size()));
    return false;
  }
  uint8_t revision = 0;
  // An empty function and an unreadable register both leave revision 0, which is logged but does
  // not stop the download file from being made.
  if (auto r = readRevision ? readRevision() : std::nullopt) {
    revision = *r;
  } else {
    LOG_ERR_IN(kCreateCaller, L"TLX508xAccessRegister Failed,pChildThreadInfo->ucTargetNumber[%d]", 0);
  }
  // A 1000-byte image gives a 1004-byte file beginning with 0xE8, 0x03.
  auto file = BuildDownloadFile(*image, EndMarker(revision));
  error = os::Env().WriteFile(target, file, false);
  if (error != 0) {
    LOG_ERR_IN(kCreateCaller, L"vCreateTempBinDataFile: m_strFWBinFilePath : %s , dwErrorCode %d", imagePath, error);
    return false;
  }
  return true;
}

DumpConversion ConvertDump(const std::wstring& dumpPath) {
  constexpr const wchar_t* kLogScope = L"MainThreadFun";
  DumpConversion out;
  uint32_t error = 0;
  auto dump = os::Env().ReadFile(dumpPath, &error);
  // A file that cannot be read and one shorter than the trailer end up in the same branch.
  auto trailer = dump ? ParseDumpTrailer(*dump) : std::nullopt;
  if (!trailer) {
    LOG_ERR(L"  ucpFWBinDataBuffer mallco Fail !!!");
    return out;
  }
  // The trailer was found, so the size is at least 57; a file of exactly 57 bytes gives an empty
  // image.
  std::span<const uint8_t> image(dump->data(), dump->size() - kDumpTrailerSize);
  // The file may have changed since start-up: its image is checked again.
  if (auto problem = PlainImageProblem(image)) {
    LOG_ERR(L"Invalid FW file: strFilePath : %s , %s", dumpPath, *problem);
    out.invalid = true;
    return out;
  }
  out.version = HubVersionText(trailer->version);
  // A relative path: the image lands in whatever folder is current.
  out.imagePath = wtext::WFormat(L"./%s.bin", out.version);
  if (os::Env().WriteFile(out.imagePath, image, false) != 0) {
    LOG_ERR(L"  ucpFWBinDataBuffer mallco Fail !!!");
    return out;
  }
  LOG_MSG(L"Get new  fw path=[%ls],", out.imagePath);
  out.ok = true;
  return out;
}

}  // namespace fwimage
