/*
 * Builds the hub-search fixture from a scenario made of the built-in USB machine, two device
 * console files in the program folder and the test's patch. It then makes a UsbPc over that
 * scenario, turns the debug log to level 3, and creates the utility and the dialog. The readers
 * below go through the simulated machine's debug lines and process runs. ObjectName reads a hub
 * half while holding the USB world's core mutex.
 */
#include "tests/support/hub_scan_fixture.h"

#include <fstream>

#include "base/debug_log.h"

namespace testsupport {

nlohmann::json HubScanTest::Scenario(const std::string& name) {
  std::ifstream in(std::string(TLX_SOURCE_DIR) + "/tests/discovery/scenarios/" + name + ".json");
  return nlohmann::json::parse(in);
}

nlohmann::json HubScanTest::FamilyHubs(int count, const nlohmann::json& each) {
  const nlohmann::json shipped = {{"chip", {{"runningVersion", "221117150104"}}}};
  return UsbPc::FamilyHubs(count, {shipped, each});
}

void HubScanTest::Boot(const nlohmann::json& usb, const nlohmann::json& machinePatch) {
  Shutdown();
  nlohmann::json scenario = UsbPc::BuiltInMachine(usb, true);
  scenario["files"] = {{{"path", "C:\\TLXTool\\devconAMD64.exe"}, {"text", "devcon"}},
                       {{"path", "C:\\TLXTool\\devcon.exe"}, {"text", "devcon"}}};
  // merge_patch merges objects key by key, replaces arrays and scalars, and removes a key given
  // null, so a patch's "files" replaces both entries above.
  scenario.merge_patch(machinePatch);
  pc_ = std::make_unique<UsbPc>(std::move(scenario), "tlx-scan-test");
  vDEBUG_SetLevel(3);
  pUtility = std::make_unique<CHubUtility>();
  dialog_ = std::make_unique<CMy508FWUpgradeToolDlg>();
  // What start-up sets when the configuration names no vendor.
  pUtility->m_strVID_Indetify = L"3A9E";
  pUtility->vInitializeCriticalSection();
}

void HubScanTest::Shutdown() {
  dialog_.reset();
  pUtility.reset();
  vDEBUG_SetLevel(0);
  pc_.reset();
}

std::wstring HubScanTest::ObjectName(const std::string& id, int half) {
  std::lock_guard lock(World().Core()->mutex);
  return Half(id, half).FilterObjectPath();
}

bool HubScanTest::Logged(const std::wstring& part) { return CountLogged(part) > 0; }

int HubScanTest::CountLogged(const std::wstring& part) {
  int n = 0;
  for (const auto& line : Machine().DebugLines())
    if (line.find(part) != std::wstring::npos) ++n;
  return n;
}

std::vector<std::wstring> HubScanTest::DevconCommands() {
  std::vector<std::wstring> out;
  for (const auto& run : Machine().ProcessRuns()) out.push_back(run.application + L" " + run.commandLine);
  return out;
}

}  // namespace testsupport
