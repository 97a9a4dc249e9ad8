// The utility object: its construction and the system services.
#include "platform/hub_utility.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/debug_log.h"
#include "tests/support/sim_pc.h"

namespace {

// Registry path that the REG_SZ read below takes its CurrentBuildNumber value from.
const std::wstring kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A utility object on a machine built from a scenario.
class UtilityTest : public ::testing::Test {
 protected:
  // Each test starts on the default scenario; tests that need another machine call Boot again,
  // which discards this one.
  void SetUp() override { Boot(os::sim::SimMachine::DefaultScenario()); }
  // The utility goes first because it was built against the machine, and the debug level goes back
  // to 0 so a test that raised it does not make later tests log.
  void TearDown() override {
    utility.reset();
    vDEBUG_SetLevel(0);
    pc.reset();
  }
  // Builds the machine before the utility so that the utility's constructor reads the new
  // machine's module path, folder and Windows version.
  void Boot(const nlohmann::json& scenario) {
    utility.reset();
    pc.reset();  // the old machine leaves before the new one is installed
    pc = std::make_unique<testsupport::SimPc>(scenario);
    utility = std::make_unique<CHubUtility>();
  }
  // merge_patch replaces only the keys the patch names, so a case can give just {"windows":
  // {"bits": 32}} and keep every other default.
  static nlohmann::json Scenario(const nlohmann::json& patch) {
    nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
    scenario.merge_patch(patch);
    return scenario;
  }
  os::sim::SimMachine& Machine() { return pc->Machine(); }

  std::unique_ptr<testsupport::SimPc> pc;
  std::unique_ptr<CHubUtility> utility;
};

// Checks what the constructor sets up from the default machine.
TEST_F(UtilityTest, ConstructionRecordsTheProgramFolder) {
  EXPECT_EQ(utility->m_szModuleFileName, L"C:\\TLXTool\\7316FWUpgradeTool.exe");
  EXPECT_EQ(utility->m_szModuleDir, L"C:\\TLXTool");
  // Upper-cases the current directory before the prefix test, so any letter case of the program
  // folder passes, as long as the directory starts there.
  EXPECT_EQ(wtext::Upper(os::Env().CurrentDirectory()).find(L"C:\\TLXTOOL"), 0u);
  EXPECT_EQ(utility->m_ucOSVersion, oscode::kWin10);
  // Every slot of the old-position table starts at -1.
  for (int32_t slot : utility->m_ulOldPositionIndex) EXPECT_EQ(slot, -1);
  // The default configuration starts with these fixed bytes, and every byte after them is zero, up
  // to the size of m_ucDefaultConfig.
  const uint8_t head[] = {0x2D, 0x88, 0x88, 0x88, 0x03, 0x01, 0x03, 0x48, 0x0C, 0x00, 0x00,
                          0x9E, 0x9C, 0x9C, 0x9C, 0x9C, 0x42, 0xC0, 0xC0, 0xC0, 0xC0, 0x30,
                          0x04, 0x40, 0xEE, 0x13, 0x03, 0x3D, 0x19, 0x60, 0x02};
  for (size_t i = 0; i < utility->m_ucDefaultConfig.size(); ++i)
    EXPECT_EQ(utility->m_ucDefaultConfig[i], i < std::size(head) ? head[i] : 0) << i;
}

// Each case boots a fresh machine, so GetOSVersion is checked both as a return value and as the
// cached m_ucOSVersion.
TEST_F(UtilityTest, OsCodeByWindowsVersion) {
  struct Case {
    const char* name;
    nlohmann::json windows;
    uint8_t code;
  };
  // Every known version maps to a single bit, from 1 for 2003 to 64 for 10, and 255 stands for not
  // matched: the reportedMajor 10 case and platformId 1 both end there.
  const Case cases[] = {
      {"10", {{"major", 10}, {"minor", 0}, {"build", 19045}}, 64},
      {"10 told the truth", {{"major", 10}, {"minor", 0}, {"build", 19045}, {"reportedMajor", 10}}, 255},
      {"8.1", {{"major", 6}, {"minor", 3}, {"build", 9600}}, 32},
      {"8", {{"major", 6}, {"minor", 2}, {"build", 9200}}, 16},
      {"7", {{"major", 6}, {"minor", 1}, {"build", 7601}, {"bits", 32}, {"wow64", false}}, 8},
      {"Vista", {{"major", 6}, {"minor", 0}, {"build", 6002}}, 4},
      {"XP", {{"major", 5}, {"minor", 1}, {"build", 2600}, {"bits", 32}, {"wow64", false}}, 2},
      {"2003", {{"major", 5}, {"minor", 2}, {"build", 3790}}, 1},
      {"not NT", {{"major", 6}, {"minor", 1}, {"build", 7601}, {"platformId", 1}}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(Scenario({{"windows", c.windows}}));
    EXPECT_EQ(utility->GetOSVersion(), c.code);
    EXPECT_EQ(utility->m_ucOSVersion, c.code);
  }
}

// The default machine is a 32-bit process on 64-bit Windows, so the first check is true.
TEST_F(UtilityTest, Wow64OnlyFor32BitProcessOn64BitWindows) {
  EXPECT_TRUE(utility->IsWow64());
  Boot(Scenario({{"windows", {{"bits", 32}, {"wow64", false}}}}));
  EXPECT_FALSE(utility->IsWow64());
  // When the machine has no IsWow64Process entry point, the answer is false rather than a failure.
  Boot(Scenario({{"windows", {{"hasIsWow64Process", false}}}}));
  EXPECT_FALSE(utility->IsWow64());
}

// ---------------------------------------------------------------- registry

TEST_F(UtilityTest, RegistryDwordTravelsAsTwo16BitUnits) {
  // One 16-bit unit with value 1 stands for the DWORD to be written.
  std::wstring data = {0x0001};
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
  ASSERT_TRUE(utility->bRegistryReadWrite(key, L"Flag", data, true, kRegDword));
  os::RegValue stored;
  ASSERT_EQ(os::Env().RegQueryValue(key, L"Flag", &stored), 0u);
  EXPECT_EQ(stored.type, os::RegType::kDword);
  // The unit is stored as the low half of a little-endian DWORD: 1 becomes bytes 1,0,0,0.
  EXPECT_EQ(stored.data, (os::Bytes{1, 0, 0, 0}));

  // The stored bytes 02 00 01 00 are the DWORD 0x00010002.
  os::Env().RegSetValue(key, L"Wide", {os::RegType::kDword, {0x02, 0x00, 0x01, 0x00}});
  ASSERT_TRUE(utility->bRegistryReadWrite(key, L"Wide", data, false, kRegDword));
  // Reading splits the DWORD into its low unit and then its high unit, so 0x00010002 comes back as
  // {2, 1}.
  EXPECT_EQ(data, (std::wstring{2, 1}));
}

// Text values come back with each NUL turned into a space, terminators included.
TEST_F(UtilityTest, RegistryTextComesBackWithNulsAsBlanks) {
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
  std::wstring data = std::wstring(L"TALXFILTER") + L'\0' + L"usbhub3";
  ASSERT_TRUE(utility->bRegistryReadWrite(key, L"UpperFilters", data, true, kRegMultiSz));
  std::wstring read;
  ASSERT_TRUE(utility->bRegistryReadWrite(key, L"UpperFilters", read, false, kRegMultiSz));
  // The multi-string "TALXFILTER\0usbhub3" ends with two NULs, so its read form has the inner
  // blank and two trailing blanks.
  EXPECT_EQ(read, L"TALXFILTER usbhub3  ");
  ASSERT_TRUE(utility->bRegistryReadWrite(kCurrentVersion, L"CurrentBuildNumber", read, false, kRegSz));
  // A REG_SZ keeps its one terminator, as a single trailing blank after 19045.
  EXPECT_EQ(read, L"19045 ");
}

TEST_F(UtilityTest, RegistryKeysAreNeverCreated) {
  // Level 1 turns on debug output, so failures can be counted below.
  vDEBUG_SetLevel(1);
  std::wstring data = {1};
  // Writing to a missing key fails and must not leave the key behind, which the next line checks.
  EXPECT_FALSE(utility->bRegistryReadWrite(L"SYSTEM\\NoSuchKey", L"Value", data, true, kRegDword));
  EXPECT_NE(os::Env().RegOpenKey(L"SYSTEM\\NoSuchKey", false), 0u);
  EXPECT_FALSE(utility->bRegistryReadWrite(L"SYSTEM\\NoSuchKey", L"Value", data, false, kRegDword));
  // A missing value under an existing key also fails, but it is not logged, so only two lines
  // appear.
  EXPECT_FALSE(utility->bRegistryReadWrite(kCurrentVersion, L"NoSuchValue", data, false, kRegSz));
  auto lines = Machine().DebugLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"RegCreateKeyEx fail, szSubKeyHub3=SYSTEM\\NoSuchKey, dwErrorCode=2"), std::wstring::npos);
  EXPECT_NE(lines[1].find(L"RegOpenKeyExW fail, szSubKeyHub3=SYSTEM\\NoSuchKey"), std::wstring::npos);
}

// ---------------------------------------------------------------- processes

TEST_F(UtilityTest, ProcessesByExactBaseName) {
  // Three entries share the name: 901 differs only in case, and 902 cannot be opened.
  Boot(Scenario({{"processes",
                  {{{"name", "7316FWUpgradeTool.exe"}, {"pid", 900}},
                   {{"name", "7316fwupgradetool.exe"}, {"pid", 901}},
                   {{"name", "7316FWUpgradeTool.exe"}, {"pid", 902}, {"canOpen", false}}}}}));
  uint32_t self = os::Env().CurrentProcessId();
  int expected = self == 900 ? 1 : 2;  // this copy counts too when the machine lists it
  // Matching is case-sensitive and skips processes that cannot be opened, so neither 901 nor 902
  // is counted.
  EXPECT_EQ(utility->DetectProcess(L"7316FWUpgradeTool.exe"), expected);
  EXPECT_EQ(utility->DetectProcess(L"explorer.exe"), 0);
  uint32_t first = utility->GetProcessID(L"7316FWUpgradeTool.exe");
  EXPECT_NE(first, 901u);
  EXPECT_NE(first, 902u);
  EXPECT_EQ(utility->GetProcessID(L"nothing.exe"), 0u);

  // After 901 is killed, its exact lower-case name matches nothing, which shows that it left the
  // list.
  EXPECT_TRUE(utility->KillProcess(901, 0));
  EXPECT_EQ(utility->DetectProcess(L"7316fwupgradetool.exe"), 0);
  // A pid that is not running cannot be killed.
  EXPECT_FALSE(utility->KillProcess(55555, 0));
}

TEST_F(UtilityTest, ProcessListFailureCountsNothing) {
  // When process enumeration fails, the count is zero and the pid is 0, the same as no match.
  Boot(Scenario({{"faults", {{"enumProcessesError", 5}}}}));
  EXPECT_EQ(utility->DetectProcess(L"7316FWUpgradeTool.exe"), 0);
  EXPECT_EQ(utility->GetProcessID(L"7316FWUpgradeTool.exe"), 0u);
}

// ---------------------------------------------------------------- files

TEST_F(UtilityTest, PathChecks) {
  Boot(Scenario({{"files",
                  {{{"path", "C:\\Data"}, {"directory", true}},
                   {{"path", "C:\\Data\\ro.bin"}, {"text", "x"}, {"readOnly", true}},
                   {{"path", "C:\\Data\\rw.bin"}, {"text", "x"}}}}}));
  EXPECT_TRUE(utility->bCheckFilePathExists(L"C:\\Data", true));
  // Lookup ignores letter case and accepts forward slashes.
  EXPECT_TRUE(utility->bCheckFilePathExists(L"c:/data/RW.BIN", true));
  EXPECT_TRUE(Machine().MessageBoxes().empty());
  // A read-only file fails the check made with true.
  EXPECT_FALSE(utility->bCheckFilePathExists(L"C:\\Data\\ro.bin", true));
  EXPECT_FALSE(utility->bCheckFilePathExists(L"C:\\Data\\none.bin", true));
  EXPECT_FALSE(utility->bCheckFilePathExists(L"C:\\Data\\none.bin", false));
  auto boxes = Machine().MessageBoxes();
  // Three calls failed but only two boxes appeared: the call with false raised none.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, L"C:\\Data\\ro.bin File/Path Not Read/Write");
  EXPECT_EQ(boxes[1].text, L"C:\\Data\\none.bin File/Path Not Exist");

  // Wildcard patterns are matched against the directory listing.
  EXPECT_TRUE(utility->bFindFileExists(L"C:\\Data\\*.bin"));
  EXPECT_FALSE(utility->bFindFileExists(L"C:\\Data\\*.sys"));
}

TEST_F(UtilityTest, FileVersionText) {
  Boot(Scenario({{"files",
                  {{{"path", "C:\\Windows\\System32\\drivers\\x.sys"}, {"version", "1.0.7.0"}},
                   {{"path", "C:\\Data\\plain.txt"}, {"text", "no version here"}}}}}));
  EXPECT_EQ(utility->vGetFileVersionInfo(L"C:\\Windows\\System32\\drivers\\x.sys"), L"1.0.7.0");
  // A file without a version resource and a missing file both give an empty string.
  EXPECT_EQ(utility->vGetFileVersionInfo(L"C:\\Data\\plain.txt"), L"");
  EXPECT_EQ(utility->vGetFileVersionInfo(L"C:\\Data\\missing.sys"), L"");
}

// ---------------------------------------------------------------- text and numbers

TEST_F(UtilityTest, CodePageRoundTrip) {
  // Converts through the multibyte code page and back; ASCII text survives unchanged.
  EXPECT_EQ(utility->WideStrToMultiStr(L"USB Root Hub (USB 3.0)"), L"USB Root Hub (USB 3.0)");
  std::wstring back = utility->WideStrToMultiStr(L"Hub \u4e2d");
  EXPECT_EQ(back.substr(0, 4), L"Hub ");
  // A character the code page cannot hold does not come back as itself, while the ASCII prefix
  // stays intact.
  EXPECT_NE(back, L"Hub \u4e2d");
}

TEST_F(UtilityTest, HexTextReading) {
  struct Case {
    std::wstring text;
    uint32_t value;
  };
  // The expected values fix the conversion as it stands. Each character adds four bits, so
  // "123456789" keeps only its low 32 bits. 'G' counts 16, 'a' counts 30 and 'f' 35, so "1a" is
  // 1*16+30 = 46. 'Z', '@', the CJK letter and the leading blank add 0.
  const Case cases[] = {
      {L"1A", 26},       {L"1a", 46},  {L"FF", 255}, {L"0570", 0x570}, {L"", 0},
      {L" 3", 3},        {L"G", 16},   {L"Z", 0},    {L"f", 35},       {L"123456789", 0x23456789},
      {L"\u4e2d", 0},    {L"@", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(utility->nHexTextToValue(c.text), c.value);
}

TEST_F(UtilityTest, Crc32TableIsTheZlibTable) {
  utility->vBuildCrc32Table();
  EXPECT_EQ(utility->m_Crc32Table[0], 0u);
  EXPECT_EQ(utility->m_Crc32Table[1], 0x77073096u);
  EXPECT_EQ(utility->m_Crc32Table[255], 0x2D02EF8Du);
  // Runs the reflected, table-driven CRC-32 over "123456789", starting from all ones and inverting
  // at the end; 0xCBF43926 is the standard check value for that input.
  uint32_t crc = 0xFFFFFFFF;
  for (char c : std::string("123456789"))
    crc = utility->m_Crc32Table[(crc ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  EXPECT_EQ(crc ^ 0xFFFFFFFF, 0xCBF43926u);
}

// ---------------------------------------------------------------- restart and locks

TEST_F(UtilityTest, RestartIsRecordedNeverDone) {
  // The simulated machine only counts restart requests.
  EXPECT_TRUE(utility->bRestartSystem());
  EXPECT_EQ(Machine().RestartCount(), 1);
  // With a restart fault injected, the call fails and nothing is counted.
  Boot(Scenario({{"faults", {{"restartMachineError", 1314}}}}));
  EXPECT_FALSE(utility->bRestartSystem());
  EXPECT_EQ(Machine().RestartCount(), 0);
}

TEST_F(UtilityTest, SixLocksLiveBetweenCreateAndDelete) {
  // The lock pointers are null until vInitializeCriticalSection creates them.
  EXPECT_FALSE(utility->m_UpdateFirmwareCriticalSection);
  utility->vInitializeCriticalSection();
  for (auto* lock : {&utility->m_ThreadCriticalSection, &utility->m_UpdateFirmwareCriticalSection,
                     &utility->m_EnumCriticalSection, &utility->m_UpdateConfigurationCriticalSection,
                     &utility->m_CPURSTCriticalSection, &utility->m_VerifyFWCriticalSection}) {
    ASSERT_TRUE(*lock);
    // Taking and releasing each lock shows that the object can be used, not just that it exists.
    os::LockGuard guard(**lock);
  }
  // After the delete, the pointers are null again.
  utility->vDeleteCriticalSection();
  EXPECT_FALSE(utility->m_EnumCriticalSection);
}

}  // namespace
