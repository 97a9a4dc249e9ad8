// Messages, the result label, exit codes and the clean-up of firmware files.
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "tests/support/dialog_fixture.h"

namespace {

using testsupport::kCarriedImage;
using testsupport::kProgramDir;

using ResultsTest = testsupport::DialogTest;

// Kinds 1 to 5 each pick a caption and an icon bit that is ORed into the caller's style. Kind 9 is
// unknown, so it gets an empty caption and no icon bit, but a box is still shown and its answer is
// still returned.
TEST_F(ResultsTest, MessageKindsChooseCaptionAndIcon) {
  struct Case {
    uint8_t kind;
    const wchar_t* caption;
    uint32_t icon;
  };
  const Case cases[] = {{1, L"Error", 0x10},     {2, L"TimeOut", 0x10},  {3, L"Warning", 0x30},
                        {4, L"Information", 0x40}, {5, L"Question", 0x20}, {9, L"", 0}};
  // The simulated machine gives these six answers to the six boxes in order. Each return value
  // must therefore equal the queued answer, which shows that vShowMessage hands back the box's own
  // result.
  Machine().SetMessageBoxAnswers({1, 2, 1, 1, 2, 1});
  const int expectedAnswers[] = {1, 2, 1, 1, 2, 1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Dlg().vShowMessage(L"text", cases[i].kind, mbstyle::kOkCancel), expectedAnswers[i]);
  }
  auto boxes = Machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(boxes[i].caption, cases[i].caption);
    EXPECT_EQ(boxes[i].style, mbstyle::kOkCancel | cases[i].icon);
  }
}

// An m_ucMsgBoxLevel of 255, or console mode, makes vShowMessage return -1 at once for these
// kinds, so no box is recorded at all.
TEST_F(ResultsTest, MessagesAreSuppressedInSilentAndConsoleModes) {
  Dlg().m_ucMsgBoxLevel = 255;
  EXPECT_EQ(Dlg().vShowMessage(L"silent", msgkind::kError, 0), -1);
  EXPECT_EQ(Dlg().vShowMessage(L"silent", msgkind::kQuestion, 0), -1);
  Dlg().m_ucMsgBoxLevel = 0;
  Dlg().m_bConsole = true;
  EXPECT_EQ(Dlg().vShowMessage(L"console", msgkind::kError, 0), -1);
  EXPECT_TRUE(Machine().MessageBoxes().empty());
}

// A missing path reported by bCheckFilePathExists goes through the dialog while it exists: a box
// in window mode, or a console line ending in "\n" in console mode. Once the dialog is gone, the
// utility opens its own box. Every box here has an empty caption and style 0.
TEST_F(ResultsTest, UtilityTextsGoThroughTheDialogWhileItLives) {
  const std::string consoleBefore = Machine().ConsoleText();
  Utility().bCheckFilePathExists(L"C:\\window.bin", true);  // a box without caption or icon
  Dlg().m_bConsole = true;
  Utility().bCheckFilePathExists(L"C:\\console.bin", true);  // a line on standard output
  EXPECT_EQ(Machine().ConsoleText(), consoleBefore + "C:\\console.bin File/Path Not Exist\n");
  // After the dialog is destroyed, Utility() still works and can no longer route its message
  // through a dialog.
  dialog.reset();
  Utility().bCheckFilePathExists(L"C:\\alone.bin", true);  // without the dialog: a plain box
  auto boxes = Machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, L"C:\\window.bin File/Path Not Exist");
  EXPECT_EQ(boxes[1].text, L"C:\\alone.bin File/Path Not Exist");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, L"");
    EXPECT_EQ(box.style, 0u);
  }
}

// Colour indices 0 to 5 each map to one RGB value, and 2 and 4 share the same orange. The label
// font is Arial at weight 700, with the height the caller passes, here 30.
TEST_F(ResultsTest, ResultLabelTakesTextColourAndFont) {
  struct Case {
    uint8_t colour;
    uint32_t rgb;
  };
  const Case cases[] = {{0, dlg::Rgb(250, 50, 50)},  {1, dlg::Rgb(50, 250, 50)},   {2, dlg::Rgb(250, 165, 0)},
                        {3, dlg::Rgb(50, 50, 250)},  {4, dlg::Rgb(250, 165, 0)},   {5, dlg::Rgb(255, 255, 255)}};
  for (const Case& c : cases) {
    Dlg().vShowUpddateResult(L"Failed!!(-4)", c.colour, 30);
    auto label = Dlg().m_Model.Get(dlg::kIdResult);
    EXPECT_EQ(label.text, L"Failed!!(-4)");
    EXPECT_EQ(label.textColour, c.rgb);
    EXPECT_EQ(label.font, (dlg::Font{L"Arial", 30, 700}));
  }
  // Rgb puts red in the low byte, so 250 = 0xFA sits lowest and the two 50s give 0x32 above it,
  // making 0x3232FA.
  EXPECT_EQ(dlg::Rgb(250, 50, 50), 0x3232FAu);  // the COLORREF the reports use for red
  Dlg().vShowUpddateResult(L"Pass!!\nPlease AC POWER OFF!", resultcolour::kGreen, 40);
  EXPECT_EQ(Dlg().m_Model.Get(dlg::kIdResult).font.height, 40);
}

// SetExitcode stores the code in m_iRet in every case. It ends the process, seen here as a thrown
// os::ProcessExit carrying the code, when forced or when one of the unattended flags is set.
TEST_F(ResultsTest, SetExitcodeEndsTheProcessOnlyInUnattendedModes) {
  struct Case {
    const char* mode;
    // This pointer to member lets each case set a different mode flag on the dialog. A nullptr
    // means plain window mode.
    bool CMy508FWUpgradeToolDlg::*flag;
    bool force;
    bool ends;
  };
  const Case cases[] = {{"window", nullptr, false, false},
                        {"window, forced", nullptr, true, true},
                        {"silent", &CMy508FWUpgradeToolDlg::m_bSilent, false, true},
                        {"auto", &CMy508FWUpgradeToolDlg::m_bAutoMode, false, true},
                        {"help", &CMy508FWUpgradeToolDlg::m_bShowHelp, false, true},
                        {"console", &CMy508FWUpgradeToolDlg::m_bConsole, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case boots a fresh machine, so a flag or console text from the previous case cannot
    // carry over.
    Boot(os::sim::SimMachine::DefaultScenario());
    if (c.flag) Dlg().*c.flag = true;
    std::optional<int> ended;
    try {
      Dlg().SetExitcode(-20, c.force);
    } catch (const os::ProcessExit& exit) {
      ended = exit.code;
    }
    EXPECT_EQ(Dlg().m_iRet.load(), -20);
    EXPECT_EQ(ended, c.ends ? std::optional<int>(-20) : std::nullopt);
    // Only console mode writes a newline to standard output before ending.
    EXPECT_EQ(Machine().ConsoleText(), c.flag == &CMy508FWUpgradeToolDlg::m_bConsole ? "\n" : "");
  }
}

// ---------------------------------------------------------------- firmware file clean-up

TEST_F(ResultsTest, RemovesTheCarriedImageItWrote) {
  // Parsing "/A" writes the carried image into the program folder, and vRemoveBinFiles has to
  // delete it.
  ASSERT_EQ(Parse(L"/A"), std::nullopt);
  ASSERT_TRUE(pc->FileExists(kCarriedImage));
  // Level 1 is enough to record the ERR lines of vRemoveBinFiles that are checked below.
  vDEBUG_SetLevel(1);
  Dlg().vRemoveBinFiles();
  EXPECT_FALSE(pc->FileExists(kCarriedImage));
  EXPECT_TRUE(DebugLogHas(L"\r\nERR::CMy508FWUpgradeToolDlg::vRemoveBinFiles"));
  EXPECT_TRUE(DebugLogHas(L"bCheckFilePathExists(C:\\TLXTool\\230830_15_01_04.bin) fail, GetLastError() 0"));
}

// The named file survives OK whether it is given relative to the program folder or as an absolute
// path in another folder. The image the tool wrote itself is still removed.
TEST_F(ResultsTest, KeepsTheFileTheUserNamed) {
  const wchar_t* lines[] = {L"/A /U USER.BIN", L"/A /U C:\\FIRMWARE\\USER.BIN"};
  const wchar_t* files[] = {L"C:\\TLXTool\\USER.BIN", L"C:\\Firmware\\USER.BIN"};
  for (int i = 0; i < 2; ++i) {
    Boot(os::sim::SimMachine::DefaultScenario());
    // The named file has to exist before parsing, or parsing would not return nullopt.
    pc->PutFile(files[i], testsupport::FirmwareImage(65272));
    ASSERT_EQ(Parse(lines[i]), std::nullopt);
    Dlg().OnBnClickedButtonOk();
    EXPECT_TRUE(pc->FileExists(files[i]));
    EXPECT_FALSE(pc->FileExists(kCarriedImage));  // what the tool wrote is gone
  }
}

// When no carried image was written, vRemoveBinFiles leaves no debug line even at level 3.
TEST_F(ResultsTest, NothingToRemoveLogsNothing) {
  vDEBUG_SetLevel(3);
  Dlg().vRemoveBinFiles();
  EXPECT_TRUE(Machine().DebugLines().empty());
}

// OK ends the dialog with kResultOk, even with a failing m_iRet such as -9, and Close ends it with
// kResultCancel. Both remove the carried image.
TEST_F(ResultsTest, OkAndCloseEndTheDialogAndClean) {
  ASSERT_EQ(Parse(L"/A"), std::nullopt);
  Dlg().m_iRet = -9;
  Dlg().OnBnClickedButtonOk();
  EXPECT_EQ(Dlg().m_Model.ModalResult(), dlg::kResultOk);
  EXPECT_FALSE(pc->FileExists(kCarriedImage));

  // The machine is rebooted so the carried image is present again before Close is tested.
  Boot(os::sim::SimMachine::DefaultScenario());
  ASSERT_EQ(Parse(L"/A"), std::nullopt);
  Dlg().OnClose();
  EXPECT_EQ(Dlg().m_Model.ModalResult(), dlg::kResultCancel);
  EXPECT_FALSE(pc->FileExists(kCarriedImage));
}

}  // namespace
