// How simulated hardware plugs into the simulated PC: the USB world (host
// controllers, hubs, the hub chips and the filter driver's device objects)
// is one DeviceProvider built from the scenario's "usb" section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "os/os.h"

namespace os::sim {

class Scheduler;
class SimMachine;

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // CreateFileW on a device path. Answers nullptr with *error set when this
  // provider knows the path but cannot open it, and nullptr with *error = 0
  // when it does not know the path (the machine then answers error 2).
  virtual std::unique_ptr<Device> Open(const std::wstring& path, uint32_t* error) = 0;
  // Device interfaces of a class (SetupDiGetClassDevs with DIGCF_DEVICEINTERFACE).
  virtual void AppendInterfaces(const std::wstring& classGuid, std::vector<DeviceInterface>& out) = 0;
  // SetupDiGetDeviceRegistryPropertyW; answers false when the instance is not
  // this provider's.
  virtual bool Property(const std::wstring& instanceId, uint32_t property, RegValue* value, uint32_t* error) = 0;
  // DIF_PROPERTYCHANGE; answers false when the instance is not this provider's.
  virtual bool ChangeState(const std::wstring& instanceId, uint32_t newState, StateChangeResult* result) = 0;
  // CancelIoEx on every open device object: pending requests end with 995.
  // A provider whose requests never stay pending has nothing to cancel.
  virtual void CancelRequests() {}
  // Console program "devcon Restart <hardware id>": answers the number of devices restarted.
  virtual int RestartByHardwareId(const std::wstring& hardwareId) = 0;
  // Saves the hardware's lasting state (flash contents) into the machine state.
  virtual void SaveState(nlohmann::json& state) const = 0;
};

// Builds the USB world of a scenario (its "usb" section and, when given, the
// saved state of an earlier run). Answers nullptr when the scenario has none.
std::shared_ptr<DeviceProvider> MakeUsbWorld(const nlohmann::json& scenario, const nlohmann::json* savedState,
                                             SimMachine& machine);

}  // namespace os::sim
