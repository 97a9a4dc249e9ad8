// Our device console program, run as the update tool runs it: a wrong
// command line ends with the usage code 2, a hardware id that matches no
// present device with 1, and neither touches a device. The copy the tool
// carries as EXE 152 is that program.
#include <gtest/gtest.h>

#include "tests/win32/win32_fixture.h"

namespace {

class DevconTest : public win32test::WindowsBackendTest {
 protected:
  os::ProcessResult Run(const std::wstring& arguments,
                        const std::wstring& program = ProgramFolder() + L"devcon_amd64.exe") {
    os::ProcessLaunch launch;
    launch.application = program;
    launch.commandLine = L"devcon_amd64.exe" + arguments;
    launch.hidden = true;
    return Env().RunProcess(launch, 60000);
  }
};

TEST_F(DevconTest, ExitCodes) {
  struct Case {
    const wchar_t* arguments;
    uint32_t exitCode;
  };
  const Case cases[] = {
      {L"", 2},
      {L" Restart", 2},
      {L" Stop USB\\VID_3A9E&PID_0570", 2},
      {L" Restart USB\\VID_3A9E&PID_0570 extra", 2},
      {L" Restart USB\\VID_FFFE&PID_FFFE&REV_0000", 1},
      {L" restart usb\\vid_fffe&pid_fffe", 1},  // the command ignores letter case too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arguments: [" << c.arguments << "]");
    const os::ProcessResult result = Run(c.arguments);
    ASSERT_EQ(result.startError, 0u);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
}

// Written out of the resources the way the tool writes it next to itself.
TEST_F(DevconTest, CarriedCopyRuns) {
  auto carried = Env().FindResource(L"EXE", 152);
  ASSERT_TRUE(carried.has_value());
  const std::wstring written = Env().TempPath() + L"devconAMD64.exe";
  Env().DeleteFile(written);
  ASSERT_EQ(Env().WriteFile(written, *carried, true), 0u);
  const os::ProcessResult usage = Run(L"", written);
  const os::ProcessResult noMatch = Run(L" Restart USB\\VID_FFFE&PID_FFFE", written);
  Env().DeleteFile(written);
  ASSERT_EQ(usage.startError, 0u);
  EXPECT_EQ(usage.exitCode, 2u);
  ASSERT_EQ(noMatch.startError, 0u);
  EXPECT_EQ(noMatch.exitCode, 1u);
}

}  // namespace
