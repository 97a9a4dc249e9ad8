// System facts through the real Windows backend under wine: the Windows
// version as the tool classifies it, WOW64, code-page conversion.
#include <gtest/gtest.h>

#include "os/win32/win_api.h"
#include "platform/hub_utility.h"
#include "tests/win32/win32_fixture.h"

namespace {

using SystemTest = win32test::WindowsBackendTest;

// Reads the values the classification uses straight from the registry.
struct VersionValues {
  DWORD registryMajor = 0;  // CurrentMajorVersionNumber, 0 when missing
  DWORD build = 0;          // CurrentBuildNumber
};

// A value that cannot be read stays 0. The size is set again before the second call because the
// first call overwrites it. _wtoi gives 0 for text that is not a number.
VersionValues ReadVersionValues() {
  VersionValues values;
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  DWORD size = sizeof(values.registryMajor);
  ::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, nullptr,
                 &values.registryMajor, &size);
  wchar_t build[32] = {};
  size = sizeof(build);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &size) ==
      ERROR_SUCCESS)
    values.build = static_cast<DWORD>(_wtoi(build));
  return values;
}

// The expected code is worked out again here from the version values. For example, major 6, minor
// 1 and build 7601 give kWin7, while major 6 with build 19045 gives kWin10. A minor of 4 or more
// gives kUnknown.
TEST_F(SystemTest, OsCodeFollowsTheMachinesVersionValues) {
  VersionValues values = ReadVersionValues();
  os::WindowsVersion version = Env().GetVersionEx();
  EXPECT_EQ(version.platformId, 2u);  // VER_PLATFORM_WIN32_NT
  CHubUtility utility;
  uint8_t code = utility.GetOSVersion();
  if (version.major == 6 && (values.registryMajor == 10 || values.build >= 10000)) {
    EXPECT_EQ(code, oscode::kWin10);
  } else if (version.major == 6) {
    const uint8_t byMinor[] = {oscode::kVista, oscode::kWin7, oscode::kWin8, oscode::kWin81};
    EXPECT_EQ(code, version.minor < 4 ? byMinor[version.minor] : oscode::kUnknown);
  } else if (version.major == 5) {
    EXPECT_EQ(code, version.minor == 1 ? oscode::kWinXP : oscode::kWin2000);
  } else {
    EXPECT_EQ(code, oscode::kUnknown);
  }
  // GetOSVersion also keeps its answer in m_ucOSVersion.
  EXPECT_EQ(utility.m_ucOSVersion, code);
  // wine presents itself as Windows 10 unless configured otherwise.
  if (values.registryMajor == 10) {
    EXPECT_EQ(code, oscode::kWin10);
  }
}

TEST_F(SystemTest, SixtyFourBitProcessIsNotUnderWow64) {
  // The backend must find IsWow64Process and report false for this process, and the utility must
  // agree.
  EXPECT_TRUE(Env().HasIsWow64Process());
  EXPECT_FALSE(Env().IsWow64Process());
  CHubUtility utility;
  EXPECT_FALSE(utility.IsWow64());
}

TEST_F(SystemTest, AnsiRoundTripKeepsAsciiAndReplacesWhatTheCodePageLacks) {
  EXPECT_EQ(Env().ToAnsi(L"TLX508x Hub 1"), "TLX508x Hub 1");
  EXPECT_EQ(Env().FromAnsi("3A9E"), L"3A9E");
  EXPECT_EQ(Env().ToAnsi(L""), "");
  CHubUtility utility;
  // Each character missing from the code page becomes one '?'. This is checked only under code
  // page 1252, since other code pages may hold these characters.
  std::wstring chinese = L"\x96c6\x7dda\x5668";  // not in a Western code page
  std::wstring back = utility.WideStrToMultiStr(chinese);
  if (::GetACP() == 1252) {
    EXPECT_EQ(back, L"???");
  }
  EXPECT_EQ(utility.WideStrToMultiStr(L"Korvane"), L"Korvane");
}

// The program name, quoted or not, and the blanks or tabs after it are cut. The spacing inside the
// arguments is kept. A quoted name may be followed directly by arguments, and an unterminated
// quote leaves nothing.
TEST(CommandTailTest, ProgramNameAndFollowingBlanksAreCut) {
  struct Case {
    const wchar_t* line;
    const wchar_t* tail;
  };
  const Case cases[] = {
      {L"7316FWUpgradeTool.exe /DOS /A", L"/DOS /A"},
      {L"\"C:\\Program Files\\Tool\\7316FWUpgradeTool.exe\"   /U  \"x y.bin\"", L"/U  \"x y.bin\""},
      {L"\"C:\\a b\\t.exe\"/SILENT", L"/SILENT"},
      {L"tool.exe", L""},
      {L"tool.exe \t /C 1", L"/C 1"},
      {L"\"unterminated", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::win32::CommandTailOf(c.line), c.tail) << c.line;
}

}  // namespace
