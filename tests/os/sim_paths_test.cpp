/*
 * Checks the text helpers the simulated machine builds on: Windows path resolution against a
 * current folder, case-blind wildcards, command-line splitting and program/argument extraction,
 * UTF-16 and UTF-8, hex and base64, and the Windows-1252 code page. Each test feeds a table of
 * inputs to one free function and compares its answer, so none needs a machine or the fixture.
 */
#include <gtest/gtest.h>

#include "os/sim/ansi_codepage.h"
#include "os/sim/command_line.h"
#include "os/sim/sim_text.h"
#include "os/sim/win_path.h"

namespace os::sim {
namespace {

// Cases resolve against the current folder C:\TLXTool. Relative names join it, and '..' never
// climbs above the drive root, so three levels up still give C:\x.txt. Trailing dots and spaces
// drop off each name, so 'TLXTool.' becomes 'TLXTool', while '...' stays a name. 'D:x.txt' lands
// at D:'s root because the current folder is on C.
TEST(WindowsPaths, ResolveLikeWindows) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {L"C:\\a\\b", L"C:\\a\\b"},
      {L"c:/a/b", L"C:\\a\\b"},
      {L"C:\\a\\\\b\\", L"C:\\a\\b"},
      {L"x.txt", L"C:\\TLXTool\\x.txt"},
      {L".\\x.txt", L"C:\\TLXTool\\x.txt"},
      {L"..\\x.txt", L"C:\\x.txt"},
      {L"..\\..\\..\\x.txt", L"C:\\x.txt"},
      {L"\\Windows", L"C:\\Windows"},
      {L"C:x.txt", L"C:\\TLXTool\\x.txt"},
      {L"D:x.txt", L"D:\\x.txt"},
      {L"C:\\TLXTool.\\devcon.exe", L"C:\\TLXTool\\devcon.exe"},
      {L"C:\\Temp\\TLX508xFW.\\devconAMD64.exe", L"C:\\Temp\\TLX508xFW\\devconAMD64.exe"},
      {L"C:\\a\\name. . ", L"C:\\a\\name"},
      {L"C:\\a\\...\\b", L"C:\\a\\...\\b"},
      {L"\\\\?\\C:\\a", L"C:\\a"},
      {L"\\\\server\\share", nullptr},
      {L"", nullptr},
      {L"C:\\a|b", nullptr},
      {L"1:\\a", nullptr},
  };
  for (const auto& c : cases) {
    uint32_t error = 0;
    auto p = winpath::Resolve(c.path, L"C:\\TLXTool", &error);
    if (c.expected) {
      ASSERT_TRUE(p) << std::string(c.path, c.path + wcslen(c.path));
      EXPECT_EQ(p->Text(), c.expected);
    } else {
      EXPECT_FALSE(p);
      EXPECT_NE(error, 0u);
    }
  }
}

TEST(WindowsPaths, WildcardsMatchIgnoringCase) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  };
  // '*.*' matching 'noext' keeps the Windows rule that the dot may be absent, and '*.sys' failing
  // on 'a.sys.bak' shows that the whole name must match.
  const Case cases[] = {
      {L"*", L"abc", true},          {L"*.*", L"noext", true},     {L"*.SYS", L"a.sys", true},
      {L"*.sys", L"a.sys.bak", false}, {L"a?c", L"ABC", true},      {L"a?c", L"ac", false},
      {L"*b*", L"abc", true},        {L"a*c*e", L"abcdxe", true},  {L"a*c*e", L"abcdx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::WildcardMatch(c.pattern, c.name), c.match);
}

TEST(CommandLines, SplitWithWindowsQuoting) {
  // In the line itself, d\\"e f" has two backslashes before a quote, which become one backslash
  // and open quoting, giving d\e f. In g\"h the single backslash makes the quote literal.
  EXPECT_EQ(SplitCommandLine(L"\"C:\\Program Files\\x.exe\" a \"b c\" d\\\\\"e f\" g\\\"h"),
            (std::vector<std::wstring>{L"C:\\Program Files\\x.exe", L"a", L"b c", L"d\\e f", L"g\"h"}));
  EXPECT_EQ(SplitCommandLine(L"  rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 .\\vudovezovire.inf"),
            (std::vector<std::wstring>{L"rundll32.exe", L"setupapi,InstallHinfSection", L"DefaultInstall", L"132",
                                       L".\\vudovezovire.inf"}));
  EXPECT_TRUE(SplitCommandLine(L"   ").empty());
}

TEST(CommandLines, ProgramAndArgumentsOfALaunch) {
  ProcessLaunch plain;
  plain.commandLine = L"C:\\TLXTool.\\devcon.exe Restart USB\\VID_3A9E&PID_0570";
  auto call = ProgramCallOf(plain);
  EXPECT_EQ(call.program, L"C:\\TLXTool.\\devcon.exe");
  EXPECT_EQ(call.args, (std::vector<std::wstring>{L"Restart", L"USB\\VID_3A9E&PID_0570"}));

  ProcessLaunch shell;  // ShellExecuteEx: file and parameters
  shell.application = L"C:\\TLXTool.\\devconAMD64.exe";
  shell.commandLine = L"Restart USB\\VID_3A9E&PID_0570";
  shell.viaShell = true;
  EXPECT_EQ(ProgramCallOf(shell).args, call.args);

  ProcessLaunch both;  // CreateProcessW with both: the line repeats the program
  both.application = L"C:\\x\\devcon.exe";
  both.commandLine = L"devcon.exe Restart ID";
  // The first token, devcon.exe, is dropped as the repeated program name even though it differs
  // from the full application path.
  EXPECT_EQ(ProgramCallOf(both).args, (std::vector<std::wstring>{L"Restart", L"ID"}));
  EXPECT_EQ(BaseName(L"C:\\a/b\\devcon.exe"), L"devcon.exe");
}

TEST(Texts, Utf16AndUtf8RoundTrip) {
  const std::wstring sample = L"A\u00e9\u20ac\U0001F600z";
  auto utf16 = text::ToUtf16le(sample);
  EXPECT_EQ(utf16.size(), 12u);  // 4 units + a surrogate pair
  EXPECT_EQ(text::FromUtf16le(utf16.data(), utf16.size()), sample);
  EXPECT_EQ(text::FromUtf8(text::ToUtf8(sample)), sample);
  // Each byte that cannot start or finish a sequence becomes its own U+FFFD, so the cut two-byte
  // sequence below yields two of them.
  EXPECT_EQ(text::FromUtf8("a\xff"), L"a\uFFFD");  // malformed byte
  EXPECT_EQ(text::FromUtf8("\xe2\x82"), L"\uFFFD\uFFFD");  // cut sequence
}

TEST(Texts, HexAndBase64) {
  std::vector<uint8_t> bytes{0, 1, 0x7f, 0x80, 0xff};
  EXPECT_EQ(text::ToHex(bytes), "00017f80ff");
  EXPECT_EQ(text::FromHex("00 01 7F 80 ff"), bytes);
  EXPECT_FALSE(text::FromHex("0g"));
  EXPECT_FALSE(text::FromHex("123"));
  // Lengths 0 to 5 cover every remainder modulo 3, so each base64 padding form is round-tripped.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + n);
    EXPECT_EQ(text::FromBase64(text::ToBase64(part)), part);
  }
  EXPECT_EQ(text::ToBase64({'M', 'a', 'n'}), "TWFu");
  EXPECT_FALSE(text::FromBase64("TW*u"));
}

TEST(AnsiCodePage, Windows1252WithQuestionMarks) {
  // A character with no Windows-1252 byte becomes '?', and one beyond U+FFFF gives a single '?',
  // not one per surrogate half.
  EXPECT_EQ(WideToCp1252(L"Hub \u20ac \u00e9 \u4e2d"), "Hub \x80 \xe9 ?");
  EXPECT_EQ(WideToCp1252(L"\U0001F600"), "?");
  EXPECT_EQ(Cp1252ToWide("\x80\x9f\xff\x81"), L"\u20ac\u0178\u00ff\u0081");
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(WideToCp1252(Cp1252ToWide(all)), all);
}

}  // namespace
}  // namespace os::sim
