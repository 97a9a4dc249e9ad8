// The per-hub worker against a recording sink: it reports everything the user
// sees to its sink, in order, and works from the options it is given, not
// from the dialog's flags; the dialog itself stays untouched.
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "engine/hub_worker.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunPc;

class RecordingSink final : public hubworker::IWorkerSink {
 public:
  void Started(uint8_t target) override { Record(wtext::AFormat("started %d", target)); }
  void Progress(uint8_t target, int32_t position) override {
    Record(wtext::AFormat("progress %d %d", target, position));
  }
  void ResultText(const std::wstring& text) override { Record(wtext::AFormat("result %S", text)); }
  void ExitCode(int32_t code) override { Record(wtext::AFormat("exit %d", code)); }
  void ConsoleLine(const std::string& line) override { Record("console " + line); }
  void Finished(uint8_t target, bool passed, const std::wstring& version) override {
    Record(wtext::AFormat("finished %d %s [%S]", target, passed ? "pass" : "fail", version));
  }

  std::vector<std::string> Events() {
    std::lock_guard guard(lock_);
    return events_;
  }

 private:
  void Record(std::string event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
  }
  std::mutex lock_;  // the workers report from their own threads
  std::vector<std::string> events_;
};

TEST(WorkerSinkTest, EveryReportGoesToTheSinkAndNothingToTheDialog) {
  struct Case {
    const char* name;
    const char* revision;  // the chip revision register
    bool console;
    bool check;  // against another version than the hub's, and then update
    bool reload;
    std::vector<std::string> events;
  };
  const std::string hub = "console ===Hub[0], FW Versoin[221117150104]==============\n";
  const Case cases[] = {
      {"update in console mode",
       "0x11", true, false, false,
       {"started 0", hub, "progress 0 10", "progress 0 20", "console Target Hub[00] >FW Update.....\t",
        "progress 0 30", "progress 0 40", "console PASS \n", "progress 0 50", "finished 0 pass []",
        "console The Hub[0] FW Update PASS \n", "progress 0 100"}},
      {"hub refused by its revision",
       "0x01", true, false, false,
       {"started 0", hub, "progress 0 10",
        "result  Firmware too new to update to current controller!![0]", "finished 0 fail []",
        "console The Hub[0] FW Update FAIL \n", "progress 0 100"}},
      {"check that fails, no console",
       "0x11", false, true, false,
       {"started 0", "result the 0th Hub FW is not Match!!!", "finished 0 fail []",
        "progress 0 100"}},
      {"reset turn that never comes",
       "0x11", false, false, true,
       {"started 0", "progress 0 10", "progress 0 20", "progress 0 30", "progress 0 40",
        "progress 0 50", "result Hub[0] No responesed, Time out!!!", "exit -9", "finished 0 fail []",
        "progress 0 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json hubs = RootHubs(1);
    hubs[0]["chip"]["revision"] = c.revision;
    RunPc pc(hubs);
    // The dialog's own flags say: update, no console, no reload.
    ASSERT_TRUE(pc.PrepareWorkers(L"/DBG 3 /A"));
    auto& dlg = pc.Dlg();
    pc.Utility().m_MaxHubDepth = 9;  // no hub is ever released for its reset
    hubworker::WorkerOptions options;
    options.bConsole = c.console;
    options.bCheckFWVersion = c.check;
    options.bUpdateFW = c.check;
    options.strChkFWVer = c.check ? L"230830150104" : L"";
    options.bReload = c.reload;
    options.strCurFileFWVer = dlg.m_strCurFileFWVer;
    RecordingSink sink;
    ChildThreadInfo& record = dlg.m_ChildThreadInfo[0];
    record.ucTargetNumber = 0;
    record.ucTargetCount = 1;
    record.stop.Arm();
    record.ucThreadState = childstate::kStarted;
    const uint64_t revision = dlg.m_Model.Revision();
    const std::string console = pc.Machine().ConsoleText();

    auto worker = os::Env().StartThread([&] {
      hubworker::RunWorker(record, {options, sink, dlg.m_HubList, dlg.m_ChildThreadInfo, pc.Utility()});
    });
    ASSERT_TRUE(worker->Join(os::kInfinite));

    EXPECT_EQ(sink.Events(), c.events);
    EXPECT_EQ(record.ucThreadState.load(), childstate::kFinished);
    EXPECT_EQ(dlg.m_Model.Revision(), revision);
    EXPECT_EQ(dlg.strResultMessage(), L"");
    EXPECT_EQ(dlg.m_iRet.load(), 0);
    EXPECT_EQ(pc.Machine().ConsoleText(), console);
  }
}

}  // namespace

namespace {

// Records the outcome and the exit codes; memory runs out when the hub's bar
// would reach `failAt`.
class FailingSink final : public hubworker::IWorkerSink {
 public:
  explicit FailingSink(int32_t failAt) : failAt_(failAt) {}
  void Started(uint8_t) override {}
  void Progress(uint8_t, int32_t position) override {
    if (position == failAt_) throw std::bad_alloc();
  }
  void ResultText(const std::wstring&) override {}
  void ExitCode(int32_t code) override { codes.push_back(code); }
  void ConsoleLine(const std::string&) override {}
  void Finished(uint8_t, bool passed, const std::wstring&) override { outcomes.push_back(passed); }

  std::vector<int32_t> codes;
  std::vector<bool> outcomes;

 private:
  int32_t failAt_;
};

TEST(WorkerSinkTest, AWorkerThatEndsAbnormallyFailsTheRun) {
  // The worker ends on an exception after both images are written (its
  // hub's flag says so), before the hub is reset (60) or once it has been
  // reset, before it is found again (70). Nothing but the red bar told of it: the
  // run counted the hub as updated and passed, although the hub was never
  // reset or never verified.
  for (int32_t failAt : {60, 70}) {
    SCOPED_TRACE(failAt);
    RunPc pc(RootHubs(1));
    ASSERT_TRUE(pc.PrepareWorkers(L"/DBG 3 /A"));
    auto& dlg = pc.Dlg();
    hubworker::WorkerOptions options;
    options.bUpdateFW = true;
    options.bReload = true;
    options.strCurFileFWVer = dlg.m_strCurFileFWVer;
    FailingSink sink(failAt);
    ChildThreadInfo& record = dlg.m_ChildThreadInfo[0];
    record.ucTargetNumber = 0;
    record.ucTargetCount = 1;
    record.stop.Arm();
    record.ucThreadState = childstate::kStarted;

    uint32_t result = 1;
    auto worker = os::Env().StartThread([&] {
      result = hubworker::RunWorker(record, {options, sink, dlg.m_HubList, dlg.m_ChildThreadInfo, pc.Utility()});
    });
    ASSERT_TRUE(worker->Join(os::kInfinite));

    EXPECT_EQ(result, 0u);
    EXPECT_EQ(record.ucThreadState.load(), childstate::kFinished);
    EXPECT_EQ(dlg.m_HubList.entry[0].m_bUpdateFWResult.load(), 1);  // written: the flag is right
    EXPECT_EQ(sink.outcomes, std::vector<bool>{false});
    // The run cannot pass: the worker leaves the code of a run that did not pass.
    EXPECT_EQ(sink.codes, std::vector<int32_t>{-1});
  }
}

}  // namespace
