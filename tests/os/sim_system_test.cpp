/*
 * Tests the built-in scenario and the machine-wide services of `SimMachine`: paths, version
 * reporting and WOW64, message boxes, the exit trap, console and debug output, restart counting,
 * embedded resources, temp path form and refused scenarios. Each test builds machines through the
 * `SimMachineTest` fixture's `Make`, often from a changed copy of `DefaultScenario`, and `Make`
 * may be called several times in one test, once per case.
 */
#include <gtest/gtest.h>

#include "os/sim/sim_registry.h"
#include "resources/embedded.h"
#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::SimMachineTest;
using SimSystem = SimMachineTest;

TEST_F(SimSystem, DefaultMachine) {
  auto& m = Make();
  EXPECT_EQ(m.ModuleFileName(), L"C:\\TLXTool\\7316FWUpgradeTool.exe");
  EXPECT_EQ(m.CurrentDirectory(), L"C:\\TLXTool");
  EXPECT_EQ(m.TempPath(), L"C:\\Users\\Tech\\AppData\\Local\\Temp\\");
  EXPECT_EQ(m.SystemDirectory(), L"C:\\Windows\\system32");
  EXPECT_TRUE(m.HasIsWow64Process());
  EXPECT_TRUE(m.IsWow64Process());
  EXPECT_EQ(m.CurrentProcessId(), 7316u);
  EXPECT_EQ(m.NowMs(), 0u);
  auto version = m.FileVersion(m.ModuleFileName());
  ASSERT_TRUE(version);
  // The module's file version comes from the scenario, read as four 16-bit parts.
  EXPECT_EQ(*version, (std::array<uint16_t, 4>{3, 0, 0, 3}));
  // No filter driver yet: not among the upper filters, no driver file.
  RegValue v;
  // With no filter driver, the USB class key has no `UpperFilters` value, so the query returns a
  // nonzero error.
  EXPECT_NE(m.RegQueryValue(L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
                            L"UpperFilters", &v),
            0u);
  // Between these two calls the System32 drivers folder is checked without redirection: it exists,
  // and the driver file is missing (error 2). After the revert, the SysWOW64 drivers folder is
  // checked.
  m.DisableFsRedirection();
  EXPECT_EQ(m.Access(L"C:\\Windows\\System32\\drivers\\vudovezovire.sys", 0), 2);
  EXPECT_TRUE(m.IsDirectory(L"C:\\Windows\\System32\\drivers"));
  m.RevertFsRedirection();
  EXPECT_TRUE(m.IsDirectory(L"C:\\Windows\\SysWOW64\\drivers"));
  int tools = 0;
  const auto processes = m.EnumProcesses(nullptr).value();
  // The comparison adds 1 for each process named like the tool, so exactly one copy runs by
  // default.
  for (const auto& p : processes) tools += p.baseName == L"7316FWUpgradeTool.exe";
  EXPECT_EQ(tools, 1);
  EXPECT_TRUE(SimMachine::DefaultScenario().contains("usb"));
}

// Each case gives a `windows` section and the version that `GetVersionEx` must return. A major-10
// machine without `reportedMajor`/`reportedMinor` reports 6.2 build 9200; with them it reports
// those numbers and its own build. `bits` 32 or `wow64` false turn WOW64 off.
TEST_F(SimSystem, VersionAsTheProgramSeesIt) {
  struct Case {
    nlohmann::json windows;
    WindowsVersion expected;
    bool wow64;
  };
  const Case cases[] = {
      {{{"major", 10}, {"minor", 0}, {"build", 19045}}, {6, 2, 9200, 2}, true},
      {{{"major", 10}, {"build", 22631}, {"reportedMajor", 10}, {"reportedMinor", 0}}, {10, 0, 22631, 2}, true},
      {{{"major", 6}, {"minor", 3}, {"build", 9600}}, {6, 3, 9600, 2}, true},
      {{{"major", 6}, {"minor", 1}, {"build", 7601}, {"bits", 32}}, {6, 1, 7601, 2}, false},
      {{{"major", 6}, {"minor", 1}, {"build", 7601}, {"wow64", false}}, {6, 1, 7601, 2}, false},
  };
  for (const auto& c : cases) {
    auto scenario = SimMachine::DefaultScenario();
    // Only the `windows` section is replaced; the rest of the built-in scenario stays.
    scenario["windows"] = c.windows;
    auto& m = Make(scenario);
    auto v = m.GetVersionEx();
    EXPECT_EQ(v.major, c.expected.major) << c.windows.dump();
    EXPECT_EQ(v.minor, c.expected.minor) << c.windows.dump();
    EXPECT_EQ(v.build, c.expected.build) << c.windows.dump();
    EXPECT_EQ(v.platformId, 2u);
    EXPECT_EQ(m.IsWow64Process(), c.wow64) << c.windows.dump();
  }
}

// Scripted answers are used in order, 2 and then 7. When the script is empty, the box answers 1.
// `SetMessageBoxAnswers` gives a new script, and a presenter function can choose the answer from
// the text. Every box is recorded with its style and answer, the presenter's included, five in
// all.
TEST_F(SimSystem, MessageBoxesAnswerFromPresenterScriptOrOk) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["messageBoxAnswers"] = {2, 7};
  auto& m = Make(scenario);
  EXPECT_EQ(m.MessageBox(L"Update again?", L"Question", 0x21), 2);
  EXPECT_EQ(m.MessageBox(L"b", L"Error", 0x10), 7);
  EXPECT_EQ(m.MessageBox(L"c", L"Error", 0x10), 1);
  m.SetMessageBoxAnswers({4});
  EXPECT_EQ(m.MessageBox(L"d", L"", 0), 4);
  m.SetMessageBoxPresenter([](const std::wstring& text, const std::wstring&, uint32_t) {
    return text == L"cancel me" ? 2 : 1;
  });
  EXPECT_EQ(m.MessageBox(L"cancel me", L"Question", 0x21), 2);
  auto shown = m.MessageBoxes();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].text, L"Update again?");
  EXPECT_EQ(shown[0].caption, L"Question");
  EXPECT_EQ(shown[0].style, 0x21u);
  EXPECT_EQ(shown[0].answer, 2);
  EXPECT_EQ(shown[4].answer, 2);
}

TEST_F(SimSystem, ExitProcessIsTrappedForTests) {
  auto& m = Make();
  // `ExitProcess` throws `ProcessExit` carrying the code instead of ending the test process;
  // `FAIL` runs only if the call returns.
  try {
    m.ExitProcess(-20);
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, -20);
  }
}

TEST_F(SimSystem, ConsoleAndDebugChannelsAreRecorded) {
  auto& m = Make();
  // Debug output is recorded verbatim, including the leading CR LF and the non-ASCII character.
  m.DebugOutput(L"\r\nMSG::x:1: hello \u00e9");
  EXPECT_EQ(m.DebugLines(), (std::vector<std::wstring>{L"\r\nMSG::x:1: hello \u00e9"}));
  EXPECT_FALSE(m.ConsoleAttached());
  m.ConsoleWrite("before\r\n");  // recorded, though no console shows it
  // Only while a console is attached do writes reach stdout; `ConsoleText` keeps every write,
  // attached or not.
  m.AttachConsole();
  EXPECT_TRUE(m.ConsoleAttached());
  ::testing::internal::CaptureStdout();
  m.ConsoleWrite("=====TALX Hub FWUpg Tool======\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "=====TALX Hub FWUpg Tool======\r\n");
  m.DetachConsole();
  EXPECT_FALSE(m.ConsoleAttached());
  EXPECT_EQ(m.ConsoleText(), "before\r\n=====TALX Hub FWUpg Tool======\r\n");
}

TEST_F(SimSystem, RestartIsCountedNeverPerformed) {
  auto& m = Make();
  EXPECT_EQ(m.RestartMachine(), 0u);
  EXPECT_EQ(m.RestartMachine(), 0u);
  EXPECT_EQ(m.RestartCount(), 2);
  auto scenario = SimMachine::DefaultScenario();
  // With a `restartMachineError` fault, `RestartMachine` returns that error and the restart is not
  // counted.
  scenario["faults"] = {{"restartMachineError", 1314}};
  auto& refused = Make(scenario);
  EXPECT_EQ(refused.RestartMachine(), 1314u);
  EXPECT_EQ(refused.RestartCount(), 0);
}

TEST_F(SimSystem, ResourcesAreTheEmbeddedPayloadsUnlessReplaced) {
  auto& plain = Make();
  // Each embedded payload is found by its type and id, with the size that the resource table
  // lists.
  for (const auto& r : resources::All()) {
    auto data = plain.FindResource(r.type, r.id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), r.size);
  }
  auto ini = plain.FindResource(L"ini", 167);  // type names ignore case
  ASSERT_TRUE(ini);
  EXPECT_FALSE(plain.FindResource(L"INI", 999));
  EXPECT_FALSE(plain.FindResource(L"EXE", 167));

  auto scenario = SimMachine::DefaultScenario();
  // Three forms of replacement: literal text, removal, and hex bytes. Type names here are given in
  // either case.
  scenario["resources"] = {{{"type", "INI"}, {"id", 167}, {"text", "TLX508xFW.BIN\r\n"}},
                           {{"type", "ini"}, {"id", 138}, {"remove", true}},
                           {{"type", "EXE"}, {"id", 152}, {"hex", "4d5a"}}};
  auto& replaced = Make(scenario);
  auto text = replaced.FindResource(L"INI", 167);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "TLX508xFW.BIN\r\n");
  EXPECT_FALSE(replaced.FindResource(L"INI", 138));
  // The hex string is read two digits per byte, so "4d5a" gives two bytes.
  EXPECT_EQ(replaced.FindResource(L"EXE", 152), (Bytes{'M', 'Z'}));
}

// GetTempPathW answers a full path ending with a backslash, whatever
// separators the scenario wrote.
TEST_F(SimSystem, TheTempPathEndsWithABackslash) {
  // Mixed or doubled separators and a trailing slash collapse to a single trailing backslash, and
  // the lower-case drive letter is upper-cased. A bare drive root stays "C:\\".
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"C:\\Temp", L"C:\\Temp\\"},
      {"C:\\Temp\\", L"C:\\Temp\\"},
      {"C:\\Temp\\/", L"C:\\Temp\\"},
      {"c:/Users/Tech/", L"C:\\Users\\Tech\\"},
      {"C:\\", L"C:\\"},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    auto scenario = SimMachine::DefaultScenario();
    scenario["temp"] = given;
    EXPECT_EQ(Make(scenario).TempPath(), expected);
  }
}

// Each scenario must make the constructor throw: not an object, a 16-bit system, a 32-bit system
// claiming WOW64, a relative module path, a relative or empty temp path, an unreadable driver
// version, hex with non-hex digits, and a `REG_SZ` value given as a number.
TEST_F(SimSystem, MalformedScenariosAreRefused) {
  const nlohmann::json bad[] = {
      nlohmann::json::array(),
      {{"windows", {{"bits", 16}}}},
      {{"windows", {{"bits", 32}, {"wow64", true}}}},
      {{"module", "relative.exe"}},
      {{"temp", "Temp\\"}},
      {{"temp", ""}},
      {{"filterDriver", {{"installed", true}, {"version", "1.0.x"}}}},
      {{"files", {{{"path", "C:\\a"}, {"hex", "zz"}}}}},
      {{"registry", {{"KEY", {{"V", {{"type", "REG_SZ"}, {"value", 3}}}}}}}},
  };
  for (const auto& scenario : bad) EXPECT_ANY_THROW(SimMachine(scenario, root_)) << scenario.dump();
}

}  // namespace
}  // namespace os::sim
