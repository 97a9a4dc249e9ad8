/*
 * Tests the debug log: which kinds of line each level prints, how a line is prefixed and
 * formatted, how an overlong message is cut, and that lines from several threads arrive whole.
 * Each test reads the printed lines back from the simulated machine the fixture holds. The last
 * two tests load the dialog's configuration and parse its command line, then check that parsing
 * leaves logging off without /dbg and sets the level from it.
 */
#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "platform/hub_utility.h"
#include "tests/support/sim_pc.h"

namespace {

// Each prefix is seven characters, CR LF and a five-character kind, which is why the level test
// compares the first seven characters of each line.
const std::wstring kMsg = L"\r\nMSG::";
const std::wstring kWrn = L"\r\nWRN::";
const std::wstring kErr = L"\r\nERR::";

class DebugLogTest : public ::testing::Test {
 protected:
  // The level is global and outlives the fixture, so each test hands it back at 0.
  void TearDown() override { vDEBUG_SetLevel(0); }
  std::vector<std::wstring> Lines() { return pc.Machine().DebugLines(); }
  testsupport::SimPc pc;
};

struct LevelCase {
  int level;
  std::set<std::wstring> prefixes;  // the kinds printed at this level
};

class DebugLogLevels : public DebugLogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(DebugLogLevels, PrintsOnlyTheKindsOfItsLevel) {
  vDEBUG_SetLevel(GetParam().level);
  vDEBUG_MSG_printf(L"%s:%d: message", L"T::F", 1);
  vDEBUG_WRN_printf(L"%s:%d: warning", L"T::F", 2);
  vDEBUG_ERR_printf(L"%s:%d: error", L"T::F", 3);
  std::set<std::wstring> seen;
  for (const auto& line : Lines()) seen.insert(line.substr(0, 7));
  EXPECT_EQ(seen, GetParam().prefixes);
}

// Level 1 prints only errors, 2 adds warnings and 3 adds messages; 255 prints the same three kinds
// as 3.
INSTANTIATE_TEST_SUITE_P(Levels, DebugLogLevels,
                         ::testing::Values(LevelCase{0, {}}, LevelCase{1, {kErr}}, LevelCase{2, {kErr, kWrn}},
                                           LevelCase{3, {kErr, kWrn, kMsg}}, LevelCase{255, {kErr, kWrn, kMsg}}));

TEST_F(DebugLogTest, LineIsPrefixFunctionLineAndText) {
  vDEBUG_SetLevel(3);
  vDEBUG_ERR_printf(L"%s:%d: Driver Handle is NULL", L"CTALXFILTER0::IO_Sync", 42);
  // String objects are passed as they are: %s and %ws take a std::wstring, %S a std::string, and
  // %02X prints 0xAB as AB.
  vDEBUG_MSG_printf(L"%s:%d: wide [%s] narrow [%S] ws [%ws] hex %02X", L"A::B", 7, std::wstring(L"w"), std::string("n"),
                    std::wstring(L"k"), 0xAB);
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], L"\r\nERR::CTALXFILTER0::IO_Sync:42: Driver Handle is NULL");
  EXPECT_EQ(Lines()[1], L"\r\nMSG::A::B:7: wide [w] narrow [n] ws [k] hex AB");
}

TEST_F(DebugLogTest, VeryLongMessageIsCutToOneBufferLine) {
  vDEBUG_SetLevel(3);
  std::wstring huge(100000, L'x');
  vDEBUG_MSG_printf(L"%s:%d: [%s]", L"T::F", 1, huge);
  ASSERT_EQ(Lines().size(), 1u);
  const std::wstring line = Lines()[0];
  EXPECT_EQ(line.size(), debuglog::kLineChars - 1);
  EXPECT_EQ(line.substr(0, 15), L"\r\nMSG::T::F:1: ");
  // The prefix and "T::F:1: " take 15 characters and "[" the 16th, so from index 16 to the end
  // only x remains and the closing bracket is cut off.
  EXPECT_EQ(line.find_first_not_of(L'x', 16), std::wstring::npos);
}

TEST_F(DebugLogTest, ConcurrentThreadsPrintWholeLines) {
  vDEBUG_SetLevel(3);
  constexpr int kThreads = 6;
  constexpr int kLinesEach = 200;
  auto expected = [](int thread, int line) {
    return kErr + L"T::F:" + std::to_wstring(line) + L": thread " + std::to_wstring(thread) + L" " +
           std::wstring(300, static_cast<wchar_t>(L'a' + thread));
  };
  std::vector<std::unique_ptr<os::Thread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(os::Env().StartThread([t] {
      std::wstring payload(300, static_cast<wchar_t>(L'a' + t));
      for (int i = 0; i < kLinesEach; ++i) vDEBUG_ERR_printf(L"%s:%d: thread %d %s", L"T::F", i, t, payload);
    }));
  }
  for (auto& thread : threads) ASSERT_TRUE(thread->Join(os::kInfinite));

  std::multiset<std::wstring> want;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLinesEach; ++i) want.insert(expected(t, i));
  auto lines = Lines();
  // Comparing multisets ignores how the threads interleave but still needs each of the 1200 lines
  // exactly once and whole, with none split or mixed with another.
  EXPECT_EQ(std::multiset<std::wstring>(lines.begin(), lines.end()), want);
}

TEST_F(DebugLogTest, NothingIsPrintedWithoutDbgOption) {
  // A level left over from before is reset by the command line.
  vDEBUG_SetLevel(3);
  vDEBUG_SetLevel(0);
  pUtility = std::make_unique<CHubUtility>();  // start-up logging happens before parsing
  {
    CMy508FWUpgradeToolDlg dialog;
    dialog.g_strInitCmd = L"/A /P3 0570 /C 23021117";
    ASSERT_TRUE(dialog.bLoadConfiguration());
    // Parsing this command line ends the process by throwing os::ProcessExit, which is caught here
    // so the log can still be checked.
    EXPECT_THROW(dialog.vParseCommandLine(), os::ProcessExit);
  }
  pUtility.reset();
  // Start-up logging and parsing both ran at level 0, so not one line was printed.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(DebugLogTest, DbgOptionSetsTheLevelInHexadecimal) {
  pUtility = std::make_unique<CHubUtility>();
  {
    CMy508FWUpgradeToolDlg dialog;
    dialog.g_strInitCmd = L"/dbg ff /VID 174D /C 230211170000";
    ASSERT_TRUE(dialog.bLoadConfiguration());
    dialog.vParseCommandLine();
    EXPECT_EQ(g_iDebugLevel.load(), 255);
  }
  pUtility.reset();
  bool sawVid = false;
  // Finding the VID message shows that logging was on while /VID was read.
  for (const auto& line : Lines())
    sawVid |= line.find(L"Assign Target VID Hubs!!, pUtility.m_strVID_Indetify=[174D]") != std::wstring::npos;
  EXPECT_TRUE(sawVid);
}

}  // namespace
