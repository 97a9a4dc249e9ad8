// The per-hub worker's reload path: once every worker of the run has written
// its hub, hubs reset their processors deepest level first (the main update
// thread lowers the allowed depth), and each worker finds its hub again and
// verifies that it runs the image's version.
#include "app/exit_codes.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "engine/hub_worker.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace hubworker {

namespace {
constexpr const wchar_t* kLogScope = L"ChildThreadFun";
constexpr uint64_t kResetTurnMs = 40000;
constexpr uint64_t kOldFirmwareResetTurnMs = 140000;
constexpr uint64_t kComeBackMs = 40000;
constexpr int kVerifyAttempts = 3;  // a fourth wrong version fails the hub
constexpr uint16_t kVidOffset = 0x84;
}  // namespace

Flow CHubWorker::Reload() {
  if (!m_Options.bReload) return Flow::kEnd;
  m_bReloadRan = true;
  if (Flow flow = WaitForResetTurn(); flow != Flow::kGoOn) return flow;
  LOG_MSG(L"ucTargetNumber[%d], this Hub is unlock to do CPU rest, m_MaxHubDepth=%d, m_ucHubDepth=%d", m_ucTarget,
          m_Utility.m_MaxHubDepth.load(), m_Entry.m_ucHubDepth);
  Progress(60);
  Console(wtext::AFormat("Target Hub[%02d] >FW Reloading.....\n", m_ucTarget));
  if (!MaySend()) return Flow::kStopped;
  ResetProcessor();
  return WaitForHub();
}

Flow CHubWorker::WaitForResetTurn() {
  m_Info.ucThreadState = childstate::kResetReady;
  const uint64_t start = Now();
  const uint64_t limit = m_bOldFirmware ? kOldFirmwareResetTurnMs : kResetTurnMs;
  for (;;) {
    if (Now() - start > limit) {
      std::wstring message = wtext::WFormat(L"Hub[%d] No responesed, Time out!!!", m_ucTarget);
      ResultMessage(message);
      LOG_ERR(L"%s", message);
      m_Sink.ExitCode(exitcode::kTimeOut);
      m_bResult = false;
      return Flow::kEnd;
    }
    if (!Pause(500)) return Flow::kStopped;
    // A hub resets only when every hub of the run is written, and only when
    // its level is the one the main update thread releases now.
    bool allWritten = CountStates(m_Info.ucTargetCount, childstate::kResetReady, childstate::kResetSent,
                                  childstate::kFinished) >= m_Info.ucTargetCount;
    if (allWritten && m_Utility.m_MaxHubDepth.load() == m_Entry.m_ucHubDepth) return Flow::kGoOn;
    if (!Pause(300)) return Flow::kStopped;
  }
}

void CHubWorker::ResetProcessor() {
  // Hubs still running an old firmware only restart through their registers.
  int ret = m_Utility.vCPURST(m_ucTarget, m_Info.ucTargetCount, m_bOldFirmware);
  if (ret == talx::kOk) return;
  uint32_t error = engine::GetLastIoError();
  LOG_MSG(L" ucTargetNumber[%d], vCPURST Failed, Error = %d", m_ucTarget, ret);
  ResultMessage(wtext::WFormat(L" ucTargetNumber[%d], vCPURST Failed, Error = %d ", m_ucTarget, error));
  m_Sink.ExitCode(exitcode::kResetFailed);
}

Flow CHubWorker::WaitForHub() {
  m_Info.ucThreadState = childstate::kResetSent;
  const uint64_t start = Now();
  Progress(70);
  LOG_MSG(L"ucTargetNumber[%d], /Re-Enumration All Hub", m_ucTarget);
  int attempt = 0;
  for (;;) {
    if (Now() - start > kComeBackMs) {
      m_bResult = false;
      uint32_t error = engine::GetLastIoError();
      LOG_ERR(L"ucTargetNumber[%d], reload Hub Time Out!!! , dwErrorCode : %d", m_ucTarget, error);
      ResultMessage(
          wtext::WFormat(L"ucTargetNumber[%d], reload Hub Time Out!!! , dwErrorCode : %d", m_ucTarget, error));
      m_Sink.ExitCode(exitcode::kResetFailed);
      return Flow::kEnd;
    }
    if (!Pause(500)) return Flow::kStopped;
    // The tree is walked again only when every hub of the run has reset (or
    // finished), so no walk meets a hub that is still leaving the bus.
    uint8_t reset = CountStates(kMaxChildThreads, childstate::kResetSent, childstate::kFinished, childstate::kFinished);
    if (reset != m_Info.ucTargetCount) {
      if (!Pause(500)) return Flow::kStopped;
      Progress(80 + attempt);
      if (!Pause(m_Entry.m_ucHubDepth * 250U)) return Flow::kStopped;
      continue;
    }
    ++attempt;
    bool found = false;
    {
      // The hub records, the scan state and the discovery filters belong to
      // one re-find at a time (the lock is re-entrant for the re-find itself).
      os::Lock* lock = m_Utility.m_EnumCriticalSection.get();
      if (lock) lock->Enter();
      m_Utility.m_TalxHubDev.vInitialPrivateData();
      PrepareRefind();
      if (MaySend()) found = m_Utility.ReEnumrationTargetHub(m_Hubs, m_Hubs.m_ucCount, m_ucTarget, false);
      if (lock) lock->Leave();
    }
    if (!MaySend()) return Flow::kStopped;
    if (!found) {
      LOG_ERR(L"ReEnumrationTargetHub Failed, ucTargetNumber[%d],", m_ucTarget);
      continue;
    }
    if (fwimage::SameVersion(m_Entry.m_strFWVersion, m_Options.strCurFileFWVer)) {
      m_bResult = true;
      m_Entry.m_bReloadFWResult = 1;
      m_strVerifiedVersion = m_Entry.m_strFWVersion;
      return Flow::kEnd;
    }
    if (attempt > kVerifyAttempts) {
      m_bResult = false;
      LOG_ERR(
          L"try iRetry = %d, ucTargetNumber[%d], Reload Version Check Failed[%s] fail, "
          L"pFWUpdateDlg->m_strCurFileFWVer[%s], dwErrorCode : %d",
          attempt, m_ucTarget, m_Entry.m_strFWVersion, m_Options.strCurFileFWVer, engine::GetLastIoError());
      m_Sink.ExitCode(exitcode::kResetFailed);
      return Flow::kEnd;
    }
    LOG_WRN(L"ucTargetNumber[%d], iRetry = %d, Reload Version Check Failed[%s] fail , dwErrorCode : %d", m_ucTarget,
            attempt, m_Entry.m_strFWVersion, engine::GetLastIoError());
    if (!Pause(5000) || !Pause(1000)) return Flow::kStopped;
  }
}

void CHubWorker::PrepareRefind() {
  // A configuration file names the vendor ID the hubs announce after their
  // reset; otherwise they come back with the one they had.
  if (m_Options.ucFWType == 1) {
    m_Utility.m_strFW_Indetify = m_Options.strCurFileFWVer;
    const auto& table = m_Utility.m_ucConfigBuffer;
    m_Utility.m_strVID_Indetify = wtext::WFormat(L"%04x", table[kVidOffset] | table[kVidOffset + 1] << 8);
  } else {
    if (m_Utility.m_strVID_Indetify.empty()) m_Utility.m_strVID_Indetify = m_Entry.m_strVID;
    if (!m_Utility.m_strFW_Indetify.empty()) {
      LOG_MSG(L"pUtility.m_strFW_Indetify = %s, Clear it.", m_Utility.m_strFW_Indetify);
      m_Utility.m_strFW_Indetify.clear();
    }
  }
  LOG_MSG(L"pFWUpdateDlg->m_ucFWType = %d, Assign  pUtility.m_strVID_Indetifyr[%s],", m_Options.ucFWType,
          m_Utility.m_strVID_Indetify);
}

}  // namespace hubworker
