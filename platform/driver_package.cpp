// The filter driver package: the registry check, writing the package and the
// device console program from the program's payloads, running the installer
// and the uninstall script, and removing the package again.
//
// Platform integration. The operations the dialog's start-up and the end of
// a run call are members of the dialog (`InstallFilterDriver`,
// `Remove_FilterDriverAndFiles`, `nADD_Delete_DevconFile`, ...); the registry
// check is the utility object's (`bIsInstallTalxFilterDriverFromRegistry`).
//
// The installer and the script count as failed unless they end with 0 (the
// installer's 0 alone does not prove the installation: the start-up checks
// the registry and the installed file's version afterwards).
#include "platform/driver_package.h"

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "os/os.h"
#include "platform/hub_utility.h"

namespace driverpkg {

namespace {
constexpr uint32_t kResourceNotFound = 1814;      // ERROR_RESOURCE_NAME_NOT_FOUND
constexpr uint32_t kFileNameTooLong = 206;        // ERROR_FILENAME_EXCED_RANGE

// A path that no longer fits the path buffer is refused, never cut.
bool Fits(const std::wstring& path) { return path.size() < kPathBufferChars; }
}  // namespace

Command InstallCommand(const std::wstring& systemFolder) {
  const std::wstring rundll = systemFolder + L"\\rundll32.exe";
  return {rundll, L"\"" + rundll + L"\" " + systemFolder +
                      L"\\setupapi.dll,InstallHinfSection DefaultInstall 132 .\\vudovezovire.inf"};
}

Command UninstallCommand(const std::wstring& systemFolder, const std::wstring& driverFolder) {
  const std::wstring cmd = systemFolder + L"\\cmd.exe";
  // /s: the outer quotes go, the quoted script path (blanks in a user
  // name) stays; /d: no AutoRun commands of the registry.
  return {cmd, L"\"" + cmd + L"\" /d /s /c \"\"" + driverFolder + kUninstallScript + L"\"\""};
}

std::wstring DriverFolder(const std::wstring& tempPath) {
  return tempPath + kPackageFolder + kDriverFolder;
}

uint32_t WritePayload(Payload payload, const std::wstring& base, const std::vector<const wchar_t*>& folders,
                      const wchar_t* file) {
  auto& env = os::Env();
  auto data = env.FindResource(payload.type, payload.id);
  if (!data) return kResourceNotFound;
  std::wstring path = base;
  for (const wchar_t* folder : folders) {
    path += folder;
    if (!Fits(path)) return kFileNameTooLong;
    if (!pUtility->bCheckFilePathExists(path, false)) env.CreateDirectory(path);
  }
  path += file;
  if (!Fits(path)) return kFileNameTooLong;
  // A file left by an earlier run is replaced, never written over.
  if (env.Access(path, 0) == 0) env.DeleteFile(path);
  return env.WriteFile(path, *data, /*createNew=*/true);
}

}  // namespace driverpkg

using namespace driverpkg;

namespace {

void DeleteIfPresent(const std::wstring& path) {
  auto& env = os::Env();
  if (env.Access(path, 0) == 0) env.DeleteFile(path);
}

// Runs `launch` in the driver folder, which is the current folder while it
// runs. The previous current folder comes back afterwards: relative paths of
// the run (the program folder's files) must not end up in the temporary
// folder, and Windows cannot remove a folder that is a current folder.
os::ProcessResult RunInDriverFolder(os::ProcessLaunch launch, const std::wstring& driverFolder,
                                    uint32_t waitMs = os::kInfinite) {
  auto& env = os::Env();
  std::wstring previous = env.CurrentDirectory();
  env.SetCurrentDirectory(driverFolder);
  launch.workingDir = driverFolder;
  os::ProcessResult result = env.RunProcess(launch, waitMs);
  env.SetCurrentDirectory(previous);
  return result;
}

// A started installer or script did its job only when it ended with 0.
bool bProcessSucceeded(const wchar_t* kLogScope, const os::ProcessLaunch& launch, const os::ProcessResult& result) {
  if (result.finished && result.exitCode == 0) return true;
  if (result.finished) {
    LOG_ERR(L"the process ended with exit code %d, szCmdLine=%s", static_cast<int32_t>(result.exitCode),
            launch.commandLine);
  } else {
    LOG_ERR(L"the process did not end in time, szCmdLine=%s", launch.commandLine);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- registry check

bool CHubUtility::bIsInstallTalxFilterDriverFromRegistry() {
  const wchar_t* const kLogScope = L"CHubUtility::bIsInstallTalxFilterDriverFromRegistry";
  std::wstring value;
  if (!bRegistryReadWrite(kUsbClassKey, kUpperFilters, value, false, kRegMultiSz)) {
    LOG_ERR(L"bRegistryReadWrite(REG_MULTI_SZ) Failed, wSubKey[%s], wKeyName[%s", kUsbClassKey, kUpperFilters);
    return false;
  }
  // The filters arrive joined by blanks; only a whole entry counts, so that
  // another filter whose name merely contains ours is not taken for it.
  std::wstring upper = wtext::Upper(value);
  size_t at = 0;
  while (at < upper.size()) {
    size_t end = upper.find(L' ', at);
    if (end == std::wstring::npos) end = upper.size();
    if (upper.compare(at, end - at, kFilterName) == 0) return true;
    at = end + 1;
  }
  LOG_WRN(L"The Filter driver is not installed, strRegValue[%s]", value);
  return false;
}

// ---------------------------------------------------------------- writing the package

int CMy508FWUpgradeToolDlg::nLoadFilterDriverLib(const std::wstring& szTempPath) {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::nLoadFilterDriverLib";
  const wchar_t* const kInfMessage = L"%s:%d: Load Filter Driver inf, WriteFile Failed, Erroe=%d";
  const Payload sys64 = pUtility->m_ucOSVersion == oscode::kWin10 ? kSys64Win10Payload : kSys64Payload;
  struct Step {
    Payload payload;
    std::vector<const wchar_t*> folders;
    const wchar_t* file;
    const wchar_t* message;
    int failure;
  };
  const Step steps[] = {
      {kInfPayload, {kPackageFolder, kDriverFolder}, kInfFile, kInfMessage, -1},
      {kCatPayload, {kPackageFolder, kDriverFolder}, kCatFile, L"%s:%d: Load Filter Driver cat, WriteFile Failed, Erroe=%d",
       -10},
      {kSys32Payload, {kPackageFolder, kDriverFolder, kI386Folder}, kSysFile,
       L"%s:%d: Load Load Filter Driver i368/vudovezovire.sys, WriteFile Failed, Erroe=%d", -10},
      {sys64, {kPackageFolder, kDriverFolder, kAmd64Folder}, kSysFile,
       L"%s:%d: Load Filter Driver amd64/vudovezovire.sys, WriteFile Failed, Erroe=%d", -10},
      {kSupportLibraryPayload, {kPackageFolder, kDriverFolder}, kSupportLibrary,
       L"%s:%d: Load k9371937.DLL, WriteFile Failed, Erroe=%d", -10},
      {kDebugRuntimePayload, {kPackageFolder, kDriverFolder}, kDebugRuntime,
       L"%s:%d:  Load msvcrtd.dll, WriteFile Failed, Erroe=%d", -10},
      {kScriptPayload, {kPackageFolder, kDriverFolder}, kUninstallScript, kInfMessage, -1},
  };
  // The first failure ends the extraction; the files written before it stay.
  for (const Step& step : steps) {
    if (uint32_t error = WritePayload(step.payload, szTempPath, step.folders, step.file)) {
      vDEBUG_ERR_printf(step.message, kLogScope, __LINE__, error);
      return step.failure;
    }
  }
  return 0;
}

int CMy508FWUpgradeToolDlg::nLoadDelInstall_INF(const std::wstring& szTempPath) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::nLoadDelInstall_INF";
  if (uint32_t error = WritePayload(kScriptPayload, szTempPath, {kPackageFolder, kDriverFolder}, kUninstallScript)) {
    LOG_ERR(L"Load Filter Driver inf, WriteFile Failed, Erroe=%d", error);
    return -10;
  }
  return 0;
}

int CMy508FWUpgradeToolDlg::nADD_Delete_DevconFile(const std::wstring& szFolder, bool bAdd) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::nADD_Delete_DevconFile";
  const bool wow64 = pUtility->IsWow64();
  const wchar_t* name = wow64 ? kDevcon64 : kDevcon32;
  std::wstring path = szFolder + name;
  auto& env = os::Env();
  if (!bAdd) {
    DeleteIfPresent(path);
    return 0;
  }
  if (env.Access(path, 0) == 0) return 0;  // already there
  if (uint32_t error = WritePayload(wow64 ? kDevcon64Payload : kDevcon32Payload, szFolder, {}, name)) {
    LOG_ERR(L"Load Filter Driver inf, WriteFile Failed, Erroe=%d", error);
    return -10;
  }
  return 0;
}

// ---------------------------------------------------------------- installing and removing

int CMy508FWUpgradeToolDlg::Launch_INF(const std::wstring& szTempPath) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::Launch_INF";
  std::wstring folder = DriverFolder(szTempPath);
  const Command command = InstallCommand(os::Env().SystemDirectory());
  os::ProcessLaunch launch;
  launch.application = command.application;
  launch.commandLine = command.commandLine;
  // Not hidden: the installer has no window of its own, but its prompts
  // (publisher trust, a restart question) must be seen. The dialog's thread
  // waits here: its window keeps answering meanwhile, and a prompt nobody
  // answers ends in a failed installation instead of a wait for ever.
  launch.inheritHandles = true;
  launch.pumpMessages = true;
  os::ProcessResult result = RunInDriverFolder(launch, folder, kInstallerLimitMs);
  if (result.startError != 0) {
    LOG_ERR(L"CreateProcess failed, szCmdLine=%s, szFilterDriver=%s, dwError=%d", launch.commandLine, folder,
            result.startError);
    return -1;
  }
  if (!bProcessSucceeded(L"CMy508FWUpgradeToolDlg::Launch_INF", launch, result)) return -1;
  return 0;
}

int CMy508FWUpgradeToolDlg::InstallFilterDriver(const std::wstring& szTempPath) {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::InstallFilterDriver";
  LOG_MSG(L"InstallFilterDriver [%s],", szTempPath);
  if (int result = nLoadFilterDriverLib(szTempPath)) {
    LOG_ERR(L"LoadFilterDriverLib failed[%d],", result);
    return result;
  }
  if (Launch_INF(szTempPath) != 0) {
    LOG_ERR(L"Launch_INF failed[%d],", -1);
    return -1;
  }
  return 0;
}

int CMy508FWUpgradeToolDlg::Launch_DelINF(const std::wstring& szTempPath) {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::Launch_DelINF";
  std::wstring folder = DriverFolder(szTempPath);
  // The script may be gone (or never written): the whole package comes back first.
  if (!pUtility->bCheckFilePathExists(folder + kUninstallScript, false)) {
    nLoadFilterDriverLib(szTempPath);
    nLoadDelInstall_INF(szTempPath);
  }
  const Command command = UninstallCommand(os::Env().SystemDirectory(), folder);
  os::ProcessLaunch launch;
  launch.application = command.application;
  launch.commandLine = command.commandLine;
  LOG_MSG(L" szCmdLine[%s], szFilterDriver[%s]", launch.commandLine, folder);
  os::ProcessResult result = RunInDriverFolder(launch, folder);
  if (result.startError != 0) {
    LOG_ERR(L"  CreateProcess Failed,szCmdLine=%s, szFilterDriver=%s, Erroe=%d", launch.commandLine, folder,
            result.startError);
    return -1;
  }
  // The script waits for its elevated copy: a failure (a refused prompt,
  // an uninstall that failed) keeps the package for the next attempt.
  if (!bProcessSucceeded(kLogScope, launch, result)) return -1;
  return 0;
}

int CMy508FWUpgradeToolDlg::Remove_FilterDriverAndFiles(std::wstring& szTempPath) {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::Remove_FilterDriverAndFiles";
  LOG_MSG(L" Remove_FilterDriverAndFiles ..... ");
  if (int result = Launch_DelINF(szTempPath)) {
    LOG_ERR(L"Launch_DelINF failed[%d],", result);
    return result;  // every file stays for the next attempt
  }
  std::wstring path = szTempPath + kPackageFolder;
  if (pUtility->IsWow64()) DeleteIfPresent(path + kDevcon64);
  path += kDriverFolder;
  if (pUtility->bCheckFilePathExists(path, false)) {
    for (const wchar_t* file : {kInfFile, kUninstallScript, kCatFile, kRunDll, kSupportLibrary, kDebugRuntime})
      DeleteIfPresent(path + file);
    DeleteIfPresent(path + kI386Folder + kSysFile);
    DeleteIfPresent(path + kAmd64Folder + kSysFile);
    os::Env().RemoveDirectory(path + kAmd64Folder);
    os::Env().RemoveDirectory(path + kI386Folder);
  }
  szTempPath = path;
  return 0;
}

void CMy508FWUpgradeToolDlg::vCleanUpDriverPackage() {
  const wchar_t* const kLogScope = L"CMy508FWUpgradeToolDlg::vCleanUpDriverPackage";
  if (nADD_Delete_DevconFile(pUtility->m_szModuleDir, false) != 0) {
    LOG_ERR(L"nADD_Delete_DevconFile Failed(%s]", pUtility->m_szModuleDir);
  }
  if (m_bKeepFilterDriver) return;
  auto& env = os::Env();
  const std::wstring temp = env.TempPath();
  std::wstring path = temp;
  if (int result = Remove_FilterDriverAndFiles(path)) {
    LOG_ERR(L" Remove_FilterDriverAndFiles Failed... [%d] ", result);
  }
  const std::wstring driverFolder = DriverFolder(temp);
  LOG_MSG(L"szTempPath [%s]", driverFolder);
  // Each succeeds only when the folder is empty.
  env.RemoveDirectory(driverFolder);
  env.RemoveDirectory(temp + kPackageFolder);
}
