// The hub reports: version file lines, the serial-number comparison's texts,
// the exported SPI-ROM file and a version file that cannot be written.
#include <gtest/gtest.h>

#include "engine/hub_reports.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RunPc;

TEST(HubReportsTest, VersionLinesArePaddedWithZeros) {
  EXPECT_EQ(hubreport::VersionLine(0, L"230830150104"), "0:230830150104\r\n");
  EXPECT_EQ(hubreport::VersionLine(1, L"1108160000"), "1:001108160000\r\n");
  EXPECT_EQ(hubreport::VersionLine(12, L""), "12:000000000000\r\n");
}

TEST(HubReportsTest, SerialNumberComparisonTexts) {
  struct Case {
    std::vector<const wchar_t*> serials;
    int32_t result;
    const wchar_t* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {{L"ABC123"}, -3, L"Can not Compare above 2 Hubs in platform", dlg::Rgb(250, 50, 50)},
      {{L"ABC123", L"abc123"}, 0, L"Compare Serial Number PASS", dlg::Rgb(50, 250, 50)},
      {{L"ABC123", L"ABC124"}, -3, L"The Serial Number are not same!!!", dlg::Rgb(250, 50, 50)},
      {{L"A", L"A", L"A"}, -3, L"Can not Compare above 2 Hubs in platform", dlg::Rgb(250, 50, 50)},
      // A hub without a serial number ("----"), or whose number could not
      // be read (""), has none to compare, even with another such hub.
      {{L"----", L"----"}, -3, L"Hub[0] has no Serial Number to compare!!!", dlg::Rgb(250, 50, 50)},
      {{L"", L""}, -3, L"Hub[0] has no Serial Number to compare!!!", dlg::Rgb(250, 50, 50)},
      {{L"ABC123", L" "}, -3, L"Hub[1] has no Serial Number to compare!!!", dlg::Rgb(250, 50, 50)},
  };
  for (const Case& c : cases) {
    RunPc pc(nlohmann::json::array());
    auto& list = pc.Dlg().m_HubList;
    for (size_t i = 0; i < c.serials.size(); ++i) list.entry[i].m_strSerialNumber = c.serials[i];
    list.m_ucCount = static_cast<uint8_t>(c.serials.size());
    EXPECT_EQ(pc.Dlg().nCmpHubSNTask(), c.result);
    dlg::Control label = pc.Dlg().m_Model.Get(dlg::kIdResult);
    EXPECT_EQ(label.text, c.text);
    EXPECT_EQ(label.textColour, c.colour);
  }
}

TEST(HubReportsTest, ExportFileOfTheLargestImage) {
  RunPc pc(nlohmann::json::array());
  std::vector<uint8_t> table(256, 0x11);
  std::vector<uint8_t> spiRom(65824, 0xFF);
  std::fill(spiRom.begin(), spiRom.begin() + 256, 0x11);
  spiRom[256] = 0xF8;  // a download file of a 65272-byte image
  spiRom[257] = 0xFE;
  for (size_t i = 258; i < 258 + 65272 + 2; ++i) spiRom[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(hubreport::bWriteExportFile(L"C:\\TLXTool", 3, table, spiRom));
  uint32_t error = 0;
  auto file = pc.Machine().ReadFile(L"C:\\TLXTool\\TLXFW_Temp\\TLX508xFW[3].bin", &error);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), 65532u);
  EXPECT_EQ((*file)[256], 0xF8);
  EXPECT_EQ((*file)[257], 0xFE);
  EXPECT_TRUE(std::equal(file->begin() + 256, file->end(), spiRom.begin() + 256));
  // A read that holds less than its length word announces writes nothing.
  spiRom.resize(1000);
  EXPECT_FALSE(hubreport::bWriteExportFile(L"C:\\TLXTool", 4, table, spiRom));
  EXPECT_FALSE(pc.Machine().ReadFile(L"C:\\TLXTool\\TLXFW_Temp\\TLX508xFW[4].bin", &error).has_value());
}

TEST(HubReportsTest, UnwritableVersionFileFailsTheReport) {
  RunPc pc(testsupport::RootHubs(1), {{"faults", {{"writeErrors", {"*TlxHubVersion.txt"}}}}});
  EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT /O"), -1);
  EXPECT_TRUE(pc.Logged(L"CreateFile Failed,OUTPUT_VERSION_FILE_NAME=TlxHubVersion.txt,Erroe=5"));
  EXPECT_EQ(pc.ResultText(), L"Failed!!(-1)");
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[0]).progress.barColour, dlg::Rgb(250, 50, 50));
}

TEST(HubReportsTest, AVersionFileTheDiskHasNoRoomForFailsTheReport) {
  // The file is created, but its lines do not fit: none of them, or only the
  // first hub's (each line is 16 bytes). No version file is left that lists
  // fewer hubs than the run found.
  for (int room : {0, 16, 31}) {
    SCOPED_TRACE(room);
    RunPc pc(testsupport::RootHubs(2), {{"faults", {{"writeErrors", {{{"path", "*TlxHubVersion.txt"}, {"room", room}}}}}}});
    EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT /O"), -1);
    EXPECT_TRUE(pc.Logged(L"TlxHubVersion.txt,Erroe=112"));
    EXPECT_EQ(pc.ResultText(), L"Failed!!(-1)");
    for (int row : {0, 1})
      EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[row]).progress.barColour, dlg::Rgb(250, 50, 50));
    EXPECT_NE(pc.Machine().Access(L"C:\\TLXTool\\TlxHubVersion.txt", 0), 0);
  }
}

}  // namespace
