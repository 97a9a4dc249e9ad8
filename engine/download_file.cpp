#include "engine/download_file.h"

#include <algorithm>

#include "app/debug_log.h"
#include "app/wformat.h"
#include "engine/image_check.h"
#include "os/os.h"

namespace fwimage {

namespace {
constexpr const wchar_t* kConfigCaller = L"CMy508FWUpgradeToolDlg::bConfig_File2TempBinFile";
constexpr const wchar_t* kCreateCaller = L"CHubUtility::vCreateTempBinDataFile";

// Makes the folder and removes an old download file; answers the file's path.
std::wstring PrepareDownloadFile(const std::wstring& moduleDir, bool fromConfigFile) {
  std::wstring folder = TempFolderPath(moduleDir);
  if (!fromConfigFile) vDEBUG_MSG_printf(L"%s:%d: strTempBinDirectory = [%s]", kCreateCaller, __LINE__, folder);
  os::Env().CreateDirectory(folder);  // an existing folder is fine
  std::wstring path = DownloadFilePath(moduleDir);
  uint32_t error = os::Env().DeleteFile(path);
  if (error != 0) {
    if (fromConfigFile)
      vDEBUG_MSG_printf(L"%s:%d:  No strTempBinDataFilePath[%s] to Delete", kConfigCaller, __LINE__, path);
    else
      vDEBUG_WRN_printf(L"%s:%d: vCreateTempBinDataFile: No strTempBinDataFilePath[%s] to Delete  , ErrorCode = %d",
                        kCreateCaller, __LINE__, path, error);
  }
  return path;
}
}  // namespace

bool ConfigFileToDownloadFile(const std::wstring& path, std::span<uint8_t, kConfigTableSize> configBuffer,
                              const std::wstring& moduleDir) {
  std::fill(configBuffer.begin(), configBuffer.end(), 0xFF);
  uint32_t error = 0;
  auto file = os::Env().ReadFile(path, &error);
  if (!file) return false;
  std::copy_n(file->begin(), std::min(file->size(), kConfigTableSize), configBuffer.begin());
  if (file->size() < kConfigTableSize) {
    // No room for "length - 256" bytes: the file holds no whole table.
    vDEBUG_ERR_printf(L"%s:%d:  mallco Fail !!!", kConfigCaller, __LINE__);
    return false;
  }
  std::span<const uint8_t> rest(file->data() + kConfigTableSize, file->size() - kConfigTableSize);
  std::wstring target = PrepareDownloadFile(moduleDir, true);
  return os::Env().WriteFile(target, rest, false) == 0;
}

bool CreateDownloadFile(const std::wstring& imagePath, const std::wstring& moduleDir,
                        const std::function<std::optional<uint8_t>()>& readRevision) {
  std::wstring target = PrepareDownloadFile(moduleDir, false);
  uint32_t error = os::Env().WriteFile(target, {}, false);
  if (error != 0) {
    vDEBUG_ERR_printf(L"%s:%d: CreateFile Failed: [%s], ErrorCode = %d", kCreateCaller, __LINE__, target, error);
    return false;
  }
  vDEBUG_MSG_printf(L"%s:%d: theFile.Open: [%s]", kCreateCaller, __LINE__, imagePath);
  auto image = os::Env().ReadFile(imagePath, &error);
  if (!image) {
    vDEBUG_ERR_printf(L"%s:%d: vCreateTempBinDataFile: m_strFWBinFilePath : %s , dwErrorCode %d", kCreateCaller,
                      __LINE__, imagePath, error);
    return false;
  }
  if (image->size() > kMaxImageSize) {
    // The length word holds 16 bits and a flash image area no more: an image
    // this long cannot be downloaded.
    vDEBUG_ERR_printf(L"%s:%d: malloc.  uiFWBinDataFileSize: [%x]", kCreateCaller, __LINE__,
                      static_cast<unsigned>(image->size()));
    return false;
  }
  uint8_t revision = 0;
  if (auto r = readRevision ? readRevision() : std::nullopt) {
    revision = *r;
  } else {
    vDEBUG_ERR_printf(L"%s:%d: TLX508xAccessRegister Failed,pChildThreadInfo->ucTargetNumber[%d]", kCreateCaller,
                      __LINE__, 0);
  }
  auto file = BuildDownloadFile(*image, EndMarker(revision));
  error = os::Env().WriteFile(target, file, false);
  if (error != 0) {
    vDEBUG_ERR_printf(L"%s:%d: vCreateTempBinDataFile: m_strFWBinFilePath : %s , dwErrorCode %d", kCreateCaller,
                      __LINE__, imagePath, error);
    return false;
  }
  return true;
}

DumpConversion ConvertDump(const std::wstring& dumpPath) {
  DumpConversion out;
  uint32_t error = 0;
  auto dump = os::Env().ReadFile(dumpPath, &error);
  auto trailer = dump ? ParseDumpTrailer(*dump) : std::nullopt;
  if (!trailer) {
    vDEBUG_ERR_printf(L"%s:%d:   ucpFWBinDataBuffer mallco Fail !!!", L"MainThreadFun", __LINE__);
    return out;
  }
  std::span<const uint8_t> image(dump->data(), dump->size() - kDumpTrailerSize);
  // The file may have changed since start-up: its image is checked again.
  if (auto problem = PlainImageProblem(image)) {
    vDEBUG_ERR_printf(L"%s:%d: Invalid FW file: strFilePath : %s , %s", L"MainThreadFun", __LINE__, dumpPath, *problem);
    out.invalid = true;
    return out;
  }
  out.version = HubVersionText(trailer->version);
  out.imagePath = fmt::WFormat(L"./%s.bin", out.version);
  if (os::Env().WriteFile(out.imagePath, image, false) != 0) {
    vDEBUG_ERR_printf(L"%s:%d:   ucpFWBinDataBuffer mallco Fail !!!", L"MainThreadFun", __LINE__);
    return out;
  }
  vDEBUG_MSG_printf(L"%s:%d: Get new  fw path=[%ls],", L"MainThreadFun", __LINE__, out.imagePath);
  out.ok = true;
  return out;
}

}  // namespace fwimage
