// A device's state changed through its class installer: enabled, disabled or
// stopped and started again (DICS_ENABLE, DICS_DISABLE, DICS_PROPCHANGE), in
// every hardware profile. Header-only and free of the backend's other
// headers, so that our device console program, built on its own, restarts
// devices with the same request.
#pragma once

#include <windows.h>

#include <setupapi.h>

namespace os::win32 {

// Which call of the request failed; GetLastError tells why.
enum class StateChangeFailure { kNone, kSetParams, kInstaller };

inline StateChangeFailure RequestStateChange(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD newState) {
  SP_PROPCHANGE_PARAMS params{};
  params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  params.StateChange = newState;
  params.Scope = DICS_FLAG_GLOBAL;
  params.HwProfile = 0;
  if (!::SetupDiSetClassInstallParamsW(set, &device, &params.ClassInstallHeader, sizeof(params)))
    return StateChangeFailure::kSetParams;
  if (!::SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device)) return StateChangeFailure::kInstaller;
  return StateChangeFailure::kNone;
}

// After a state change the class installer succeeded for: true when Windows
// could not stop the device now and only flagged it for a restart or reboot.
inline bool StateChangeNeedsReboot(HDEVINFO set, SP_DEVINFO_DATA& device) {
  SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof(params);
  return ::SetupDiGetDeviceInstallParamsW(set, &device, &params) && (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT));
}

}  // namespace os::win32
