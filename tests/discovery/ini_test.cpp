// The INI configuration: the embedded file, reading, and the defaults it sets.
#include "discovery/ini.h"

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "tests/support/dialog_fixture.h"

namespace {

using testsupport::kProgramDir;
// Extraction writes the file here, and most loads read it back from here.
const std::wstring kIniPath = L"C:\\TLXTool\\TLX508xFWUpg.ini";

class IniTest : public testsupport::DialogTest {
 protected:
  // Loads `text` as the INI file.
  bool Load(const std::string& text) {
    pc->PutFile(kIniPath, text);
    return ini.vLoadINIFile(kIniPath);
  }
  // One Ini per test, so every load and vApplyDefaults in a test acts on this same object.
  Ini ini;
};

TEST_F(IniTest, EmbeddedFileHoldsEveryKeyInFileOrder) {
  // nExtractINILib writes the embedded file into the program folder; it returns 0 on success and
  // 255 when a folder blocks the path.
  ASSERT_EQ(ini.nExtractINILib(kProgramDir), 0);
  // The keys must appear in exactly this order, including the blank line before [chk_value].
  const std::string expected =
      "[fun_item]\nforce disable fwupdate=0\n"
      "[chk_item]\ncheck_fw_version=0\ncheck_chip_type=0\ncheck_U3_only=0\ncheck_U2_only=0\n"
      "check_product_string=0\ncheck_manufacture_string=0\ncheck_vid=0\ncheck_pid=0\n"
      "check_part_of_fw_version=0\ncheck_bounding_option=0\ncheck_minor_byte_of_chip_type_BiggerThen=0\n"
      "EnableRelinkToRomCode=0\nEnableRelinkAfterFWUpg=0\n"
      "\n[chk_value]\nfw_version=230211170000\nchip_type=A\nminor_byte_of_chip_type=5\n"
      "manufacture_string=KORVANE\nproduct_string=USB3.0 Serial\nvid=103C\npid=0570\npart_of_fw_version=01\n"
      "bounding_option1=Support UASP\nbounding_option2=3\nstart_address_of_part_of_fw_version=8\n"
      "part_of_fw_version_length=2\nminor_byte_of_chip_type_BiggerThen=3\n"
      "[regEdit]\nreg_edit_enable=0\nreg_edit_subkey=SOFTWARE\\KORVANE\\FWUpdate\nreg_edit_keyname=VersionNumber\n"
      "reg_edit_type=REG_SZ\nreg_edit_value=130925211106\n";
  std::string written = pc->ReadFile(kIniPath);
  std::erase(written, '\r');  // the file may use either line end
  EXPECT_EQ(written, expected);

  ASSERT_TRUE(ini.vLoadINIFile(kIniPath));
  EXPECT_EQ(ini.m_strFWVersion, L"230211170000");
  EXPECT_EQ(ini.m_strChipType, L"A");
  EXPECT_EQ(ini.m_strMinorByteOfChipType, L"5");
  EXPECT_EQ(ini.m_strManufactureString, L"KORVANE");
  EXPECT_EQ(ini.m_strProductString, L"USB3.0 Serial");
  EXPECT_EQ(ini.m_strVID, L"103C");
  EXPECT_EQ(ini.m_strPID, L"0570");
  EXPECT_EQ(ini.m_strPartOfFWVersion, L"01");
  EXPECT_EQ(ini.m_strBoundingOption1, L"Support UASP");
  EXPECT_EQ(ini.m_strBoundingOption2, L"3");
  // Numeric keys are stored as bytes, while the other values stay as text.
  EXPECT_EQ(ini.m_ucStartAddressOfPartOfFWVersion, 8);
  EXPECT_EQ(ini.m_ucPartOfFWVersionLength, 2);
  EXPECT_EQ(ini.m_strMinorByteOfChipTypeBiggerThen, L"3");
  EXPECT_EQ(ini.m_strRegEditSubkey, L"SOFTWARE\\KORVANE\\FWUpdate");
  EXPECT_EQ(ini.m_strRegEditKeyname, L"VersionNumber");
  EXPECT_EQ(ini.m_strRegEditType, L"REG_SZ");
  EXPECT_EQ(ini.m_strRegEditValue, L"130925211106");
  // A clean load shows no message box.
  EXPECT_TRUE(Machine().MessageBoxes().empty());
}

TEST_F(IniTest, ExtractionReplacesAnOldFile) {
  // This old file sets check_vid=1; after extraction it reads 0, which proves the file was
  // overwritten.
  pc->PutFile(kIniPath, "check_vid=1\nvid=FFFF\n");
  ASSERT_EQ(ini.nExtractINILib(kProgramDir), 0);
  ASSERT_TRUE(ini.vLoadINIFile(kIniPath));
  EXPECT_EQ(ini.m_ucCheckVID, 0);
}

TEST_F(IniTest, ValuesTrimmedAndCutAtSlash) {
  // Keys match regardless of case, values are trimmed and cut at '/', and CRLF line ends are
  // accepted.
  EXPECT_TRUE(Load("  VID =  174D / vendor of the OEM \r\nCHECK_VID=1\n"));
  EXPECT_EQ(ini.m_strVID, L"174D");
  EXPECT_EQ(ini.m_ucCheckVID, 1);
}

TEST_F(IniTest, NumbersAreDecimalBytes) {
  // A non-number gives 0, 258 wraps to 258 mod 256 = 2, and "1abc" stops at the first non-digit,
  // giving 1.
  EXPECT_TRUE(Load("start_address_of_part_of_fw_version=x\npart_of_fw_version_length=258\ncheck_vid=1abc\n"));
  EXPECT_EQ(ini.m_ucStartAddressOfPartOfFWVersion, 0);
  EXPECT_EQ(ini.m_ucPartOfFWVersionLength, 2);
  EXPECT_EQ(ini.m_ucCheckVID, 1);
}

TEST_F(IniTest, LastValueWins) {
  // Section headers do not scope keys: both vid lines set the same field, and the later one wins.
  EXPECT_TRUE(Load("vid=1111\n[chk_item]\nvid=2222\n"));
  EXPECT_EQ(ini.m_strVID, L"2222");
}

TEST_F(IniTest, UnknownItemsFailTheLoadButEveryKnownKeyApplies) {
  // An unknown key and a line without '=' fail the load, but the known keys before and after them
  // are still applied.
  EXPECT_FALSE(Load("vid=174D\nbogus=1\ngarbage line without equals\ncheck_vid=1\nproduct_string=Last One\n"));
  EXPECT_EQ(ini.m_strVID, L"174D");
  EXPECT_EQ(ini.m_ucCheckVID, 1);
  // The text names the last line; the dialog shows it (or not, by mode).
  EXPECT_EQ(ini.m_strLoadFailure, L"Load Ini File failed, strItemName[product_string],strItemValue[Last One] ");
  EXPECT_TRUE(Machine().MessageBoxes().empty());
  // A later load that succeeds has no failure text.
  EXPECT_TRUE(Load("vid=174D\n"));
  // A later successful load clears the failure text.
  EXPECT_EQ(ini.m_strLoadFailure, L"");
}

TEST_F(IniTest, GarbageAndLongLinesAreUnknownItems) {
  std::string longLine(200000, 'k');
  // Stray bytes, 200000-character lines, an unknown section and an empty key each count as unknown
  // items.
  EXPECT_FALSE(Load("\x01\xff\xfe=\n" + longLine + "=" + longLine + "\n[unknown]\n=\n"));
  EXPECT_FALSE(Load("chip_type=" + longLine + "\n" + longLine + "\n"));
  // The long chip_type value is kept at its full length even though the load as a whole fails.
  EXPECT_EQ(ini.m_strChipType.size(), longLine.size());
}

TEST_F(IniTest, FolderInPlaceOfTheFileFailsTheLoad) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario["files"].push_back({{"path", "C:\\TLXTool\\TLX508xFWUpg.ini"}, {"directory", true}});
  Boot(scenario);
  // A folder at the file's path fails extraction with 255, and the load fails after it.
  EXPECT_EQ(ini.nExtractINILib(kProgramDir), 255);
  EXPECT_FALSE(ini.vLoadINIFile(kIniPath));
  EXPECT_EQ(Parse(L"/?"), std::nullopt);  // the options are never read
}

TEST_F(IniTest, MissingFileFailsWithoutALogLine) {
  // A missing file leaves an empty item name and value in the failure text and shows no dialog or
  // debug line.
  EXPECT_FALSE(ini.vLoadINIFile(L"C:\\TLXTool\\none.ini"));
  EXPECT_EQ(ini.m_strLoadFailure, L"Load Ini File failed, strItemName[],strItemValue[] ");
  EXPECT_TRUE(Machine().MessageBoxes().empty());
  EXPECT_TRUE(Machine().DebugLines().empty());
}

// ---------------------------------------------------------------- defaults

TEST_F(IniTest, DefaultsOfTheEmbeddedFile) {
  // Values set in advance show that applying the defaults overwrites them with empty text.
  Utility().m_strPID30_Indetify = L"0570";
  Utility().m_strFW_Indetify = L"left over";
  ASSERT_EQ(ini.nExtractINILib(kProgramDir), 0);
  ASSERT_TRUE(ini.vLoadINIFile(kIniPath));
  ini.vApplyDefaults(Utility(), kProgramDir);
  EXPECT_FALSE(pc->FileExists(kIniPath));  // applying deletes the file
  // With check_vid=0 the configured 103C is not used, and the search id is 3A9E.
  EXPECT_EQ(Utility().m_strVID_Indetify, L"3A9E");
  // The filter is 0 when neither U3-only nor U2-only is checked.
  EXPECT_EQ(Utility().m_ucUSBTypeFilter, 0);
  EXPECT_EQ(Utility().m_strPID30_Indetify, L"");
  EXPECT_EQ(Utility().m_strFW_Indetify, L"");
  EXPECT_EQ(Utility().m_strFWCustomerCode_Indetify, L"");
  EXPECT_EQ(Utility().m_bChkManuString, 0);
}

TEST_F(IniTest, ConfiguredCriteria) {
  EXPECT_TRUE(Load(
      "check_U3_only=1\ncheck_U2_only=1\ncheck_vid=1\nvid=174D\ncheck_fw_version=1\n"
      "fw_version=230211170000;230830150104\ncheck_part_of_fw_version=1\npart_of_fw_version=01\n"
      "start_address_of_part_of_fw_version=8\npart_of_fw_version_length=2\n"
      "check_manufacture_string=1\nmanufacture_string=KORVANE\n"));
  ini.vApplyDefaults(Utility(), kProgramDir);
  EXPECT_EQ(Utility().m_ucUSBTypeFilter, 1);  // USB 2.0 only wins
  EXPECT_EQ(Utility().m_strVID_Indetify, L"174D");
  EXPECT_EQ(Utility().m_strFW_Indetify, L"230211170000;230830150104");
  // The part of the firmware version becomes the customer code, with its start at 8 and its length
  // 2.
  EXPECT_EQ(Utility().m_strFWCustomerCode_Indetify, L"01");
  EXPECT_EQ(Utility().ucCustomerCodeStart, 8);
  EXPECT_EQ(Utility().ucCustomerCodeLength, 2);
  EXPECT_EQ(Utility().m_bChkManuString, 1);
  EXPECT_EQ(Utility().m_strManuString_Indetify, L"KORVANE");
}

TEST_F(IniTest, CommandLineIsAppliedAfterTheConfiguration) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  // The embedded INI resource (id 138) is replaced with this text before boot.
  scenario["resources"].push_back(
      {{"type", "INI"}, {"id", 138}, {"text", "check_vid=1\nvid=174D\ncheck_U3_only=1\n"}});
  Boot(scenario);
  EXPECT_EQ(Parse(L"/VID 0BDA /A"), std::nullopt);
  // The command line is applied after the resource's configuration, so /VID and /A replace the
  // values it set.
  EXPECT_EQ(Utility().m_strVID_Indetify, L"0BDA");
  EXPECT_EQ(Utility().m_ucUSBTypeFilter, 2);
  EXPECT_FALSE(pc->FileExists(kIniPath));
}

TEST_F(IniTest, WithoutItsConfigurationTheDialogStaysIdle) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  // With the INI resource removed, the load fails and initialisation stops before the options are
  // parsed.
  scenario["resources"].push_back({{"type", "INI"}, {"id", 138}, {"remove", true}});
  Boot(scenario);
  // "/?" would end the process: the options are never read.
  vDEBUG_SetLevel(1);
  EXPECT_EQ(Init(L"/?"), std::nullopt);
  EXPECT_TRUE(DebugLogHas(L"vLoadINIFile Failed(C:\\TLXTool\\TLX508xFWUpg.ini]"));
  // The title stays at its default because nothing was configured.
  EXPECT_EQ(Dlg().m_Model.Title(), L"508FWUpgradeTool");
}

}  // namespace
