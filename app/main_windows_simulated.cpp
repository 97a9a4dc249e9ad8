// Entry point of the Windows program built for the tests
// ("7316FWUpgradeTool_simulated.exe"): the Windows program on the simulated
// PC, like the Linux build, so whole runs, the dialog's window and its
// message boxes are tested under wine on the same scenarios. TLX_SIM_MACHINE
// names the scenario (the built-in machine when unset), TLX_SIM_STATE the
// saved state. Never shipped: the program users get (app/main_windows.cpp)
// carries no simulator, so no setting on a station can make a real run a
// simulated one.
#include <cstdlib>

#include "app/main_windows_start.h"
#include "os/sim/machine.h"
#include "os/sim/watch_pace.h"
#include "views/win32/view_factory.h"

int main() {
  winstart::PrepareProcess();
  auto machine = os::sim::SimMachine::FromEnvironment();
  if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
  // In window mode the clock is paced for a person watching the window.
  const double watchSpeed = os::sim::WatchSpeed(machine->Clock(), std::getenv("TLX_SIM_SPEED"));
  auto views = os::sim::PacedWhileWatched(ui::Win32ViewFactory(watchSpeed), machine->ClockPtr(), watchSpeed);
  winstart::RunProgram(std::move(machine), std::move(views));
}
