// The stop request of a per-hub worker.
#include "engine/child_thread_info.h"

void WorkerStop::Arm() {
  m_ucRequested = 0;
  if (!m_StopEvent) m_StopEvent = os::Env().NewEvent(true);
  m_StopEvent->Reset();
}

void WorkerStop::Request() {
  m_ucRequested = 1;
  if (m_StopEvent) m_StopEvent->Set();
}

bool WorkerStop::Pause(uint32_t ms) {
  if (Requested()) return false;
  // Waiting on the event rather than sleeping lets a stop end the pause at
  // once; the virtual clock sees the wait like a sleep.
  if (!m_StopEvent) {
    os::Env().Sleep(ms);
    return !Requested();
  }
  return !m_StopEvent->Wait(ms) && !Requested();
}
