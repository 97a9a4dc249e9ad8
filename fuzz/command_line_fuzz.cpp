// Any text as the command line, parsed the way the dialog's initialisation
// does after the INI defaults (loaded once) were applied. The simulated PC
// holds a good firmware file of each kind and a bad one to name with "/U".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/utf8.h"
#include "fuzz/support/file_images.h"
#include "fuzz/support/file_machine.h"
#include "platform/hub_utility.h"

namespace {

using fuzzsupport::kProgramDir;

// The embedded INI file as the program loads it, once.
const Ini& Defaults() {
  static const Ini ini = [] {
    auto& machine = fuzzsupport::FileMachine();
    fuzzsupport::PutMachineFile(kProgramDir + L"\\FW.BIN", fuzzsupport::PlainImage(600));
    fuzzsupport::PutMachineFile(L"C:\\Images\\Other_1.bin", fuzzsupport::PlainImage(0x206));
    fuzzsupport::PutMachineFile(kProgramDir + L"\\CONFIG_FW.BIN", fuzzsupport::ConfigFile(600));
    fuzzsupport::PutMachineFile(kProgramDir + L"\\TLX508XFW.BIN", fuzzsupport::DumpFile(600));
    fuzzsupport::PutMachineFile(kProgramDir + L"\\SHORT.BIN", fuzzsupport::PlainImage(0x205));
    pUtility = std::make_unique<CHubUtility>();
    Ini loaded;
    {
      CMy508FWUpgradeToolDlg dialog;
      if (!dialog.bLoadConfiguration()) __builtin_trap();
      loaded = dialog.m_Ini;
    }
    pUtility.reset();
    machine.ClearOutputs();
    return loaded;
  }();
  return ini;
}

bool IsExitOfTheParser(int code) {
  return code == exitcode::kOk || code == exitcode::kBadCommandLine || code == exitcode::kInvalidFirmware;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Ini& defaults = Defaults();
  auto& machine = fuzzsupport::FileMachine();
  // One utility object for the process (gone before the machine); what the parser sets is cleared.
  static const struct Utility {
    Utility() { pUtility = std::make_unique<CHubUtility>(); }
    ~Utility() { pUtility.reset(); }
  } utility;
  CHubUtility& u = *pUtility;
  u.m_strManuString_Indetify.clear();
  u.m_bChkManuString = 0;
  u.m_bAssignHubNum = 0;
  u.m_ucAssignHubNum = 0;
  u.m_strFWBinFilePath.clear();
  auto dialog = std::make_unique<CMy508FWUpgradeToolDlg>();
  CMy508FWUpgradeToolDlg& d = *dialog;
  d.m_Ini = defaults;
  d.m_Ini.vApplyDefaults(u, u.m_szModuleDir);
  d.m_bForceDisableFWUpdate = d.m_Ini.m_ucForceDisableFWUpdate == 1;
  d.g_strInitCmd = CMy508FWUpgradeToolApp::FoldCommandTail(
      utf8::Decode(std::string(reinterpret_cast<const char*>(data), size)));

  std::optional<int> exit;
  try {
    d.vParseCommandLine();
  } catch (const os::ProcessExit& e) {
    exit = e.code;
  }

  if (g_iDebugLevel.load() < 0 || g_iDebugLevel.load() > 255) __builtin_trap();
  if (exit) {
    if (!IsExitOfTheParser(*exit)) __builtin_trap();
    // A clean end only for the help and for the console switch alone.
    if (*exit == exitcode::kOk && !d.m_bShowHelp && !d.m_bConsole) __builtin_trap();
  } else {
    // What the run goes on with is consistent.
    if (d.m_bExportFW && d.m_bUpdateFW) __builtin_trap();
    if (d.m_bUpdateFW && d.m_bForceDisableFWUpdate) __builtin_trap();
    if (d.m_bCheckFWVersion && d.m_strChkFWVer.size() != 12) __builtin_trap();
    if (d.m_bUpdateFW && !d.vIsValidHubFirmware(u.m_strFWBinFilePath)) __builtin_trap();
  }
  if (u.m_strPID30_Indetify.size() > 4 || u.m_strPID20_Indetify.size() > 4) __builtin_trap();
  if (d.m_bAssignVID && u.m_strVID_Indetify.size() > 5) __builtin_trap();

  d.vRemoveBinFiles();
  dialog.reset();
  vDEBUG_SetLevel(0);
  machine.DetachConsole();  // "/DOS" attached it
  machine.ClearOutputs();
  return 0;
}
