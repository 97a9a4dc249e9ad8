// The calling thread's last system error of a device operation, as Windows
// keeps it per thread (GetLastError): the "dwErrorCode" of the log lines.
#pragma once

#include <cstdint>

namespace engine {
uint32_t GetLastIoError();
void SetLastIoError(uint32_t error);
}  // namespace engine
