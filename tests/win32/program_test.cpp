// The Windows program users get, started as a process under wine: it runs on
// the real Windows backend, wine's machine has no filter driver and the
// program built without the chip maker's package carries none, so the
// installation fails at start-up with -20, and nothing is registered as a
// USB class filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/win32/win_api.h"
#include "tests/support/child_process.h"
#include "tests/win32/win32_fixture.h"

namespace {

const wchar_t kUsbClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }  // ASCII paths

class RealProgramTest : public win32test::WindowsBackendTest {
 protected:
  void SetUp() override {
    WindowsBackendTest::SetUp();
    folder = Env().TempPath() + L"TLXProgram" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(Env().CreateDirectory(folder), 0u);
    program = folder + L"\\7316FWUpgradeTool.exe";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"7316FWUpgradeTool.exe").c_str(), program.c_str(), FALSE));
  }
  void TearDown() override {
    RemoveFolder(folder);
    WindowsBackendTest::TearDown();
  }
  std::wstring UpperFilters() {
    os::RegValue value;
    if (Env().RegQueryValue(kUsbClassKey, L"UpperFilters", &value) != 0) return L"";
    std::wstring text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) text += static_cast<wchar_t>(value.data[i] | value.data[i + 1] << 8);
    return text;
  }
  std::wstring folder;
  std::wstring program;
};

// The program users get has no simulated PC: the simulator's variables left
// set on a station change nothing (a simulated run would pass hubs that do
// not exist), the run is the real one and fails for the missing driver.
TEST_F(RealProgramTest, MissingDriverPackageEndsWithMinus20AndRegistersNothing) {
  const std::string state = Narrow(folder) + "\\state.json";
  const std::string scenario = Narrow(folder) + "\\machine.json";
  std::ofstream(std::filesystem::path(folder + L"\\machine.json")) << "{}";  // the built-in machine
  struct Case {
    const char* name;
    testsupport::EnvVars env;
  };
  const Case cases[] = {
      {"a plain start", {}},
      {"TLX_SIM_STATE left set", {{"TLX_SIM_STATE", state}}},
      {"TLX_SIM_MACHINE left set", {{"TLX_SIM_MACHINE", scenario}, {"TLX_SIM_SPEED", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring filtersBefore = UpperFilters();
    testsupport::ChildResult run = testsupport::RunChild(Narrow(program), {"/DOS", "/A"}, c.env);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.SignedCode(), -20);
    // The console line arrives as written, with one carriage return.
    EXPECT_EQ(run.out.rfind(
                  "=====TALX Hub FWUpg Tool(Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3)======\r\n", 0),
              0u)
        << run.out;
    EXPECT_EQ(UpperFilters(), filtersBefore);
    EXPECT_EQ(UpperFilters().find(L"TALXFILTER"), std::wstring::npos);
    // No driver file was written anywhere the installer would take it from.
    std::wstring driverFolder = Env().TempPath() + L"TLX508xFW\\FilterDriver";
    EXPECT_NE(Env().Access(driverFolder + L"\\amd64\\vudovezovire.sys", 0), 0);
    EXPECT_NE(Env().Access(driverFolder + L"\\vudovezovire.inf", 0), 0);
    EXPECT_NE(Env().Access(Env().SystemDirectory() + L"\\drivers\\vudovezovire.sys", 0), 0);
    EXPECT_NE(Env().Access(folder + L"\\state.json", 0), 0);  // no simulated machine saved its state
  }
}

}  // namespace
