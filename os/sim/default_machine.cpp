// The built-in machine the tool runs on when no scenario is given.
#include "os/sim/machine.h"

namespace os::sim {

namespace {

// ---- The USB part of the built-in machine: host controllers, hubs and
// ---- devices (see os/sim/SCENARIO.md, "usb"). Kept here, in one place.
nlohmann::json DefaultUsb() { return nlohmann::json::object(); }

}  // namespace

nlohmann::json SimMachine::DefaultScenario() {
  using nlohmann::json;
  json scenario = {
      // Windows 10 22H2, 64-bit; the tool is a 32-bit program, so it runs
      // under WOW64 and uses the 64-bit device console program.
      {"windows", {{"major", 10}, {"minor", 0}, {"build", 19045}, {"bits", 64}, {"wow64", true}}},
      {"module", "C:\\TLXTool\\7316FWUpgradeTool.exe"},
      {"temp", "C:\\Users\\Tech\\AppData\\Local\\Temp\\"},
      {"speed", 0},
      // The filter driver is not installed yet: the tool installs it.
      {"filterDriver", {{"installed", false}, {"version", "1.0.7.0"}}},
      {"registry",
       {{"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
         {{"Class", "USB"}, {"ClassDesc", "USB"}}}}},
      {"processes", json::array({json{{"name", "System"}, {"pid", 4}, {"canOpen", false}},
                                 json{{"name", "explorer.exe"}, {"pid", 4312}},
                                 json{{"name", "cmd.exe"}, {"pid", 6120}}})},
      {"usb", DefaultUsb()},
  };
  return scenario;
}

}  // namespace os::sim
