// The per-hub worker (the body of `ChildThreadFun`): one thread per target
// hub. It sets up the hub's ports and then checks, exports or updates the
// hub, as the run mode says; its outcome goes into the hub's list entry and
// to its sink (the run's result message and exit code, the hub's progress
// bar and, in console mode, the console).
#include "engine/hub_worker.h"

#include <exception>

#include "app/exit_codes.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace hubworker {

namespace {
constexpr const wchar_t* kLogScope = L"ChildThreadFun";

// Port registers set up before any other request, read then written back.
struct PortRegister {
  uint16_t address;
  uint8_t keep;  // bits kept
  uint8_t set;   // bits set
};
constexpr PortRegister kPortRegisters[] = {
    {0x3601, 0x3F, 0x80}, {0x3611, 0x3F, 0x80}, {0x3621, 0x3F, 0x80},  // bits 7..6 become 10
    {0x3000, 0xFB, 0x00}, {0x3100, 0xFB, 0x00}, {0x3200, 0xFB, 0x00},  // bit 2 cleared
};
}  // namespace

CHubWorker::CHubWorker(ChildThreadInfo& info, const WorkerContext& context)
    : m_Info(info),
      m_Options(context.options),
      m_Sink(context.sink),
      m_Hubs(context.hubs),
      m_Records(context.records),
      m_Utility(context.utility),
      m_ucTarget(info.ucTargetNumber),
      m_Entry(context.hubs.entry[info.ucTargetNumber % kMaxHubListEntries]) {}

uint32_t CHubWorker::Run() {
  Start();
  Flow flow = Flow::kGoOn;
  if (m_Options.bCheckFWVersion) flow = CheckVersion();
  if (flow == Flow::kGoOn) flow = AlreadyCurrent();
  if (flow == Flow::kGoOn) flow = m_Options.bExportFW ? Export() : Update();
  if (flow == Flow::kGoOn) flow = Reload();
  if (flow == Flow::kStopped) {
    Stopped();
  } else {
    End();
  }
  return 1;
}

void CHubWorker::Start() {
  m_Entry.m_ucIndex = m_ucTarget;
  m_Sink.Started(m_ucTarget);
  LOG_MSG(L" ChildThreadFun, pChildThreadInfo->ucTargetNumber[%d]", m_ucTarget);
  Console(wtext::AFormat("===Hub[%d], FW Versoin[%S]==============\n", m_ucTarget, m_Entry.m_strFWVersion));
  PortSetUp();
}

void CHubWorker::PortSetUp() {
  // The results are not used: a hub that does not take these still gets
  // its update.
  for (const PortRegister& reg : kPortRegisters) {
    uint8_t value = 0;
    if (!MaySend()) return;
    m_Utility.m_TalxHubDev.TLX508xAccessRegister(m_ucTarget, std::span(&value, 1), reg.address, false);
    value = static_cast<uint8_t>((value & reg.keep) | reg.set);
    if (!MaySend()) return;
    m_Utility.m_TalxHubDev.TLX508xAccessRegister(m_ucTarget, std::span(&value, 1), reg.address, true);
  }
}

Flow CHubWorker::CheckVersion() {
  LOG_MSG(L"ucTargetNumber[%d],  check FW version!!!", m_ucTarget);
  m_Entry.m_strFWVersion = wtext::Upper(m_Entry.m_strFWVersion);
  m_bResult = wtext::Upper(m_Entry.m_strFWVersion) == wtext::Upper(m_Options.strChkFWVer);
  if (!m_bResult) {
    ResultMessage(wtext::WFormat(L"the %dth Hub FW is not Match!!!", m_ucTarget));
    LOG_WRN(
        L"ucTargetNumber[%d],  check FW version fail pFWUpdateDlg->m_strChkFWVer[%s], "
        L"m_strFWVersion[%s]",
        m_ucTarget, m_Options.strChkFWVer, m_Entry.m_strFWVersion);
  }
  m_Entry.m_bChkFWResult = m_bResult ? 1 : 0;
  // An export follows a passed check; an update only when one was asked for.
  if (!m_bResult || (!m_Options.bUpdateFW && !m_Options.bExportFW)) return Flow::kEnd;
  return Flow::kGoOn;
}

Flow CHubWorker::AlreadyCurrent() {
  if (m_Options.bRewriteCurrent || m_Options.strCurFileFWVer.empty() ||
      !fwimage::SameVersion(m_Entry.m_strFWVersion, m_Options.strCurFileFWVer))
    return Flow::kGoOn;
  m_Entry.m_bUpdateFWResult = 1;
  m_bResult = true;
  Console(wtext::AFormat("===Hub[%d], the current FW version[%S] has been the latest version\n", m_ucTarget,
                         m_Entry.m_strFWVersion));
  return Flow::kEnd;
}

void CHubWorker::End() {
  // A passed hub shows the version it reported after its reset; without a
  // reset there is none to show.
  m_Sink.Finished(m_ucTarget, m_bResult, m_bReloadRan ? m_strVerifiedVersion : std::wstring());
  const char* verdict = m_bResult ? "PASS" : "FAIL";
  if (m_Options.bCheckFWVersion)
    Console(wtext::AFormat("The Hub[%d] FW Check %s \n", m_ucTarget, verdict));
  else
    Console(wtext::AFormat("The Hub[%d] FW Update %s \n", m_ucTarget, verdict));
  Progress(100);
  m_Info.ucThreadState = childstate::kFinished;
  LOG_MSG(L"ucTargetNumber[%d], Finish, bResult=%x", m_ucTarget, m_bResult ? 1 : 0);
}

void CHubWorker::Stopped() {
  // The main update thread gave this worker up and reported the time-out
  // itself; the hub's outcome stays as far as it got.
  m_Sink.Finished(m_ucTarget, false, std::wstring());
  m_Info.ucThreadState = childstate::kFinished;
  LOG_ERR(L"ucTargetNumber[%d], stopped after the time-out, bResult=%x", m_ucTarget, m_bResult ? 1 : 0);
}

// ---------------------------------------------------------------- helpers

void CHubWorker::Console(const std::string& line) {
  if (m_Options.bConsole) m_Sink.ConsoleLine(line);
}

uint8_t CHubWorker::CountStates(size_t records, uint8_t a, uint8_t b, uint8_t c) const {
  uint8_t count = 0;
  for (size_t i = 0; i < records && i < m_Records.size(); ++i) {
    uint8_t state = m_Records[i].ucThreadState;
    if (state == a || state == b || state == c) ++count;
  }
  return count;
}

uint32_t RunWorker(ChildThreadInfo& info, const WorkerContext& context) {
  constexpr const wchar_t* kLogScope = L"ChildThreadFun";
  try {
    CHubWorker worker(info, context);
    return worker.Run();
  } catch (const std::exception&) {
    // Falls through to the report below.
  }
  uint8_t target = info.ucTargetNumber;
  // The hub's flags may already say written or checked, but its worker did
  // not see it through (reset and verification may be missing): the run
  // cannot pass.
  context.sink.ExitCode(exitcode::kRunFailed);
  context.sink.Finished(target, false, std::wstring());
  info.ucThreadState = childstate::kFinished;
  LOG_ERR(L"ucTargetNumber[%d], abnormal end, bResult=%x, ERROR=%d", target, 0, engine::GetLastIoError());
  return 0;
}

}  // namespace hubworker
