/*
 * Runs the program's own objects inside the test process on a UsbPc built from the run machine.
 * The constructor makes the utility and the dialog after the PC. Run, Prepare and PrepareWorkers
 * drive the dialog's stages with a command line, turning a simulated process exit into a code or
 * false. RunWorkers fills the worker records and starts one thread per hub. The destructor checks
 * that the filter driver refused no request, then ends the objects.
 */
#include "tests/support/run_pc.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/debug_log.h"
#include "engine/firmware_image.h"
#include "tests/support/program_run.h"

namespace testsupport {

namespace {
// The run machine with the hubs and the test's changes.
nlohmann::json RunScenario(const nlohmann::json& hubs, const nlohmann::json& patch) {
  nlohmann::json scenario = RunMachine(hubs);
  if (patch.is_object()) scenario.merge_patch(patch);  // a null patch would replace the whole machine
  scenario["debugToStderr"] = false;
  return scenario;
}
}  // namespace

RunPc::RunPc(const nlohmann::json& hubs, const nlohmann::json& patch) : pc_(RunScenario(hubs, patch), "tlx-run-pc") {
  pUtility = std::make_unique<CHubUtility>();
  dialog_ = std::make_unique<CMy508FWUpgradeToolDlg>();
}

RunPc::~RunPc() {
  // Whatever the test ran, the program sent only requests the command table allows.
  std::vector<std::string> refusals;
  {
    auto core = pc_.World().Core();
    std::lock_guard lock(core->mutex);
    // Copied under the core's mutex so the check below works on a snapshot outside the lock.
    refusals = core->refusals;
  }
  EXPECT_EQ(refusals, std::vector<std::string>()) << "requests refused by the filter driver";
  dialog_.reset();
  pUtility.reset();
  Machine().BeginProcess();
  vDEBUG_SetLevel(0);
}

void RunPc::NextProcess() {
  // The old objects end before the new ones begin, as the processes do.
  dialog_.reset();
  pUtility.reset();
  pUtility = std::make_unique<CHubUtility>();
  dialog_ = std::make_unique<CMy508FWUpgradeToolDlg>();
}

os::sim::HubChip& RunPc::Chip(const std::string& id) { return pc_.Hub(id).chip; }

int RunPc::Run(const std::wstring& commandLine) {
  dialog_->g_strInitCmd = commandLine;
  try {
    dialog_->OnInitDialog();
    dialog_->RunModalLoop();
  } catch (const os::ProcessExit& exit) {
    return exit.code;
  }
  // A dialog loop that ends without ProcessExit answers the result the dialog stored in m_iRet.
  return dialog_->m_iRet;
}

bool RunPc::Prepare(const std::wstring& commandLine) {
  dialog_->g_strInitCmd = commandLine;
  try {
    if (!dialog_->bLoadConfiguration()) return false;
    dialog_->vParseCommandLine();
  } catch (const os::ProcessExit&) {
    return false;
  }
  return true;
}

bool RunPc::PrepareWorkers(const std::wstring& commandLine) {
  if (!Prepare(commandLine)) return false;
  auto& utility = *pUtility;
  dialog_->vScanUSBPort();
  // With a firmware path set, a failed download-file creation stops here; with none, this step is
  // skipped.
  if (!utility.m_strFWBinFilePath.empty() && !utility.vCreateTempBinDataFile(utility.m_strFWBinFilePath)) return false;
  utility.vInitializeCriticalSection();
  // True only when the search found at least one hub.
  return dialog_->m_HubList.m_ucCount > 0;
}

void RunPc::RunWorkers(uint8_t count) {
  auto& dlg = *dialog_;
  dlg.vPrepareWorkerOptions();
  for (uint8_t i = 0; i < count; ++i) {
    ChildThreadInfo& record = dlg.m_ChildThreadInfo[i];
    record.ucTargetNumber = i;
    record.ucTargetCount = count;
    // The record is filled in before its thread starts, so the worker sees its target number, the
    // count and an armed stop from the start.
    record.stop.Arm();
    record.ucThreadState = childstate::kStarted;
    dlg.m_pChildThread[i] = os::Env().StartThread([&record] { ChildThreadFun(&record); });
  }
  // Every slot of m_pChildThread is reset here, including the slots past `count`.
  for (auto& thread : dlg.m_pChildThread) thread.reset();
}

bool RunPc::Logged(const std::wstring& part) { return LogIndex(part) != SIZE_MAX; }

size_t RunPc::LogIndex(const std::wstring& part) {
  auto lines = Machine().DebugLines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::wstring::npos) return i;
  // SIZE_MAX marks no match, which Logged tests for.
  return SIZE_MAX;
}

std::vector<std::wstring> RunPc::BoxTexts() {
  std::vector<std::wstring> texts;
  for (const auto& box : Machine().MessageBoxes()) texts.push_back(box.text);
  return texts;
}

std::vector<uint8_t> RunPc::Image(const std::string& hub, int image) {
  std::lock_guard lock(pc_.World().Core()->mutex);
  // The cast keeps the low eight bits, so image 256 would read image 0.
  auto area = Chip(hub).Image(static_cast<uint8_t>(image));
  return std::vector<uint8_t>(area.begin(), area.end());
}

std::vector<uint8_t> RunPc::DownloadFile() {
  uint32_t error = 0;
  auto file = Machine().ReadFile(fwimage::DownloadFilePath(pUtility->m_szModuleDir), &error);
  // A missing or unreadable file gives an empty vector, the same as an empty file.
  return file ? *file : std::vector<uint8_t>();
}

}  // namespace testsupport
