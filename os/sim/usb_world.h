// The simulated USB world as the machine's DeviceProvider: opens the filter
// driver's device objects of the hubs that are on the bus, lists the hub and
// host-controller device interfaces, answers their registry properties,
// restarts devices, and keeps the chips' flash across runs.
#pragma once

#include <functional>
#include <memory>

#include "os/sim/device_host.h"
#include "os/sim/usb_model.h"

namespace os::sim {

class UsbWorld final : public DeviceProvider {
 public:
  // `filterInstalled` answers whether the filter driver is registered for the
  // USB class; it is asked when a device object is opened.
  UsbWorld(const nlohmann::json& usb, const nlohmann::json* savedState, std::shared_ptr<Scheduler> clock,
           std::function<bool()> filterInstalled);

  std::unique_ptr<Device> Open(const std::wstring& path, uint32_t* error) override;
  void AppendInterfaces(const std::wstring& classGuid, std::vector<DeviceInterface>& out) override;
  bool Property(const std::wstring& instanceId, uint32_t property, RegValue* value, uint32_t* error) override;
  bool ChangeState(const std::wstring& instanceId, uint32_t newState, StateChangeResult* result) override;
  int RestartByHardwareId(const std::wstring& hardwareId) override;
  void CancelRequests() override;
  void SaveState(nlohmann::json& state) const override;

  // For tests and the later parts of the simulated USB stack.
  std::shared_ptr<UsbWorldCore> Core() const { return core_; }
  TlxHub* FindTlxHub(const std::string& id) const;

 private:
  UsbNode* FindPresentByInstance(const std::wstring& instanceId);  // under the mutex
  bool FilterRegistered() const;  // outside the mutex

  std::shared_ptr<UsbWorldCore> core_;
  // The machine's restart count when this world was loaded: a state saved
  // after a restart has the hubs power-cycled when it is loaded again.
  uint32_t restartsAtLoad_ = 0;
};

// Answers whether the machine's registry lists the filter driver among the
// upper filters of the USB device class.
bool FilterListedInRegistry(Surface& machine);

}  // namespace os::sim
