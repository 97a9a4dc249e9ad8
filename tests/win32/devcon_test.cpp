// Our device console program, run as the update tool runs it: a wrong
// command line ends with the usage code 2, a hardware id that matches no
// present device with 1, and neither touches a device.
#include <gtest/gtest.h>

#include "tests/win32/win32_fixture.h"

namespace {

class DevconTest : public win32test::WindowsBackendTest {
 protected:
  os::ProcessResult Run(const std::wstring& arguments) {
    os::ProcessLaunch launch;
    launch.application = ProgramFolder() + L"devcon_amd64.exe";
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

}  // namespace
