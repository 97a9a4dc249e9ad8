// Entry point of the Windows build: the real Windows backend, unless the
// environment asks for a simulated PC (so the whole program can be tested
// under wine on the same scenarios as the Linux build): TLX_SIM_MACHINE names
// its scenario, and TLX_SIM_STATE alone asks for the built-in machine (a
// saved state only ever belongs to a simulated PC).
#include <cstdlib>

#include "app/application.h"
#include "os/sim/machine.h"
#include "os/win32/ui/view_factory.h"
#include "os/win32/windows_surface.h"
#include "platform/hub_utility.h"

int main() {
  os::win32::UseBinaryStandardStreams();
  std::shared_ptr<os::Surface> backend;
  os::sim::Scheduler* simClock = nullptr;  // paced for a person watching the window
  if (os::win32::EnvironmentValue(L"TLX_SIM_MACHINE") || os::win32::EnvironmentValue(L"TLX_SIM_STATE")) {
    auto machine = os::sim::SimMachine::FromEnvironment();
    if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
    simClock = &machine->Clock();
    backend = machine;
  } else {
    backend = os::win32::MakeWindowsSurface();
  }
  os::Install(backend);
  pUtility = std::make_unique<CHubUtility>();
  CMy508FWUpgradeToolApp app;
  app.SetViewFactory(ui::Win32ViewFactory(simClock));  // window mode shows the dialog's window
  app.InitInstance(os::win32::CommandTail());
}
