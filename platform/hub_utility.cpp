// CHubUtility: construction, destruction and the system services. The hub
// operations other subsystems add to the class live in their own files.
#include "platform/hub_utility.h"

#include <cerrno>

#include "base/debug_log.h"
#include "base/wide_text.h"

std::unique_ptr<CHubUtility> pUtility;

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// RegQueryValueExW is given a zero-filled buffer of this many bytes.
constexpr size_t kRegistryBufferBytes = 8192;

// Text as Windows stores it: 16-bit little-endian units, `terminators` NULs after it.
os::Bytes ToUtf16Le(const std::wstring& text, int terminators) {
  // Each character becomes two bytes, low byte first; with terminators 2, L"AB" gives 41 00 42 00
  // 00 00 00 00, the double NUL that ends a REG_MULTI_SZ list.
  os::Bytes bytes;
  bytes.reserve((text.size() + terminators) * 2);
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
  }
  bytes.insert(bytes.end(), static_cast<size_t>(terminators) * 2, 0);
  return bytes;
}

// The system error code _waccess leaves behind for its errno.
uint32_t AccessErrorCode(int err) {
  // Maps the two errno values that _waccess sets to Windows codes so the log reads like the other
  // system errors; any other errno is logged unchanged.
  if (err == ENOENT) return os::err::kFileNotFound;
  if (err == EACCES) return os::err::kAccessDenied;
  return static_cast<uint32_t>(err);
}

// _wtoi: optional blanks and sign, then decimal digits; 0 when none.
int64_t LeadingDecimal(const std::wstring& text) {
  // Parsing stops at the first non-digit. A registry text whose NULs were turned into blanks, such
  // as "19045 ", therefore reads as 19045.
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturates like the runtime's reader
  }
  return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- life

CHubUtility::CHubUtility() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::CHubUtility";
  // Members are cleared before the module path is read, so the fields assigned below are not
  // overwritten.
  vResetMembers();
  m_szModuleFileName = os::Env().ModuleFileName();
  size_t cut = m_szModuleFileName.find_last_of(L"\\/");
  // The folder is kept without its trailing separator. A path with no separator leaves it empty,
  // and the SetCurrentDirectory call below then reports its failure in the log.
  m_szModuleDir = cut == std::wstring::npos ? std::wstring() : m_szModuleFileName.substr(0, cut);
  // Later relative paths resolve against the program folder, whatever folder the program was
  // started from.
  if (uint32_t error = os::Env().SetCurrentDirectory(m_szModuleDir)) {
    LOG_ERR(L"SetCurrentDirectory(%s) failed, dwErrorCode %d", m_szModuleDir, error);
  }
  m_ucOSVersion = GetOSVersion();
  // -1 marks every slot of the old position table as empty.
  m_ulOldPositionIndex.fill(-1);
  // Only the first 31 bytes are copied; the remaining 76 bytes of the default configuration keep
  // the zeros from value-initialisation.
  std::copy(kBuiltInRegisterTable.begin(), kBuiltInRegisterTable.end(), m_ucDefaultConfig.begin());
  // The time source counts milliseconds, so one tick per millisecond is recorded as the frequency.
  m_llPerformanceFrequency = 1000;

  if (IsWow64()) {
    if (uint32_t error = os::Env().DisableFsRedirection()) {
      LOG_ERR(L"  f_Wow64DisableWow64FsRedirection failed, Erroe=%d", error);
    } else {
      // The flag is set only on success, so the destructor reverts only a switch this object
      // actually made.
      m_bFsRedirectionOff = true;
    }
  }
}

CHubUtility::~CHubUtility() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::~CHubUtility";
  // Only a switch this object made is undone; a failed switch left nothing to revert.
  if (m_bFsRedirectionOff) {
    if (uint32_t error = os::Env().RevertFsRedirection()) {
      LOG_ERR(L" f_Wow64DisableWow64FsRedirection Failed!!dwErrorCode:%d\r\n ", error);
    }
  }
  vResetMembers();
}

void CHubUtility::vResetMembers() {
  m_szModuleFileName.clear();
  m_szModuleDir.clear();
  m_strFWBinFilePath.clear();
  m_ulAcceptedHubHalves = 0;
  m_ulUnrecordedHubHalves = 0;
  m_ulUnidentifiedHubHalves = 0;
  m_bAllHubCheck4ReEnum = 0;
  // The atomic is written through store because worker threads poll it.
  m_MaxHubDepth.store(0);
}

// ---------------------------------------------------------------- registry

bool CHubUtility::bRegistryReadWrite(const std::wstring& subKey, const std::wstring& valueName, std::wstring& data,
                                     bool write, uint32_t kind) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bRegistryReadWrite";
  auto& env = os::Env();
  if (write) {
    if (uint32_t error = env.RegOpenKey(subKey, true)) {
      LOG_ERR(L"RegCreateKeyEx fail, szSubKeyHub3=%s, dwErrorCode=%d", subKey, error);
      return false;
    }
    os::RegValue value;
    if (kind == kRegDword) {
      // Only the first unit is stored, zero-extended. For data L"\x1234" the bytes are 34 12 00
      // 00, and an empty text stores 0.
      uint32_t number = data.empty() ? 0 : static_cast<uint32_t>(data[0]) & 0xFFFF;
      value.type = os::RegType::kDword;
      value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0, 0};
    } else if (kind == kRegMultiSz) {
      value.type = os::RegType::kMultiSz;
      value.data = ToUtf16Le(data, 2);
    } else if (kind == kRegSz) {
      value.type = os::RegType::kSz;
      value.data = ToUtf16Le(data, 1);
    } else {
      // Answering true without storing anything would report a failed write as done.
      LOG_ERR(L"unsupported value kind %d, szKeyName[%ws]", kind, valueName);
      return false;
    }
    if (uint32_t error = env.RegSetValue(subKey, valueName, value)) {
      LOG_ERR(L"RegSetValueEx fail, lResult%d, szKeyName[%ws], dwErrorCode%d", error, valueName, error);
      return false;
    }
    // The key is flushed so the new value reaches disk before true is returned.
    env.RegFlushKey(subKey);
    return true;
  }

  if (uint32_t error = env.RegOpenKey(subKey, false)) {
    LOG_ERR(L"RegOpenKeyExW fail, szSubKeyHub3=%ws, dwErrorCode=%d", subKey, error);
    return false;
  }
  os::RegValue value;
  if (env.RegQueryValue(subKey, valueName, &value) != 0) return false;
  if (value.data.size() > kRegistryBufferBytes) return false;  // ERROR_MORE_DATA for the fixed buffer
  if (kind == kRegDword) {
    // A stored value shorter than four bytes leaves its missing bytes zero. Bytes 78 56 34 12 come
    // back as the two units 0x5678 and 0x1234.
    uint8_t raw[4] = {};
    for (size_t i = 0; i < 4 && i < value.data.size(); ++i) raw[i] = value.data[i];
    data.assign({static_cast<wchar_t>(raw[0] | raw[1] << 8), static_cast<wchar_t>(raw[2] | raw[3] << 8)});
    return true;
  }
  data.clear();
  // A trailing odd byte is dropped. Each embedded NUL, including the terminators, becomes a blank,
  // so callers see the whole stored text.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    wchar_t unit = static_cast<wchar_t>(value.data[i] | value.data[i + 1] << 8);
    data.push_back(unit == 0 ? L' ' : unit);
  }
  return true;
}

// ---------------------------------------------------------------- system

uint8_t CHubUtility::GetOSVersion() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetOSVersion";
  std::wstring majorText;
  uint32_t curMajor = 0;
  if (bRegistryReadWrite(kCurrentVersionKey, L"CurrentMajorVersionNumber", majorText, false, kRegDword))
    curMajor = static_cast<uint32_t>(majorText[0]) & 0xFFFF;
  std::wstring buildText;
  int64_t curBuild = 0;
  if (bRegistryReadWrite(kCurrentVersionKey, L"CurrentBuildNumber", buildText, false, kRegSz))
    curBuild = LeadingDecimal(buildText);

  os::WindowsVersion version = os::Env().GetVersionEx();
  LOG_MSG(L" !! dwCurMajorVer=[%d], dwCurBuildNumber=[%d]", curMajor, static_cast<int>(curBuild));

  // Platform id 2 is the NT family; every other platform is unknown.
  if (version.platformId != 2) return oscode::kUnknown;
  // Minor 1 is XP; minors 0 and 2 both map to the 2000 code.
  if (version.major == 5) return version.minor == 1 ? oscode::kWinXP : oscode::kWin2000;
  if (version.major != 6) return oscode::kUnknown;
  // Windows 10 reports 6.2 to the program; its registry values tell the truth.
  if (curMajor == 10 || curBuild >= 10000) return oscode::kWin10;
  switch (version.minor) {
    case 0: return oscode::kVista;
    case 1: return oscode::kWin7;
    case 2: return oscode::kWin8;
    case 3: return oscode::kWin81;
    default: return oscode::kUnknown;
  }
}

bool CHubUtility::IsWow64() {
  auto& env = os::Env();
  // The availability check comes first so that IsWow64Process is called only on systems that
  // provide it.
  return env.HasIsWow64Process() && env.IsWow64Process();
}

bool CHubUtility::bRestartSystem() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bRestartSystem";
  if (uint32_t error = os::Env().RestartMachine()) {
    LOG_ERR(L"ExitWindowsEx failed, dwErrorCode %d", error);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- processes

namespace {
// PSAPI's base-name buffer holds 260 characters with the terminator.
std::wstring BaseNameAsRead(const std::wstring& name) { return name.substr(0, 259); }
// Only the first 1024 entries of the process list are examined.
constexpr size_t kMaxProcessIds = 1024;
}  // namespace

// The result counts the processes that could be opened and whose base name matches exactly. A
// failed enumeration also returns 0, so 0 does not prove that no such process runs.
int CHubUtility::DetectProcess(const std::wstring& baseName) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::DetectProcess";
  uint32_t error = 0;
  auto processes = os::Env().EnumProcesses(&error);
  if (!processes) {
    LOG_ERR(
        L"DetectProcess: EnumProcesses = FAIL , processID : %x , cbNeeded : %x , pName : %s , "
        L"dwErrorCode %d",
        0, 0, baseName, error);
    return 0;
  }
  int count = 0;
  for (size_t i = 0; i < processes->size() && i < kMaxProcessIds; ++i) {
    const auto& process = (*processes)[i];
    // The name is cut to 259 characters as PSAPI would return it, so a baseName longer than 259
    // characters never matches.
    if (process.canOpen && BaseNameAsRead(process.baseName) == baseName) ++count;
  }
  return count;
}

// The result is the id of the first openable match; 0 means none was found or the enumeration
// failed.
uint32_t CHubUtility::GetProcessID(const std::wstring& baseName) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetProcessID";
  uint32_t error = 0;
  auto processes = os::Env().EnumProcesses(&error);
  if (!processes) {
    LOG_ERR(
        L"GetProcessID: EnumProcesses = FAIL , processID : %x , cbNeeded : %x , pName : %s , "
        L"dwErrorCode %d",
        0, 0, baseName, error);
    return 0;
  }
  for (size_t i = 0; i < processes->size() && i < kMaxProcessIds; ++i) {
    const auto& process = (*processes)[i];
    if (process.canOpen && BaseNameAsRead(process.baseName) == baseName) return process.pid;
  }
  return 0;
}

bool CHubUtility::KillProcess(uint32_t processId, uint32_t exitCode) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::KillProcess";
  if (uint32_t error = os::Env().TerminateProcess(processId, exitCode)) {
    LOG_ERR(L"KillProcess: hProcess = NULL , pId:%x , exitCode:%x , dwErrorCode:%d", processId, exitCode, error);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- files

bool CHubUtility::bCheckFilePathExists(const std::wstring& path, bool showMessage) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bCheckFilePathExists";
  auto& env = os::Env();
  // Mode 0 of _waccess tests only that the path exists; a nonzero answer is the errno.
  if (int err = env.Access(path, 0)) {
    LOG_WRN(L"bCheckFilePathExists: Not Exist , strFilePath : %s , err : %d , dwErrorCode %d", path, err,
            AccessErrorCode(err));
    if (showMessage) vShowUserText(path + L" File/Path Not Exist");
    return false;
  }
  // Mode 6 tests for read and write permission, so a read-only file fails here even though it
  // exists.
  if (int err = env.Access(path, 6)) {
    LOG_WRN(L"bCheckFilePathExists: Not Read/Write , strFilePath : %s , err : %d , dwErrorCode %d", path, err,
            AccessErrorCode(err));
    if (showMessage) vShowUserText(path + L" File/Path Not Read/Write");
    return false;
  }
  return true;
}

// True when the pattern matches at least one entry.
bool CHubUtility::bFindFileExists(const std::wstring& pattern) { return !os::Env().FindFiles(pattern).empty(); }

std::wstring CHubUtility::vGetFileVersionInfo(const std::wstring& path) {
  auto version = os::Env().FileVersion(path);
  if (!version) return {};
  const auto& v = *version;
  return wtext::WFormat(L"%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

std::wstring CHubUtility::WideStrToMultiStr(const std::wstring& text) {
  auto& env = os::Env();
  // The text is converted to ANSI and back, so the result shows how it survives the ANSI code
  // page.
  return env.FromAnsi(env.ToAnsi(text));
}

void CHubUtility::vShowUserText(const std::wstring& text) {
  if (m_UserTextSink) {
    m_UserTextSink(text);
  } else {
    // Without a sink the text goes to a message box with an empty caption.
    os::Env().MessageBox(text, L"", 0);
  }
}

// ---------------------------------------------------------------- numbers

uint32_t CHubUtility::nHexTextToValue(const std::wstring& text) {
  uint32_t value = 0;
  for (wchar_t c : text) {
    value <<= 4;
    // The character's code in hexadecimal, read back as a decimal number.
    int64_t reading = LeadingDecimal(wtext::WFormat(L"%02X", static_cast<unsigned>(c)));
    // Digits '0'..'9' (codes 30..39 in hexadecimal) add their value. A blank reads as 20 and adds
    // 0. 'A' reads as 41, and 41 − 31 gives 10. 'a' reads as 61 and gives 30. For "1F" the result
    // is 1·16 + 15 = 31.
    if (reading <= 40) {
      value += (c >= L'0' && c <= L'9') ? static_cast<uint32_t>(c - L'0') : 0;
    } else {
      value += static_cast<uint32_t>(reading - 31);
    }
  }
  return value;
}

void CHubUtility::vBuildCrc32Table() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // This builds the reflected CRC-32 table with polynomial 0xEDB88320. Entry 1 comes out as
    // 0x77073096.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    m_Crc32Table[n] = c;
  }
}

// ---------------------------------------------------------------- locks

void CHubUtility::vInitializeCriticalSection() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::vInitializeCriticalSection";
  struct Slot {
    std::unique_ptr<os::Lock>* lock;
    const wchar_t* name;
  };
  const Slot slots[] = {
      {&m_ThreadCriticalSection, L"m_ThreadCriticalSection"},
      {&m_UpdateFirmwareCriticalSection, L"m_UpdateFirmwareCriticalSection"},
      {&m_EnumCriticalSection, L"m_EnumCriticalSection"},
      {&m_UpdateConfigurationCriticalSection, L"m_UpdateConfigurationCriticalSection"},
      {&m_CPURSTCriticalSection, L"m_CPURSTCriticalSection"},
      {&m_VerifyFWCriticalSection, L"m_VerifyFWCriticalSection"},
  };
  // A failed creation is logged and leaves that lock null. The loop still goes on to create the
  // remaining locks.
  for (const auto& slot : slots) {
    *slot.lock = os::Env().NewLock();
    if (!*slot.lock) {
      LOG_ERR(L"Utility: InitializeCriticalSectionAndSpinCount %s Fail, ErrorCode %d", slot.name,
              os::err::kNotEnoughMemory);
    }
  }
}

void CHubUtility::vDeleteCriticalSection() {
  // Each lock is destroyed here, so no thread may still hold or wait on any of them.
  m_ThreadCriticalSection.reset();
  m_UpdateFirmwareCriticalSection.reset();
  m_EnumCriticalSection.reset();
  m_UpdateConfigurationCriticalSection.reset();
  m_CPURSTCriticalSection.reset();
  m_VerifyFWCriticalSection.reset();
}
