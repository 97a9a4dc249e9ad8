// A simulated PC with TLX508x hubs and the program's process-wide objects on
// it (`pUtility`, `pFWUpdateDlg`), for running the program's parts in the
// test's own process: the whole initialisation and dialog loop, or the hub
// search and single workers. The USB world stays reachable, so tests can
// look into the chips' flash and registers.
#pragma once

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

class RunPc {
 public:
  // `hubs`: the root hub's "attached" list (see program_run.h: RootHubs,
  // HubChain); `patch` is merged into the machine's scenario (faults,
  // resources, message box answers, ...).
  explicit RunPc(const nlohmann::json& hubs, const nlohmann::json& patch = nlohmann::json::object());
  ~RunPc();
  RunPc(const RunPc&) = delete;
  RunPc& operator=(const RunPc&) = delete;

  os::sim::SimMachine& Machine() { return pc_.Machine(); }
  os::sim::HubChip& Chip(const std::string& id);
  os::sim::TlxHub& Hub(const std::string& id) { return pc_.Hub(id); }
  // The program's objects made anew, as for the next run of the program on
  // the same PC (its disk, registry and hubs stay as they are).
  void NextProcess();
  CMy508FWUpgradeToolDlg& Dlg() { return *dialog_; }
  CHubUtility& Utility() { return *pUtility; }

  // The program's initialisation and its dialog loop until the dialog ends;
  // answers the exit code the process would end with.
  int Run(const std::wstring& commandLine);
  // Only the configuration and the command line; false when the process
  // would have ended there.
  bool Prepare(const std::wstring& commandLine);
  // Prepare, the hub search, the download file of the carried image and the
  // locks: what the main update thread does before it starts the workers.
  bool PrepareWorkers(const std::wstring& commandLine);
  // Starts the workers of the first `count` hubs and waits for them.
  void RunWorkers(uint8_t count);

  bool Logged(const std::wstring& part);
  // Index of the first debug line holding `part` (SIZE_MAX when none).
  size_t LogIndex(const std::wstring& part);
  std::vector<std::wstring> BoxTexts();
  std::wstring ResultText() { return dialog_->m_Model.Text(dlg::kIdResult); }
  // A hub's flash image area as it is now.
  std::vector<uint8_t> Image(const std::string& hub, int image);
  std::vector<uint8_t> DownloadFile();

 private:
  UsbPc pc_;
  std::unique_ptr<CMy508FWUpgradeToolDlg> dialog_;
};

}  // namespace testsupport
