// The worker start record `ChildThreadInfo`: one per per-hub worker, in a
// table of 8 that the main update thread fills before it starts the workers.
// A worker writes only its own state and reads the states of all others; the
// main update thread polls them. The states are atomic bytes for that reason.
//
// A worker the main update thread gives up on after the run's time-out is
// asked to stop: it looks at the stop request at every pause and before
// every request it sends, and then ends through its normal paths, so it
// never ends while it holds a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "os/os.h"

class CMy508FWUpgradeToolDlg;

// Worker states.
namespace childstate {
inline constexpr uint8_t kIdle = 0;
inline constexpr uint8_t kStarted = 1;
inline constexpr uint8_t kResetReady = 4;  // both images written, waiting for the reset turn
inline constexpr uint8_t kResetSent = 5;   // processor reset sent, waiting for the hub to come back
inline constexpr uint8_t kFinished = 8;
}  // namespace childstate

inline constexpr size_t kMaxChildThreads = 8;

// A stop request: set by the main update thread, seen by the worker at its
// next pause or request. A pause ends at once when the request is made.
class WorkerStop {
 public:
  // Prepares a fresh request for a new worker (no request pending).
  void Arm();
  void Request();
  bool Requested() const { return m_ucRequested.load() != 0; }
  // Waits ms milliseconds of the machine's clock; answers false when the
  // stop was requested before or during the pause.
  bool Pause(uint32_t ms);

 private:
  std::atomic<uint8_t> m_ucRequested{0};
  std::unique_ptr<os::Event> m_StopEvent;  // manual reset, signalled by Request
};

struct ChildThreadInfo {
  CMy508FWUpgradeToolDlg* hWnd = nullptr;  // owner reference; not used by the worker
  uint8_t ucTargetNumber = 0;              // the hub's index in the hub list
  uint8_t ucTargetCount = 0;               // number of workers of this run
  float fElapsedTime = 0.0F;               // not used by the worker
  uint8_t ucReserved = 0;                  // copied from the main-thread record; not used
  std::atomic<uint8_t> ucThreadState{childstate::kIdle};
  WorkerStop stop;
};

using ChildThreadTable = std::array<ChildThreadInfo, kMaxChildThreads>;
