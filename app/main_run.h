// One run of the main update thread, split by concern over
// main_thread.cpp (search, dispatch and the whole run), main_thread_prepare.cpp
// (the firmware data), main_thread_workers.cpp (the per-hub workers and their
// time-out) and main_thread_end.cpp (results, clean-up, final texts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_thread_info.h"
#include "discovery/talx_hub_dev.h"

class CMy508FWUpgradeToolDlg;
class CHubUtility;

namespace mainrun {

// The 520th pass of the wait loop gives the workers up (519 pauses of 500 ms).
inline constexpr uint32_t kTimeOutPass = 520;
inline constexpr uint32_t kPassMs = 500;

class CMainRun {
 public:
  CMainRun(MainThreadInfo& info, CMy508FWUpgradeToolDlg& dlg, CHubUtility& utility);
  void Run();
  // Only the end steps, for a run that cannot start.
  void EndWithoutRun();

 private:
  // ---- main_thread.cpp
  void Body();
  bool Search();    // the hub search and the hub list; false: no hub
  bool ExpectedHubCount();  // "/N"; false: another number of hubs was found
  bool Dispatch();  // the reports and the version questions; false: the run ends here
  bool ConfiguredVersionMatches();
  void ReportTask(int32_t result);
  void AllBars(bool pass);

  // ---- main_thread_prepare.cpp
  bool PrepareFirmware();  // the firmware data, made once for every worker
  bool PrepareDump(const std::wstring& path);
  bool CreateDownloadFile(const std::wstring& path);
  void FirmwareFailed(const std::wstring& text);

  // ---- main_thread_workers.cpp
  void RunWorkers();  // one worker per hub, the reset levels, the time-out
  void StartWorkers();
  void WaitForWorkers();
  void ReleaseOneLevel();
  void TimeOut();

  // ---- main_thread_end.cpp
  void CollectResults();  // the hubs' results
  void End();             // the clean-up every run goes through
  void RestorePowerManagement();
  void ShowFinalText();
  void ReportFailureReason();
  bool UpdatePassed() const;

  MainThreadInfo& m_Info;
  CMy508FWUpgradeToolDlg& m_Dlg;
  CHubUtility& m_Utility;
  uint8_t m_ucHubCount = 0;
  uint8_t m_ucWorkerCount = 0;
  uint8_t m_ucLatestCount = 0;
  bool m_bAllPass = true;
  bool m_bTimedOut = false;
  bool m_bAlreadyLatest = false;
  bool m_bReboot = false;
  bool m_bNotStarted = false;  // only the end steps run: the start failed
};

}  // namespace mainrun
