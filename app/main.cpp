// Entry point of the Linux build: chooses the backend and starts the program.
#include <cstdlib>

#include "app/application.h"
#include "os/sim/machine.h"
#include "os/terminal/terminal_ui.h"
#include "platform/hub_utility.h"

int main(int argc, char** argv) {
  // The Linux build always runs on a simulated PC; TLX_SIM_MACHINE picks it.
  auto machine = os::sim::SimMachine::FromEnvironment();
  if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
  os::Install(machine);
  pUtility = std::make_unique<CHubUtility>();
  // With a person at a terminal, the dialog and its message boxes are drawn
  // there (window mode); otherwise nothing is drawn and the end of input
  // stands for OK.
  auto terminalUi = terminal::TerminalUi::Create(machine);
  CMy508FWUpgradeToolApp app;
  if (terminalUi) app.SetViewFactory(terminalUi->ViewFactory());
  app.InitInstance(CMy508FWUpgradeToolApp::CommandTailFromArguments(argc, argv));
}
