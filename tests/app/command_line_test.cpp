// The command line: options, their arguments, rejected lines and run modes.
#include <gtest/gtest.h>

#include <functional>

#include "app/application.h"
#include "base/debug_log.h"
#include "tests/support/dialog_fixture.h"

namespace {

using testsupport::kCarriedImage;
using testsupport::kProgramDir;

// One row of the table-driven parse test. `name` becomes the test's suffix. `exit` is what Parse
// must return: nullopt means initialisation goes on, 0 means a clean stop and -10 means the line
// is rejected. `check`, which may be null, then inspects the dialog and the hub utility.
struct ParseCase {
  const char* name;
  std::wstring commandLine;
  std::optional<int> exit;  // nullopt: the initialisation goes on
  std::function<void(const CMy508FWUpgradeToolDlg&, const CHubUtility&)> check;
};

class ParseCases : public testsupport::DialogTest, public ::testing::WithParamInterface<ParseCase> {};

// Two files are placed on the simulated PC before every row: a 65272-byte FW.BIN in the program
// folder and a 600-byte Other_1.bin under C:\Images. The "/U" rows name one of these, or name a
// file that is absent.
TEST_P(ParseCases, SetsWhatTheLineAsksFor) {
  const ParseCase& c = GetParam();
  pc->PutFile(kProgramDir + L"\\FW.BIN", testsupport::FirmwareImage(65272));
  pc->PutFile(L"C:\\Images\\Other_1.bin", testsupport::FirmwareImage(600));
  EXPECT_EQ(Parse(c.commandLine), c.exit);
  if (c.check) c.check(Dlg(), Utility());
}

// Rows with -10 are lines the parser refuses: /P3 together with /P2 in either order, a /C version
// that is too short, /E without /C, a missing or non-ASCII file name, and a path whose slashes are
// read as options. Rows with 0 stop after "/DOS" alone or after "/?".
const ParseCase kParseCases[] = {
    {"LowerCaseOptions", L"/dbg 2 /a", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_EQ(g_iDebugLevel.load(), 2);
       EXPECT_TRUE(d.m_bAutoMode);
       // The stored command line is the upper-cased input, so "/dbg 2 /a" is matched as "/DBG 2
       // /A" and options ignore case.
       EXPECT_EQ(d.g_strInitCmd, L"/DBG 2 /A");
     }},
    {"DbgDosAndAuto", L"/DBG 3 /DOS /A", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_EQ(g_iDebugLevel.load(), 3);
       EXPECT_TRUE(d.m_bConsole);
       EXPECT_TRUE(d.m_bAutoMode);
     }},
    {"DosAloneEndsWithZero", L"/DOS", 0, nullptr},
    {"HelpEndsWithZero", L"/A /?", 0, [](auto& d, auto&) { EXPECT_TRUE(d.m_bShowHelp); }},
    {"QuotesAreDeleted", L"\"/DOS\"", 0, [](auto& d, auto&) { EXPECT_EQ(d.g_strInitCmd, L"/DOS"); }},
    {"Vid", L"/VID 174D", std::nullopt,
     [](auto& d, auto& u) {
       EXPECT_TRUE(d.m_bAssignVID);
       // "/VID 174D" both raises the dialog's assign flag and stores the text in the utility. With
       // "/VID" last and no argument, the stored VID stays empty.
       EXPECT_EQ(u.m_strVID_Indetify, L"174D");
     }},
    {"VidAtTheEnd", L"/A /VID", std::nullopt, [](auto&, auto& u) { EXPECT_EQ(u.m_strVID_Indetify, L""); }},
    {"P3", L"/P3 0570", std::nullopt,
     [](auto&, auto& u) {
       EXPECT_EQ(u.m_strPID30_Indetify, L"0570");
       // "/P3" fills only the USB 3.0 PID and leaves the 2.0 PID empty. Giving both options makes
       // the parse return -10.
       EXPECT_EQ(u.m_strPID20_Indetify, L"");
     }},
    {"P2", L"/P2 0571", std::nullopt, [](auto&, auto& u) { EXPECT_EQ(u.m_strPID20_Indetify, L"0571"); }},
    {"P3WithP2", L"/P3 0570 /P2 0571", -10, nullptr},
    {"P2WithP3", L"/P2 0571 /P3 0570", -10, nullptr},
    {"ManufacturerText", L"/MSTR my hub /A", std::nullopt,
     [](auto& d, auto& u) {
       // The manufacturer text runs over several words up to the next option and is upper-cased,
       // so "my hub" becomes "MY HUB" and the following /A still counts.
       EXPECT_EQ(u.m_strManuString_Indetify, L"MY HUB");
       EXPECT_EQ(u.m_bChkManuString, 1);
       EXPECT_TRUE(d.m_bAutoMode);
     }},
    {"HubNumber", L"/N 2", std::nullopt,
     [](auto&, auto& u) {
       EXPECT_EQ(u.m_bAssignHubNum, 1);
       // The hub number is read as hexadecimal, so "/N 2" gives 2 and "/N A" gives 10.
       EXPECT_EQ(u.m_ucAssignHubNum, 2);
     }},
    {"HubNumberInHex", L"/N A", std::nullopt, [](auto&, auto& u) { EXPECT_EQ(u.m_ucAssignHubNum, 10); }},
    {"CheckVersionWithUnderscores", L"/C 2302_1117_0000", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_TRUE(d.m_bCheckFWVersion);
       EXPECT_FALSE(d.m_bUpdateFW);
       // Underscores are dropped from the /C version, so "2302_1117_0000" becomes the 12
       // characters "230211170000". An 8-character "/C 23021117" is rejected. /C on its own turns
       // the update off and relabels the mode control.
       EXPECT_EQ(d.m_strChkFWVer, L"230211170000");
       EXPECT_EQ(d.m_Model.Text(dlg::kIdFWVersion), L"230211170000");
       EXPECT_EQ(d.m_Model.Text(dlg::kIdModeLabel), L"Check FW Version:");
     }},
    {"CheckVersionTooShort", L"/C 23021117", -10, nullptr},
    {"ExportAlone", L"/E", -10, nullptr},
    {"ExportWithCheck", L"/C 230211170000 /E", std::nullopt,
     [](auto& d, auto&) {
       // /E is accepted only next to /C, because /C switches the default update off. Without /C,
       // export and update would both be on, and the parse returns -10.
       EXPECT_TRUE(d.m_bExportFW);
       EXPECT_TRUE(d.m_bCheckFWVersion);
       EXPECT_FALSE(d.m_bUpdateFW);
     }},
    {"CheckAndUpdate", L"/C 230211170000 /U FW.BIN", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_TRUE(d.m_bCheckFWVersion);
       // A later /U turns the update back on after /C switched it off, so the run both checks and
       // updates.
       EXPECT_TRUE(d.m_bUpdateFW);
     }},
    {"OutputVersionFile", L"/O /UN /MP", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_TRUE(d.m_bOutputVerFile);
       EXPECT_TRUE(d.m_bKeepFilterDriver);
       EXPECT_TRUE(d.m_bMPMode);
       EXPECT_TRUE(d.m_bUpdateFW);  // the update setup runs with "/O" too
       EXPECT_EQ(d.m_Model.Text(dlg::kIdModeLabel), L"Output Hub Version:");
     }},
    {"CompareSerialNumbers", L"/I", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_TRUE(d.m_bCompareSN);
       EXPECT_EQ(d.m_Model.Text(dlg::kIdModeLabel), L"Compare Serial Number:");
     }},
    {"Silent", L"/SILENT", std::nullopt,
     [](auto& d, auto&) {
       EXPECT_TRUE(d.m_bSilent);
       // /SILENT raises the message-box level to 255 and hides the dialog window.
       EXPECT_EQ(d.m_ucMsgBoxLevel, 255);
       EXPECT_FALSE(d.m_Model.WindowVisible());
     }},
    {"NoOptionsUpdatesWithTheCarriedImage", L"", std::nullopt,
     [](auto& d, auto& u) {
       // With no options the run defaults to an update with the carried image. Its version text is
       // the file name without underscores and extension: "230830_15_01_04.bin" gives
       // "230830150104".
       EXPECT_TRUE(d.m_bUpdateFW);
       EXPECT_EQ(d.m_strFWBinFile, L"230830_15_01_04.bin");
       EXPECT_EQ(u.m_strFWBinFilePath, kCarriedImage);
       EXPECT_EQ(d.m_strCurFileFWVer, L"230830150104");
     }},
    {"FileInProgramFolder", L"/U fw.bin", std::nullopt,
     [](auto& d, auto& u) {
       // A bare name is looked up in the program folder and upper-cased. The version text is then
       // the name without its extension, here "FW".
       EXPECT_EQ(u.m_strFWBinFilePath, kProgramDir + L"\\FW.BIN");
       EXPECT_EQ(d.m_strCurFileFWVer, L"FW");
     }},
    {"DotSlashFile", L"/U ./fw.bin", std::nullopt,
     [](auto&, auto& u) { EXPECT_EQ(u.m_strFWBinFilePath, kProgramDir + L"\\FW.BIN"); }},
    {"FullPathFile", L"/U \"C:\\Images\\Other_1.bin\" /A", std::nullopt,
     [](auto& d, auto& u) {
       // A full path is upper-cased as a whole. The version text strips the extension and the
       // underscores: "C:\IMAGES\OTHER_1.BIN" gives "C:\IMAGES\OTHER1".
       EXPECT_EQ(u.m_strFWBinFilePath, L"C:\\IMAGES\\OTHER_1.BIN");
       EXPECT_EQ(d.m_strCurFileFWVer, L"C:\\IMAGES\\OTHER1");
       EXPECT_TRUE(d.m_bAutoMode);
     }},
    {"RomFallsBackToTheCarriedImage", L"/U fw.rom", std::nullopt,
     [](auto&, auto& u) { EXPECT_EQ(u.m_strFWBinFilePath, kCarriedImage); }},
    {"MissingFile", L"/U NOPE.BIN", -10, nullptr},
    {"OptionInsideAPathIsAnOption", L"/U C:/ADIR/FW.BIN", -10,
     [](auto& d, auto&) { EXPECT_TRUE(d.m_bAutoMode); }},
    {"UnknownTextIsIgnored", L"/Z HELLO /A", std::nullopt, [](auto& d, auto&) { EXPECT_TRUE(d.m_bAutoMode); }},
    {"ControlAndNonAsciiText", L"/A \x01\x1b\r\u00fc\u4e2d\U0001F600", std::nullopt,
     [](auto& d, auto&) { EXPECT_TRUE(d.m_bAutoMode); }},
    {"NonAsciiFileName", L"/U \u00dcBER\u4e2d.BIN", -10, nullptr},
};

// The name generator turns each row's `name` into the test suffix, so every name must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, ParseCases, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rejected lines and their messages

using CommandLineTest = testsupport::DialogTest;

// For each refused line exactly one Error box is expected first. When `usage` is set, a second box
// with the caption "Question" follows. Every refusal also deletes the carried image that the
// update setup wrote.
TEST_F(CommandLineTest, RejectedLinesShowTheirMessageAndUsageAsStated) {
  struct Case {
    std::wstring line;
    std::wstring message;
    bool usage;
    int exit;
  };
  const Case cases[] = {
      {L"/P3 0570 /P2 0571", L"You can not check /P3 /P2 at the same time!!! ", false, -10},
      {L"/C 23021117", L"Please Input Correctly FW Version!!! ", true, -10},
      {L"/E", L"Export FW  and Update FW can not be enabled at the same time!!", false, -10},
      {L"/U NOPE.BIN", L"Input FW File is not exist!!! ", true, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    // Booting again for each case clears the boxes and files of the previous case, so the box
    // count checks one line only.
    Boot(os::sim::SimMachine::DefaultScenario());
    EXPECT_EQ(Parse(c.line), c.exit);
    auto boxes = Machine().MessageBoxes();
    ASSERT_EQ(boxes.size(), c.usage ? 2u : 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].style, mbstyle::kIconError);
    if (c.usage) {
      EXPECT_EQ(boxes[1].caption, L"Question");
    }
    // The carried image the update setup wrote is gone again.
    EXPECT_FALSE(pc->FileExists(kCarriedImage));
  }
}

// Console and silent modes still refuse these lines with -10 but show no message box.
TEST_F(CommandLineTest, ConsoleAndSilentModesShowNoBoxes) {
  for (const wchar_t* line : {L"/DOS /P3 0570 /P2 0571", L"/SILENT /C 23021117", L"/DOS /U NOPE.BIN"}) {
    Boot(os::sim::SimMachine::DefaultScenario());
    EXPECT_EQ(Parse(line), -10);
    EXPECT_TRUE(Machine().MessageBoxes().empty());
  }
}

// The usage box echoes the input after "Your Input:" and lists each option on a CRLF-ended line.
// It is shown with the question icon.
TEST_F(CommandLineTest, UsageTextIsExact) {
  Dlg().g_strInitCmd = L"/?";
  const std::wstring expected =
      L"7316FWUpgradeTool.exe  3, 0, 0, 3\r\n"
      L"Your Input: /?\r\n"
      L"Usage: 7316FWUpgradeTool.exe\t[ /? | /DBG [Level] | /DOS | /MP | /SILENT | /A | /O | /VID | /P3 PID | "
      L"/P2 PID | /MSTR [M string] | /N | /UN | /I | /E | /C [version] | /U file ] \r\n\r\n"
      L"OPTIONS\r\n"
      L"/?\tDisplay help message.\r\n"
      L"/DBG [Level]\tSet Message Level \r\n"
      L"/DOS\tEnable Console Windows \r\n"
      L"/MP\tMP Version: do not check firmware \r\n"
      L"/SILENT\tSilent Install: do not show any messages/operaions\r\n"
      L"/A\tAuto Mode: do not Need to press \"OK\" button \r\n"
      L"/O\tOutput version text file \r\n"
      L"/VID [VID]\tAssign target VID Hubs \r\n"
      L"/P3 [U3 PID]\tAssign target USB 3.0 PID Hubs  \r\n"
      L"/P2 [U2 PID]\tAssign target USB 2.0 PID Hubs  \r\n"
      L"/MSTR [M String] Assign target Hub's Manufacturing string  \r\n"
      L"/N [No.]\tSet Hubs Number \r\n"
      L"/UN\tDo not unstaill Filter Driver after program finished. \r\n"
      L"/I\tCompare serial number\t\r\n"
      L"/E [Target Number]\tExport SPI-ROM in TLX508xFW.bin file\r\n"
      L"/C [FW version]\tCheck Firmware Version\r\n"
      L"/U [file]\tUpdate FW \r\n";
  EXPECT_EQ(Parse(L"/?"), 0);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], expected);
  EXPECT_EQ(Machine().MessageBoxes()[0].style, mbstyle::kIconQuestion);
}

TEST_F(CommandLineTest, UserTextInTheUsageIsNotAFormat) {
  // User text is echoed literally, only upper-cased, so "%s%n%d" appears as "%S%N%D" in the box
  // and is not treated as a format.
  EXPECT_EQ(Parse(L"/C %s%n%d /? "), 0);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find(L"Your Input: /C %S%N%D /? \r\n"), std::wstring::npos);
}

// Each 100000-character filler follows valid options. The parse still goes on with the default
// carried image, and every debug-log line stays shorter than debuglog::kLineChars. A /C version of
// 100000 digits is refused with -10.
TEST_F(CommandLineTest, HundredThousandCharacterLines) {
  const std::wstring fillers[] = {std::wstring(100000, L'X'), std::wstring(100000, L'/'),
                                  std::wstring(100000, L'"'), std::wstring(100000, L'\x7f')};
  for (const auto& filler : fillers) {
    Boot(os::sim::SimMachine::DefaultScenario());
    EXPECT_EQ(Parse(L"/DBG 3 /A " + filler), std::nullopt);
    EXPECT_EQ(Dlg().m_strFWBinFile, L"230830_15_01_04.bin");
    for (const auto& line : Machine().DebugLines()) EXPECT_LT(line.size(), debuglog::kLineChars);
  }
  Boot(os::sim::SimMachine::DefaultScenario());
  EXPECT_EQ(Parse(L"/C " + std::wstring(100000, L'1')), -10);
}

TEST_F(CommandLineTest, FoldedTextDropsTabsAndLineFeeds) {
  // Folding removes tabs and line feeds but keeps carriage returns, so "/D\tOS\n /A\r" becomes
  // "/DOS /A\r".
  EXPECT_EQ(CMy508FWUpgradeToolApp::FoldCommandTail(L"/D\tOS\n /A\r"), L"/DOS /A\r");
  const char* argv[] = {"7316FWUpgradeTool", "/U", "C:\\My Files\\fw.bin", "\xc3\xbc\xff"};
  // Arguments are joined with single spaces and are not re-quoted, and they are decoded as UTF-8.
  // "\xc3\xbc" becomes ü, and the invalid byte "\xff" becomes U+FFFD.
  EXPECT_EQ(CMy508FWUpgradeToolApp::CommandTailFromArguments(4, argv), L"/U C:\\My Files\\fw.bin \u00fc\ufffd");
  EXPECT_EQ(Parse(CMy508FWUpgradeToolApp::FoldCommandTail(L"/D\tOS")), 0);
}

// ---------------------------------------------------------------- the firmware file

TEST_F(CommandLineTest, FirmwareFileSizes) {
  struct Case {
    size_t size;
    std::optional<int> exit;
    bool versionLogged;
  };
  // A file too short to hold the version bytes is no image the chip boots:
  // refused before anything is written (it used to pass and brick the hubs).
  const Case cases[] = {{0, -14, false},  {1, -14, false},          {100, -14, false},
                        {517, -14, false}, {518, std::nullopt, true}, {65272, std::nullopt, true},
                        {65273, -14, false}};
  // Plain images of 518 to 65272 bytes are accepted and have their version logged. Images of 517
  // bytes or fewer, or 65273 or more, return -14 with one "Invalid FW File" box and no carried
  // image. The user's own file stays in every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Boot(os::sim::SimMachine::DefaultScenario());
    pc->PutFile(kProgramDir + L"\\IMAGE.BIN", testsupport::FirmwareImage(c.size));
    EXPECT_EQ(Parse(L"/DBG 3 /A /U IMAGE.BIN"), c.exit);
    EXPECT_EQ(DebugLogHas(L"vRead Firmware Version from Binary: 230830_15_01_04"), c.versionLogged);
    EXPECT_EQ(DebugLogHas(L"bMajorType 01"), c.versionLogged);
    if (c.exit == -14) {
      EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Invalid FW File"});
      EXPECT_FALSE(pc->FileExists(kCarriedImage));
    }
    EXPECT_TRUE(pc->FileExists(kProgramDir + L"\\IMAGE.BIN"));  // the user's file stays
  }
}

namespace {
// A configuration file as "/E" exports it: the table (vendor ID 0x3A9E, valid
// checksum) and the download file of an image of `imageSize` bytes.
std::vector<uint8_t> ConfigFile(size_t imageSize) {
  // The table is 256 bytes of 0xFF. The vendor ID 0x3A9E is stored little-endian at 0x84, and byte
  // 255 holds the low byte of the sum of bytes 4 to 254. A two-byte little-endian image length,
  // the image, the end marker 0x4B and the low byte of the image sum follow. For 0x5000 this gives
  // 256+2+20480+2 = 20740 bytes.
  std::vector<uint8_t> file(256, 0xFF);
  file[0x84] = 0x9E, file[0x85] = 0x3A;
  unsigned sum = 0;
  for (int i = 4; i < 255; ++i) sum += file[i];
  file[255] = static_cast<uint8_t>(sum);
  std::string image = testsupport::FirmwareImage(imageSize);
  file.push_back(static_cast<uint8_t>(imageSize));
  file.push_back(static_cast<uint8_t>(imageSize >> 8));
  file.insert(file.end(), image.begin(), image.end());
  file.push_back(0x4B);
  unsigned imageSum = 0;
  for (char c : image) imageSum += static_cast<uint8_t>(c);
  file.push_back(static_cast<uint8_t>(imageSum));
  return file;
}
}  // namespace

TEST_F(CommandLineTest, ConfigurationFilesAndDumpsAreCheckedForWhatTheChipBoots) {
  using Bytes = std::vector<uint8_t>;
  // `changed` sets one byte in a copy, and `appended` adds zero bytes. `dump` adds a 57-byte
  // trailer after the image whose first six bytes copy the image's bytes at 0x200. dump(65272) is
  // 65329 bytes and is accepted, while 65330 is refused.
  auto changed = [](Bytes file, size_t at, uint8_t value) {
    file[at] = value;
    return file;
  };
  auto appended = [](Bytes file, size_t count) {
    file.resize(file.size() + count, 0x00);
    return file;
  };
  auto dump = [](size_t imageSize) {
    std::string image = testsupport::FirmwareImage(imageSize);
    Bytes file(image.begin(), image.end());
    Bytes trailer(57, 0);
    std::copy_n(file.begin() + 0x200, 6, trailer.begin());
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
  };
  // ConfigFile(65272) is 65532 bytes, more than the 65272 a plain image may have, yet it must
  // pass. This shows that config files are checked by their own layout rather than by the
  // plain-image size limit.
  const Bytes largest = ConfigFile(65272);
  const Bytes small = ConfigFile(0x5000);
  struct Case {
    const char* name;
    const wchar_t* file;
    Bytes bytes;
    std::optional<int> exit;
  };
  // "length word too short" sets the low length byte to 0xFF, so the length reads 0x50FF = 20735
  // while only 20480 image bytes follow. "erased table" fills the whole table with 0xFF, and that
  // file is also refused.
  const Case cases[] = {
      // An exported file of the largest image is longer than a plain image may be.
      {"exported largest image", L"CONFIG_230830_15_01_04.BIN", largest, std::nullopt},
      {"exported small image", L"CONFIG_230830_15_01_04.BIN", small, std::nullopt},
      {"junk after the table", L"CONFIG_230830_15_01_04.BIN", appended(Bytes(small.begin(), small.begin() + 256), 100), -14},
      {"only the table", L"CONFIG_230830_15_01_04.BIN", Bytes(small.begin(), small.begin() + 256), -14},
      {"junk after the download file", L"CONFIG_230830_15_01_04.BIN", appended(small, 32), -14},
      {"table checksum wrong", L"CONFIG_230830_15_01_04.BIN", changed(small, 255, small[255] ^ 1), -14},
      {"erased table", L"CONFIG_230830_15_01_04.BIN", [&] { Bytes b = small; std::fill_n(b.begin(), 256, 0xFF); return b; }(), -14},
      {"length word too short", L"CONFIG_230830_15_01_04.BIN", changed(small, 256, 0xFF), -14},
      {"unknown end marker", L"CONFIG_230830_15_01_04.BIN", changed(small, small.size() - 2, 0x00), -14},
      {"image checksum wrong", L"CONFIG_230830_15_01_04.BIN", changed(small, small.size() - 1, small.back() ^ 0x80), -14},
      // A dump's image is checked when it is converted; here only its size.
      {"dump of the largest image", L"TLX508XFW.BIN", dump(65272), std::nullopt},
      {"dump one byte too long", L"TLX508XFW.BIN", appended(dump(65272), 1), -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(os::sim::SimMachine::DefaultScenario());
    pc->PutFile(kProgramDir + L"\\" + c.file, std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(Parse(std::wstring(L"/DBG 3 /A /U ") + c.file), c.exit);
    // Every refused file gives exactly one "Invalid FW File" box.
    if (c.exit) {
      EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Invalid FW File"});
    }
  }
}

// A directory named like an image and a file whose read fails with error 32 are both refused with
// -14, and no carried image is left behind.
TEST_F(CommandLineTest, FolderOrUnreadableFileIsNotAValidImage) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario["files"].push_back({{"path", "C:\\TLXTool\\DIR.BIN"}, {"directory", true}});
  scenario["files"].push_back({{"path", "C:\\TLXTool\\LOCKED.BIN"}, {"text", "x"}});
  scenario["faults"]["readErrors"] = {{{"path", "C:\\TLXTool\\LOCKED.BIN"}, {"error", 32}}};
  for (const wchar_t* line : {L"/U DIR.BIN", L"/U LOCKED.BIN"}) {
    Boot(scenario);
    EXPECT_EQ(Parse(line), -14);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Invalid FW File"});
    EXPECT_FALSE(pc->FileExists(kCarriedImage));
  }
}

// An /A run with no /U writes the embedded image into the program folder. Its size and its six
// bytes at 0x200 are compared with fixed values.
TEST_F(CommandLineTest, CarriedImageIsWrittenIntoTheProgramFolder) {
  EXPECT_EQ(Parse(L"/A"), std::nullopt);
  std::string written = pc->ReadFile(kCarriedImage);
  ASSERT_EQ(written.size(), 65272u);
  EXPECT_EQ(written.substr(0x200, 6), std::string("\x23\x08\x30\x15\x01\x04", 6));
}

TEST_F(CommandLineTest, MissingCarriedImageLeavesNoFileArgument) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  // Removing INI resource 167 from the scenario leaves no image to carry, so the default update
  // has no file and the parse returns -10.
  scenario["resources"].push_back({{"type", "INI"}, {"id", 167}, {"remove", true}});
  Boot(scenario);
  EXPECT_EQ(Parse(L"/A"), -10);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts()[0], L"Please Input FW File!!! ");
}

// ---------------------------------------------------------------- the update-disable switch

class UpdateDisabledTest : public testsupport::DialogTest {
 protected:
  // Resource INI 138 is given a [fun_item] section with "force disable fwupdate=1", and the
  // machine is booted with it.
  void SetUp() override {
    nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
    scenario["resources"].push_back(
        {{"type", "INI"}, {"id", 138}, {"text", "[fun_item]\nforce disable fwupdate=1\n"}});
    Boot(scenario);
  }
};

// Every line that ends up updating is refused with -10 and a single box: /A by default, /U, /O
// (which sets the update too) and /C followed by /U. /C alone is still allowed.
TEST_F(UpdateDisabledTest, EveryUpdatingRunIsRejected) {
  for (const wchar_t* line : {L"/A", L"/U FW.BIN", L"/O", L"/C 230211170000 /U"}) {
    // SetUp is called again to boot a fresh machine for each line, so earlier boxes do not count.
    SetUp();
    EXPECT_EQ(Parse(line), -10);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              L"This tool version cannot do FW udpate !!Please contact Korvane when you want to do FW udpate ");
  }
  SetUp();
  EXPECT_EQ(Parse(L"/C 230211170000"), std::nullopt);  // checking does not update
}

// With updating disabled, the usage text leaves out the /U line but keeps the /C line.
TEST_F(UpdateDisabledTest, UsageHasNoUpdateLine) {
  EXPECT_EQ(Parse(L"/?"), 0);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find(L"/U [file]"), std::wstring::npos);
  EXPECT_NE(BoxTexts()[0].find(L"/C [FW version]\tCheck Firmware Version\r\n"), std::wstring::npos);
}

// ---------------------------------------------------------------- after parsing

TEST_F(CommandLineTest, InitialisationSetsTitleAndControls) {
  // Init parses and then sets up the dialog. It expects the title with the version, the attention
  // control and the first row label hidden, and an overall bar up to 100 in RGB(50,250,50). No
  // console is attached without /DOS.
  EXPECT_EQ(Init(L"/A"), std::nullopt);
  EXPECT_EQ(Dlg().m_Model.Title(), L"Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3");
  EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdAttention).visible);
  EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdRowLabel[0]).visible);
  auto bar = Dlg().m_Model.Get(dlg::kIdOverallProgress).progress;
  EXPECT_EQ(bar.upper, 100);
  EXPECT_EQ(bar.barColour, dlg::Rgb(50, 250, 50));
  EXPECT_FALSE(Machine().ConsoleAttached());
}

TEST_F(CommandLineTest, ConsoleModePrintsTheTitleLine) {
  // /DOS attaches a console and prints the title framed by '=' signs and ended with CRLF.
  EXPECT_EQ(Init(L"/DOS /A"), std::nullopt);
  EXPECT_TRUE(Machine().ConsoleAttached());
  EXPECT_NE(Machine().ConsoleText().find(
                "=====TALX Hub FWUpg Tool(Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3)======\r\n"),
            std::string::npos);
}

}  // namespace
