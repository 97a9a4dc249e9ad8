#include "engine/last_error.h"

namespace engine {
namespace {
thread_local uint32_t t_lastError = 0;  // per thread, like the system's own
}
uint32_t GetLastIoError() { return t_lastError; }
void SetLastIoError(uint32_t error) { t_lastError = error; }
}  // namespace engine
