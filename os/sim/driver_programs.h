// The filter driver's installer and uninstall script as the simulated PC runs
// them: "rundll32.exe setupapi,InstallHinfSection <section> 132 <inf>" and
// "DeleteVudovezovire.bat". They change the machine's registry and system
// folder the way the package's installation file says, so that the next
// start of the tool sees the driver installed or removed.
#pragma once

namespace os::sim {

class SimMachine;

// Registers both programs with the machine (called by its constructor).
void RegisterDriverPrograms(SimMachine& machine);

}  // namespace os::sim
