// The process exit codes: recorded by the dialog, the main update thread and
// the per-hub workers (through their sink), ended with by the dialog.
#pragma once

#include <cstdint>

namespace exitcode {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kConfigurationFailed = -1;  // the INI file could not be loaded
inline constexpr int32_t kRunFailed = -1;  // the run did not pass and no step recorded a code of its own
inline constexpr int32_t kNoHub = -4;
inline constexpr int32_t kExtraFilesFailed = -5;
inline constexpr int32_t kResetFailed = -7;
inline constexpr int32_t kTimeOut = -9;
inline constexpr int32_t kBadCommandLine = -10;
inline constexpr int32_t kInvalidFirmware = -14;
inline constexpr int32_t kNoFilterDriver = -20;
}  // namespace exitcode
