// The main update thread: `MainThreadFun` searches the hubs, runs the
// workers and reports; the start button starts it once per run.
#pragma once

#include <cstdint>

#include "app/main_thread_info.h"

// The thread body; answers 1. It ends with status 8 (finished) in the record
// and never ends the process itself.
uint32_t MainThreadFun(MainThreadInfo* pParam);
