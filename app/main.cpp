// Entry point of the Linux build: chooses the backend and starts the program.
#include <cstdlib>

#include "app/application.h"
#include "os/sim/machine.h"
#include "platform/hub_utility.h"

int main(int argc, char** argv) {
  // The Linux build always runs on a simulated PC; TLX_SIM_MACHINE picks it.
  auto machine = os::sim::SimMachine::FromEnvironment();
  if (!machine) return EXIT_FAILURE;  // the reason is already on standard error
  os::Install(machine);
  pUtility = std::make_unique<CHubUtility>();
  CMy508FWUpgradeToolApp app;
  app.InitInstance(CMy508FWUpgradeToolApp::CommandTailFromArguments(argc, argv));
}
