/*
 * Builds and tears down the fixture's simulated PC, utility object and dialog, and drives the
 * dialog's start-up with a given command line, turning a simulated process exit into a returned
 * code. Boot calls Shutdown first, so a test can restart on another scenario partway through.
 */
#include "tests/support/dialog_fixture.h"

#include "base/debug_log.h"

namespace testsupport {

void DialogTest::Boot(const nlohmann::json& scenario) {
  Shutdown();
  pc = std::make_unique<SimPc>(scenario);
  pUtility = std::make_unique<CHubUtility>();
  dialog = std::make_unique<CMy508FWUpgradeToolDlg>();
}

void DialogTest::Shutdown() {
  // The dialog and utility end before the PC they were made on, the reverse of Boot's order.
  dialog.reset();
  pUtility.reset();
  vDEBUG_SetLevel(0);
  pc.reset();
}

std::optional<int> DialogTest::Init(const std::wstring& commandLine) {
  dialog->g_strInitCmd = commandLine;
  try {
    dialog->OnInitDialog();
  } catch (const os::ProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

std::optional<int> DialogTest::Parse(const std::wstring& commandLine) {
  dialog->g_strInitCmd = commandLine;
  try {
    if (dialog->bLoadConfiguration()) dialog->vParseCommandLine();
  } catch (const os::ProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

std::vector<std::wstring> DialogTest::BoxTexts() {
  std::vector<std::wstring> texts;
  for (const auto& box : Machine().MessageBoxes()) texts.push_back(box.text);
  return texts;
}

bool DialogTest::DebugLogHas(const std::wstring& fragment) {
  for (const auto& line : Machine().DebugLines())
    if (line.find(fragment) != std::wstring::npos) return true;
  return false;
}

std::string FirmwareImage(size_t size) {
  std::string image(size, '\x5A');
  const char version[] = {0x23, 0x08, 0x30, 0x15, 0x01, 0x04};
  // The bound check drops version bytes that would fall past the end; size 0x203 writes only the
  // first three of them.
  for (size_t i = 0; i < 6 && 0x200 + i < size; ++i) image[0x200 + i] = version[i];
  return image;
}

}  // namespace testsupport
