// The main update thread: `MainThreadFun` searches the hubs, runs the
// workers and reports; the start button starts it once per run.
#pragma once

#include <cstdint>

#include "app/main_thread_info.h"

// The thread body; answers 1. It ends with status 8 (finished) in the record
// and never ends the process itself.
uint32_t MainThreadFun(MainThreadInfo* pParam);
// The end steps of a run that cannot start (a start-up failure, an image the
// start button cannot use), on the calling thread: the clean-up every run
// ends with, "Failed!!" with the exit code already recorded, status 8.
void EndRunThatCannotStart(MainThreadInfo* pParam);
