// The built program in window mode on a simulated PC with two hubs, as a
// person uses it: its window shows up, the run fills the rows and bars and
// ends with the green result, and the OK button ends the process with the
// run's exit code. Everything is read from outside the program through the
// Win32 API. Needs a desktop (xvfb-run under Linux); skipped without one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/dialog.h"
#include "os/win32/win_api.h"
#include "os/win32/win_handles.h"
#include "tests/support/program_run.h"

#include <commctrl.h>

namespace {

bool CanCreateWindows() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  ::DestroyWindow(probe);
  return true;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  ::GetWindowTextW(hwnd, text, 512);
  return text;
}

// Waits up to `seconds` for `done`, looking every 100 ms.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::Sleep(100);
  }
  return true;
}

TEST(ProgramWindowTest, APersonWatchesTheRunAndPressesOk) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no desktop to create windows on";
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / ("tlx-program-window-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path scenario = folder / "machine.json";
  std::ofstream(scenario) << testsupport::RunMachine(testsupport::RootHubs(2)).dump(1);

  // The simulated PC in virtual time: the run takes moments, the window waits.
  ::SetEnvironmentVariableW(L"TLX_SIM_MACHINE", scenario.wstring().c_str());
  ::SetEnvironmentVariableW(L"TLX_SIM_SPEED", L"0");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = L"7316FWUpgradeTool.exe";
  std::wstring program = std::filesystem::path(TLX_PROGRAM).wstring();
  const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &info);
  ::SetEnvironmentVariableW(L"TLX_SIM_MACHINE", nullptr);
  ::SetEnvironmentVariableW(L"TLX_SIM_SPEED", nullptr);
  ASSERT_TRUE(started);
  os::win32::Handle process(info.hProcess);
  os::win32::Handle thread(info.hThread);

  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = ::FindWindowW(L"#32770", CMy508FWUpgradeToolDlg::kTitle)) != nullptr; },
                      60));
  auto item = [&](uint32_t id) { return ::GetDlgItem(dialog, static_cast<int>(id)); };
  EXPECT_TRUE(::IsWindowVisible(dialog));
  EXPECT_TRUE(WaitFor([&] { return TextOf(item(dlg::kIdResult)).find(L"Pass!!") != std::wstring::npos; }, 120));

  EXPECT_EQ(TextOf(item(dlg::kIdModeLabel)), L"Update Version:");
  EXPECT_EQ(TextOf(item(dlg::kIdFWVersion)), L"230830150104");
  // The overall bar is filled by the progress timer's next tick after the
  // run has finished: the final text may come first.
  EXPECT_TRUE(WaitFor([&] { return ::SendMessageW(item(dlg::kIdOverallProgress), PBM_GETPOS, 0, 0) == 100; }, 60));
  EXPECT_EQ(static_cast<uint32_t>(::SendMessageW(item(dlg::kIdOverallProgress), PBM_GETBARCOLOR, 0, 0)),
            dlg::Rgb(50, 250, 50));
  for (int row = 0; row < dlg::kHubRows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(::IsWindowVisible(item(dlg::kIdRowLabel[row])) != 0, row < 2);
    if (row < 2) {
      EXPECT_EQ(::SendMessageW(item(dlg::kIdRowProgress[row]), PBM_GETPOS, 0, 0), 100);
    }
  }
  EXPECT_TRUE(::IsWindowEnabled(item(dlg::kIdOk)));

  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(dlg::kIdOk, BN_CLICKED), reinterpret_cast<LPARAM>(item(dlg::kIdOk)));
  ASSERT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(::IsWindow(dialog));

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
