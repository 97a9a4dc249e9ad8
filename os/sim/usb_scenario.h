// Builds the USB world's data from the scenario's "usb" section (format in
// USB_SCENARIO.md) and moves the lasting state in and out of a saved state.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "os/sim/usb_model.h"

namespace os::sim {

// Fills core.hosts and core.tlxHubs; core.clock must be set. Entries the
// format does not allow are skipped.
void ParseUsbScenario(const nlohmann::json& usb, UsbWorldCore& core);
void LoadUsbState(const nlohmann::json& saved, UsbWorldCore& core);  // saved["usb"]
void SaveUsbState(UsbWorldCore& core, nlohmann::json& state);        // writes state["usb"]

}  // namespace os::sim
