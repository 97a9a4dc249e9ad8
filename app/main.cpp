// Entry point of the Linux build: chooses the backend and starts the program.
#include <cstdlib>

#include "app/application.h"
#include "os/sim/machine.h"
#include "os/sim/watch_pace.h"
#include "platform/hub_utility.h"
#include "views/terminal/terminal_ui.h"

int main(int argc, char** argv) {
  // The Linux build always runs on a simulated PC; TLX_SIM_MACHINE picks it.
  auto machine = os::sim::SimMachine::FromEnvironment();
  if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
  os::Install(machine);
  pUtility = std::make_unique<CHubUtility>();
  // With a person at a terminal, the dialog and its message boxes are drawn
  // there (window mode), the clock paced for them; otherwise nothing is drawn
  // and the end of input stands for OK.
  auto terminalUi = terminal::TerminalUi::Create(machine);
  CMy508FWUpgradeToolApp app;
  if (terminalUi) {
    const double watchSpeed = os::sim::WatchSpeed(machine->Clock(), std::getenv("TLX_SIM_SPEED"));
    app.SetViewFactory(
        os::sim::PacedWhileWatched(terminalUi->ViewFactory(watchSpeed), machine->ClockPtr(), watchSpeed));
  }
  app.InitInstance(CMy508FWUpgradeToolApp::CommandTailFromArguments(argc, argv));
}
