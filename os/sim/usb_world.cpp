#include "os/sim/usb_world.h"

#include <nlohmann/json.hpp>

#include "os/sim/machine.h"

namespace os::sim {

std::shared_ptr<DeviceProvider> MakeUsbWorld(const nlohmann::json& scenario, const nlohmann::json* savedState,
                                             SimMachine& machine) {
  auto usb = scenario.find("usb");
  if (usb == scenario.end() || !usb->is_object()) return nullptr;
  SimMachine* m = &machine;  // the machine owns the world and outlives every open of it
  return std::make_shared<UsbWorld>(*usb, savedState, machine.ClockPtr(), [m] { return FilterListedInRegistry(*m); });
}

}  // namespace os::sim
