// How the per-hub workers meet the dialog: the sink that shows what they
// report in the dialog (the hub's row, the result text, the exit code, the
// console), and the thread entry `ChildThreadFun` that runs one worker with
// the options of the run, the dialog's hub list and worker records, and the
// utility object. The options come from the dialog's flags
// (`vPrepareWorkerOptions`, called by the main update thread).
#pragma once

#include <cstdint>
#include <string>

#include "engine/child_thread_info.h"
#include "engine/worker_sink.h"

class CMy508FWUpgradeToolDlg;

class CDialogWorkerSink final : public hubworker::IWorkerSink {
 public:
  explicit CDialogWorkerSink(CMy508FWUpgradeToolDlg& dlg) : m_Dlg(dlg) {}

  void Started(uint8_t target) override;
  void Progress(uint8_t target, int32_t position) override;
  void ResultText(const std::wstring& text) override;
  void ExitCode(int32_t code) override;
  void ConsoleLine(const std::string& line) override;
  void Finished(uint8_t target, bool passed, const std::wstring& version) override;

 private:
  void BarColour(uint8_t target, uint32_t colour);
  CMy508FWUpgradeToolDlg& m_Dlg;
};

// The thread body of one per-hub worker: checks, exports or updates the hub
// of pChildThreadInfo->ucTargetNumber and, when reloading is enabled, resets
// it in depth order and verifies it. Answers 1, or 0 after an unexpected
// exception. Ends with its state at 8.
uint32_t ChildThreadFun(ChildThreadInfo* pChildThreadInfo);
