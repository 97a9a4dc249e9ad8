// Our device console program: restarts the devices that carry a given
// hardware id, the way the update tool asks for it on 64-bit Windows:
//
//   devcon Restart <hardware id>
//
// Every present device of every class whose hardware ids contain the given
// one (letter case ignored) is stopped and started again with a property
// change request. Exit codes: 0 restarted, 1 nothing matched, 2 bad usage,
// 3 a restart failed or needs the machine restarted.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "os/win32/device_state_change.h"
#include "os/win32/win_handles.h"

namespace {

constexpr int kRestarted = 0;
constexpr int kNoMatch = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

// A device information set, released on every path.
using os::win32::DevInfoSet;

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The device's hardware ids (a multi-string property); none when it has none.
std::vector<std::wstring> HardwareIds(HDEVINFO set, SP_DEVINFO_DATA& device) {
  DWORD type = 0;
  DWORD needed = 0;
  ::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, nullptr, 0, &needed);
  if (needed == 0) return {};
  // Whole wide characters plus two terminators, whatever the size reported.
  std::vector<wchar_t> buffer(needed / sizeof(wchar_t) + 2, L'\0');
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()),
                                           static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr) ||
      (type != REG_MULTI_SZ && type != REG_SZ)) {
    return {};
  }
  std::vector<std::wstring> ids;
  for (const wchar_t* id = buffer.data(); *id; id += std::wcslen(id) + 1) ids.emplace_back(id);
  return ids;
}

std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (!::SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr)) return L"?";
  return id;
}

enum class Outcome { kRestarted, kNeedsReboot, kFailed };

// Stops and starts the device again.
Outcome Restart(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD* error) {
  if (os::win32::RequestStateChange(set, device, DICS_PROPCHANGE) != os::win32::StateChangeFailure::kNone) {
    *error = ::GetLastError();
    return Outcome::kFailed;
  }
  return os::win32::StateChangeNeedsReboot(set, device) ? Outcome::kNeedsReboot : Outcome::kRestarted;
}

int Usage() {
  std::fwprintf(stderr, L"Usage: devcon Restart <hardware id>\n");
  return kUsage;
}

int RestartMatching(const std::wstring& hardwareId) {
  DevInfoSet set(::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
  if (!set.valid()) {
    std::fwprintf(stderr, L"Device list not available (error %lu)\n", ::GetLastError());
    return kFailed;
  }
  int matched = 0;
  int failed = 0;
  int needReboot = 0;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    bool match = false;
    for (const std::wstring& id : HardwareIds(set.get(), device)) match = match || SameText(id, hardwareId);
    if (!match) continue;
    ++matched;
    const std::wstring instance = InstanceId(set.get(), device);
    DWORD error = 0;
    switch (Restart(set.get(), device, &error)) {
      case Outcome::kRestarted:
        std::wprintf(L"%ls: Restarted\n", instance.c_str());
        break;
      case Outcome::kNeedsReboot:
        std::wprintf(L"%ls: Requires reboot\n", instance.c_str());
        ++needReboot;
        break;
      case Outcome::kFailed:
        std::wprintf(L"%ls: Restart failed (error %lu)\n", instance.c_str(), error);
        ++failed;
        break;
    }
  }
  if (matched == 0) {
    std::wprintf(L"No matching devices found.\n");
    return kNoMatch;
  }
  std::wprintf(L"%d device(s) restarted.\n", matched - failed - needReboot);
  return failed || needReboot ? kFailed : kRestarted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || !SameText(argv[1], L"Restart") || argv[2][0] == L'\0') return Usage();
  return RestartMatching(argv[2]);
}
