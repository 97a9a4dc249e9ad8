// The main-thread record `g_MainThreadInfo`: what the dialog, the main update
// thread and the workers share about the run. The status and the all-pass
// flag are written by one thread and polled by another without a lock, so
// they are atomic bytes.
#pragma once

#include <atomic>
#include <cstdint>

class CMy508FWUpgradeToolDlg;

// Run status values.
namespace runstatus {
inline constexpr uint8_t kIdle = 0;
inline constexpr uint8_t kStarted = 1;      // set by the start button
inline constexpr uint8_t kSearching = 6;    // searching the hubs
inline constexpr uint8_t kSearchDone = 7;
inline constexpr uint8_t kFinished = 8;
inline constexpr uint8_t kEndedEarly = 9;   // versions already right, or the configured list not matched
inline constexpr uint8_t kQuestion = 10;    // waiting for the answer to the "latest version" question
inline constexpr uint8_t kUpdateAgain = 11;
}  // namespace runstatus

struct MainThreadInfo {
  CMy508FWUpgradeToolDlg* hWnd = nullptr;  // the dialog; set before the thread starts
  std::atomic<uint8_t> ucHubCount{0};
  uint8_t ucReserved = 0;  // copied into every worker start record; never set
  std::atomic<uint8_t> ucStatus{runstatus::kIdle};
  std::atomic<uint8_t> bAllPass{0};

  void Reset() {
    hWnd = nullptr;
    ucHubCount = 0;
    ucReserved = 0;
    ucStatus = runstatus::kIdle;
    bAllPass = 0;
  }
};

extern MainThreadInfo g_MainThreadInfo;
