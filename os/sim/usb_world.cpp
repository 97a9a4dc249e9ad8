#include "os/sim/device_host.h"

#include <nlohmann/json.hpp>

namespace os::sim {

std::shared_ptr<DeviceProvider> MakeUsbWorld(const nlohmann::json&, const nlohmann::json*, SimMachine&) {
  return nullptr;  // the USB world is not modelled yet
}

}  // namespace os::sim
