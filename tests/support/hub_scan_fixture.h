// A test fixture for the hub search: a simulated PC with the filter driver
// installed and a USB world the test describes (the "usb" section of a
// scenario, often one of tests/discovery/scenarios/*.json), the utility
// object and the dialog, the device console program in the program folder,
// and the debug log on. The world stays reachable for looking into chips,
// nodes and device object names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dialog.h"
#include "os/sim/machine.h"
#include "os/sim/usb_world.h"
#include "platform/hub_utility.h"
#include "tests/support/usb_pc.h"

namespace testsupport {

class HubScanTest : public ::testing::Test {
 protected:
  void TearDown() override { Shutdown(); }

  // Starts over: the built-in machine with `machinePatch` merged into it
  // (Windows version, registry, ...) and the USB world of `usb`.
  void Boot(const nlohmann::json& usb, const nlohmann::json& machinePatch = nlohmann::json::object());
  void Shutdown();
  // The "usb" section in tests/discovery/scenarios/<name>.json.
  static nlohmann::json Scenario(const std::string& name);
  // A root hub with `count` family hubs hub0..hubN-1 on ports 2i+1 / 2i+2;
  // `each` is merged into every hub.
  static nlohmann::json FamilyHubs(int count, const nlohmann::json& each = nlohmann::json::object());

  os::sim::SimMachine& Machine() { return pc_->Machine(); }
  os::sim::UsbWorld& World() { return pc_->World(); }
  os::sim::TlxHub& Hub(const std::string& id) { return pc_->Hub(id); }
  os::sim::UsbNode& Half(const std::string& id, int half) { return *Hub(id).halves[half]; }
  std::wstring ObjectName(const std::string& id, int half);
  CHubUtility& U() { return *pUtility; }
  CMy508FWUpgradeToolDlg& Dlg() { return *dialog_; }
  HubList& List() { return dialog_->m_HubList; }
  CTalxHubDev& Hubs() { return pUtility->m_TalxHubDev; }
  // One scan into the dialog's hub list; answers OpenDevice's result.
  int Scan() { return pUtility->m_TalxUSBLib.OpenDev(&dialog_->m_HubList, true); }
  bool Logged(const std::wstring& part);
  int CountLogged(const std::wstring& part);
  uint64_t Now() { return Machine().Clock().Now(); }
  // Device console runs, in order.
  std::vector<std::wstring> DevconCommands();

 private:
  std::unique_ptr<UsbPc> pc_;
  std::unique_ptr<CMy508FWUpgradeToolDlg> dialog_;
};

}  // namespace testsupport
