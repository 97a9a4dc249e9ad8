// The per-hub worker `ChildThreadFun`: one thread per target hub. It sets up
// the hub's ports and then checks, exports or updates the hub, as the run
// mode says; its outcome goes into the hub's list entry, the run's result
// message and exit code, the hub's progress bar and, in console mode, the
// console.
#include "engine/hub_worker.h"

#include <exception>

#include "app/debug_log.h"
#include "app/dialog.h"
#include "app/wformat.h"
#include "engine/firmware_image.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace hubworker {

namespace {
constexpr const wchar_t* kFn = L"ChildThreadFun";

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

CHubWorker::CHubWorker(ChildThreadInfo& info, CMy508FWUpgradeToolDlg& dlg, CHubUtility& utility)
    : m_Info(info),
      m_Dlg(dlg),
      m_Utility(utility),
      m_ucTarget(info.ucTargetNumber),
      m_Entry(dlg.m_HubList.entry[info.ucTargetNumber % kMaxHubListEntries]) {}

uint32_t CHubWorker::Run() {
  Start();
  Flow flow = Flow::kGoOn;
  if (m_Dlg.m_bCheckFWVersion) flow = CheckVersion();
  if (flow == Flow::kGoOn) flow = AlreadyCurrent();
  if (flow == Flow::kGoOn) flow = m_Dlg.m_bExportFW ? Export() : Update();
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
  BarColour(kGreen);
  Progress(0);
  vDEBUG_MSG_printf(L"%s:%d:  ChildThreadFun, pChildThreadInfo->ucTargetNumber[%d]", kFn, __LINE__, m_ucTarget);
  Console(fmt::AFormat("===Hub[%d], FW Versoin[%S]==============\n", m_ucTarget, m_Entry.m_strFWVersion));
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
  vDEBUG_MSG_printf(L"%s:%d: ucTargetNumber[%d],  check FW version!!!", kFn, __LINE__, m_ucTarget);
  m_Entry.m_strFWVersion = fmt::Upper(m_Entry.m_strFWVersion);
  m_bResult = fmt::Upper(m_Entry.m_strFWVersion) == fmt::Upper(m_Dlg.m_strChkFWVer);
  if (!m_bResult) {
    ResultMessage(fmt::WFormat(L"the %dth Hub FW is not Match!!!", m_ucTarget));
    vDEBUG_WRN_printf(L"%s:%d: ucTargetNumber[%d],  check FW version fail pFWUpdateDlg->m_strChkFWVer[%s], "
                      L"m_strFWVersion[%s]",
                      kFn, __LINE__, m_ucTarget, m_Dlg.m_strChkFWVer, m_Entry.m_strFWVersion);
  }
  m_Entry.m_bChkFWResult = m_bResult ? 1 : 0;
  // An export follows a passed check; an update only when one was asked for.
  if (!m_bResult || (!m_Dlg.m_bUpdateFW && !m_Dlg.m_bExportFW)) return Flow::kEnd;
  return Flow::kGoOn;
}

Flow CHubWorker::AlreadyCurrent() {
  if (m_Dlg.m_strCurFileFWVer.empty() || !fwimage::SameVersion(m_Entry.m_strFWVersion, m_Dlg.m_strCurFileFWVer))
    return Flow::kGoOn;
  m_Entry.m_bUpdateFWResult = 1;
  m_bResult = true;
  Console(fmt::AFormat("===Hub[%d], the current FW version[%S] has been the latest version\n", m_ucTarget,
                       m_Entry.m_strFWVersion));
  return Flow::kEnd;
}

void CHubWorker::End() {
  const uint32_t versionText = m_ucTarget < dlg::kHubRows ? dlg::kIdRowVersion[m_ucTarget] : 0;
  if (m_bResult) {
    BarColour(kGreen);
    // The row shows the version the hub reported after its reset; without
    // a reset there is none to show.
    if (versionText) m_Dlg.m_Model.SetText(versionText, m_bReloadRan ? m_strVerifiedVersion : std::wstring());
  } else {
    BarColour(kRed);
  }
  const char* verdict = m_bResult ? "PASS" : "FAIL";
  if (m_Dlg.m_bCheckFWVersion)
    Console(fmt::AFormat("The Hub[%d] FW Check %s \n", m_ucTarget, verdict));
  else
    Console(fmt::AFormat("The Hub[%d] FW Update %s \n", m_ucTarget, verdict));
  Progress(100);
  m_Info.ucThreadState = childstate::kFinished;
  vDEBUG_MSG_printf(L"%s:%d: ucTargetNumber[%d], Finish, bResult=%x", kFn, __LINE__, m_ucTarget, m_bResult ? 1 : 0);
}

void CHubWorker::Stopped() {
  // The main update thread gave this worker up and reported the time-out
  // itself; the hub's outcome stays as far as it got.
  BarColour(kRed);
  m_Info.ucThreadState = childstate::kFinished;
  vDEBUG_ERR_printf(L"%s:%d: ucTargetNumber[%d], stopped after the time-out, bResult=%x", kFn, __LINE__, m_ucTarget,
                    m_bResult ? 1 : 0);
}

// ---------------------------------------------------------------- helpers

void CHubWorker::Progress(int32_t position) {
  if (m_ucTarget < dlg::kHubRows) m_Dlg.m_Model.SetPos(dlg::kIdRowProgress[m_ucTarget], position);
}

void CHubWorker::BarColour(uint32_t colour) {
  if (m_ucTarget < dlg::kHubRows) m_Dlg.m_Model.SetBarColour(dlg::kIdRowProgress[m_ucTarget], colour);
}

void CHubWorker::Console(const std::string& line) {
  if (m_Dlg.m_bConsole) os::Env().ConsoleWrite(line);
}

void CHubWorker::ResultMessage(const std::wstring& text) { m_Dlg.vSetResultMessage(text); }

uint8_t CHubWorker::CountStates(size_t records, uint8_t a, uint8_t b, uint8_t c) const {
  uint8_t count = 0;
  for (size_t i = 0; i < records && i < m_Dlg.m_ChildThreadInfo.size(); ++i) {
    uint8_t state = m_Dlg.m_ChildThreadInfo[i].ucThreadState;
    if (state == a || state == b || state == c) ++count;
  }
  return count;
}

}  // namespace hubworker

uint32_t ChildThreadFun(ChildThreadInfo* pChildThreadInfo) {
  if (!pChildThreadInfo || !pFWUpdateDlg || !pUtility) return 0;
  try {
    hubworker::CHubWorker worker(*pChildThreadInfo, *pFWUpdateDlg, *pUtility);
    return worker.Run();
  } catch (const std::exception&) {
    // Falls through to the report below.
  }
  uint8_t target = pChildThreadInfo->ucTargetNumber;
  if (target < dlg::kHubRows) pFWUpdateDlg->m_Model.SetBarColour(dlg::kIdRowProgress[target], hubworker::kRed);
  pChildThreadInfo->ucThreadState = childstate::kFinished;
  vDEBUG_ERR_printf(L"%s:%d: ucTargetNumber[%d], abnormal end, bResult=%x, ERROR=%d", L"ChildThreadFun", __LINE__,
                    target, 0, engine::GetLastIoError());
  return 0;
}
