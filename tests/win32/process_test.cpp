// Processes through the real Windows backend under wine: the process list
// counting real running copies, ending them, and starting programs with a
// wait.
#include <gtest/gtest.h>

#include "os/win32/win_api.h"
#include "os/win32/win_handles.h"
#include "platform/hub_utility.h"
#include "tests/win32/win32_fixture.h"

namespace {

// Copies of the helper program under a name no other test process uses, so
// that the counts are exact while tests run side by side.
class ProcessTest : public win32test::WindowsBackendTest {
 protected:
  void SetUp() override {
    WindowsBackendTest::SetUp();
    name = L"tlxcopy" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    program = Env().TempPath() + name;
    ASSERT_TRUE(::CopyFileW(HelperProgram().c_str(), program.c_str(), FALSE));
  }
  void TearDown() override {
    for (auto& process : started) ::TerminateProcess(process.get(), 0);
    for (auto& process : started) ::WaitForSingleObject(process.get(), 10000);
    started.clear();
    ::DeleteFileW(program.c_str());
    WindowsBackendTest::TearDown();
  }
  // Starts a copy that waits for a long time; answers its id.
  DWORD StartWaitingCopy() {
    std::wstring commandLine = L"\"" + program + L"\" wait 120000";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info))
      return 0;
    ::CloseHandle(info.hThread);
    started.emplace_back(info.hProcess);
    // The module list of a process is readable once it has started running.
    ::WaitForInputIdle(info.hProcess, 2000);
    return info.dwProcessId;
  }
  // Waits until the process list shows `count` copies (a new process appears
  // in it before its first module is loaded).
  int CountCopiesSettled(CHubUtility& utility, int count) {
    int seen = 0;
    for (int attempt = 0; attempt < 200 && (seen = utility.DetectProcess(name)) != count; ++attempt) ::Sleep(50);
    return seen;
  }

  std::wstring name;
  std::wstring program;
  std::vector<os::win32::Handle> started;
};

TEST_F(ProcessTest, TwoRunningCopiesAreCountedAndEnded) {
  CHubUtility utility;
  EXPECT_EQ(utility.DetectProcess(name), 0);
  DWORD first = StartWaitingCopy();
  DWORD second = StartWaitingCopy();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(CountCopiesSettled(utility, 2), 2);
  // The name is compared exactly: another letter case counts nothing.
  std::wstring upper = name;
  for (auto& c : upper) c = static_cast<wchar_t>(::towupper(c));
  EXPECT_EQ(utility.DetectProcess(upper), 0);

  uint32_t pid = utility.GetProcessID(name);
  EXPECT_TRUE(pid == first || pid == second) << pid;
  ASSERT_TRUE(utility.KillProcess(pid, 0));
  EXPECT_EQ(CountCopiesSettled(utility, 1), 1);
  EXPECT_EQ(utility.GetProcessID(name), pid == first ? second : first);
}

TEST_F(ProcessTest, OwnProcessIsListedUnderItsName) {
  uint32_t error = 99;
  auto processes = Env().EnumProcesses(&error);
  ASSERT_TRUE(processes.has_value());
  EXPECT_EQ(error, 0u);
  bool found = false;
  for (const auto& p : *processes) {
    if (p.pid == Env().CurrentProcessId()) {
      found = true;
      EXPECT_TRUE(p.canOpen);
      EXPECT_EQ(p.baseName, L"test_win32.exe");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ProcessTest, EndingAMissingProcessFails) {
  CHubUtility utility;
  EXPECT_FALSE(utility.KillProcess(0xFFFFFFF0u, 0));
  EXPECT_NE(Env().TerminateProcess(0xFFFFFFF0u, 0), 0u);
}

TEST_F(ProcessTest, StartedProgramsAreWaitedFor) {
  struct Case {
    bool viaShell;
    bool hidden;
  };
  for (Case c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
    os::ProcessLaunch launch;
    if (c.viaShell) {
      launch.application = program;
      launch.commandLine = L"exit 7";
    } else {
      launch.commandLine = L"\"" + program + L"\" exit 7";
    }
    launch.hidden = c.hidden;
    launch.viaShell = c.viaShell;
    launch.workingDir = Env().TempPath();
    os::ProcessResult result = Env().RunProcess(launch, os::kInfinite);
    EXPECT_EQ(result.startError, 0u) << c.viaShell;
    EXPECT_TRUE(result.finished) << c.viaShell;
    EXPECT_EQ(result.exitCode, 7u) << c.viaShell;
  }
}

TEST_F(ProcessTest, WaitEndsBeforeALongProgramDoes) {
  os::ProcessLaunch launch;
  launch.commandLine = L"\"" + program + L"\" wait 120000";
  os::ProcessResult result = Env().RunProcess(launch, 100);
  EXPECT_EQ(result.startError, 0u);
  EXPECT_FALSE(result.finished);
  CHubUtility utility;
  // Clean up the copy that is still running.
  while (uint32_t pid = utility.GetProcessID(name)) utility.KillProcess(pid, 0);
}

TEST_F(ProcessTest, MissingProgramIsAStartError) {
  os::ProcessLaunch launch;
  launch.commandLine = L"tlx-no-such-program.exe";
  EXPECT_EQ(Env().RunProcess(launch, 1000).startError, os::err::kFileNotFound);
  launch.commandLine = L"\"" + program + L"\" exit 0";
  launch.workingDir = Env().TempPath() + L"no-such-folder";
  EXPECT_NE(Env().RunProcess(launch, 1000).startError, 0u);
}

}  // namespace
