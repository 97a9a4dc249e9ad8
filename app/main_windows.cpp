// Entry point of the Windows build: the real Windows backend, unless the
// environment asks for a simulated PC (so the whole program can be tested
// under wine on the same scenarios as the Linux build): TLX_SIM_MACHINE names
// its scenario, and TLX_SIM_STATE alone asks for the built-in machine (a
// saved state only ever belongs to a simulated PC).
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "app/application.h"
#include "os/sim/machine.h"
#include "os/sim/watch_pace.h"
#include "os/win32/system_library.h"
#include "os/win32/ui/view_factory.h"
#include "os/win32/windows_surface.h"
#include "platform/hub_utility.h"

namespace {

// ERROR_ELEVATION_REQUIRED: what a caller also gets when Windows cannot
// start the program elevated as its manifest asks.
constexpr int kNeedsAdministratorRights = 740;

// Without administrator rights the filter driver cannot be installed, the
// hubs' power settings cannot be written and no hub can be restarted: the
// program says so and ends before it changes anything.
int RefuseWithoutAdministratorRights() {
  const std::string text =
      "7316FWUpgradeTool needs administrator rights: it installs a USB filter driver, changes the hubs' power "
      "settings and restarts USB devices. Start it from an elevated command prompt or with \"Run as "
      "administrator\".";
  std::fputs((text + "\r\n").c_str(), stderr);
  std::wstring tail = os::win32::CommandTail();
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towupper(c));
  const bool quiet = tail.find(L"/SILENT") != std::wstring::npos || tail.find(L"/DOS") != std::wstring::npos;
  if (!quiet) os::win32::ShowStartFailure(std::wstring(text.begin(), text.end()));
  return kNeedsAdministratorRights;
}

}  // namespace

int main() {
  // Before anything else: a double click must not leave a console window
  // beside the dialog while the configuration and the checks run.
  os::win32::ReleaseOwnConsoleUnlessAsked(os::win32::CommandTail());
  // Libraries loaded by name later (by the program or by Windows for it) come
  // from System32, never from the program's or the current folder.
  os::win32::SearchSystemFolderOnly();
  os::win32::UseBinaryStandardStreams();
  std::shared_ptr<os::Surface> backend;
  dlg::DialogViewFactory views;  // window mode shows the dialog's window
  if (os::win32::EnvironmentValue(L"TLX_SIM_MACHINE") || os::win32::EnvironmentValue(L"TLX_SIM_STATE")) {
    auto machine = os::sim::SimMachine::FromEnvironment();
    if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
    // The simulated clock is paced for a person watching the window.
    const double watchSpeed = os::sim::WatchSpeed(machine->Clock(), std::getenv("TLX_SIM_SPEED"));
    views = os::sim::PacedWhileWatched(ui::Win32ViewFactory(watchSpeed), machine->ClockPtr(), watchSpeed);
    backend = machine;
  } else {
    if (!os::win32::HasAdministratorRights()) return RefuseWithoutAdministratorRights();
    backend = os::win32::MakeWindowsSurface();
    views = ui::Win32ViewFactory(1);  // the real clock
  }
  os::Install(backend);
  pUtility = std::make_unique<CHubUtility>();
  CMy508FWUpgradeToolApp app;
  app.SetViewFactory(views);
  app.InitInstance(os::win32::CommandTail());
}
