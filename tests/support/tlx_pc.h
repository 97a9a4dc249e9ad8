// A simulated PC with the filter driver installed and a USB world of TLX508x
// hubs the test can look into (flash, registers, faults). The world is built
// from a "usb" scenario section and plugged into a fresh SimMachine, which is
// installed as the OS backend with process ends trapped. The debug log is on
// (level 3) for the life of the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/sim/machine.h"
#include "os/sim/usb_world.h"
#include "tests/support/usb_pc.h"

namespace testsupport {

class TlxPc {
 public:
  explicit TlxPc(const nlohmann::json& usb = OneHub(nlohmann::json::object()), bool filterInstalled = true);
  ~TlxPc();
  TlxPc(const TlxPc&) = delete;
  TlxPc& operator=(const TlxPc&) = delete;

  // A "usb" section with one family hub "hub0" on a root-hub port; `hub` is
  // merged into that hub's entry (chip settings, faults, ...).
  static nlohmann::json OneHub(const nlohmann::json& hub = nlohmann::json::object());
  // The same with several hubs, hub0..hubN-1, each on its own root-hub ports.
  static nlohmann::json Hubs(int count, const nlohmann::json& each = nlohmann::json::object());

  os::sim::SimMachine& Machine() { return pc_.Machine(); }
  os::sim::UsbWorld& World() { return pc_.World(); }
  os::sim::TlxHub& Hub(const std::string& id) { return pc_.Hub(id); }
  os::sim::HubChip& Chip(const std::string& id = "hub0") { return Hub(id).chip; }
  // "\\\\.\\USBPDO_N0001" of a hub half (0 USB 3.0, 1 USB 2.0) as it is now.
  std::wstring ObjectName(const std::string& id = "hub0", int half = 0);
  // Opens a half's filter device object through the OS surface.
  std::unique_ptr<os::Device> Open(const std::string& id = "hub0", int half = 0);
  std::vector<std::wstring> Log() { return Machine().DebugLines(); }
  bool Logged(const std::wstring& part);  // some debug line contains `part`
  uint64_t Now() { return Machine().Clock().Now(); }

 private:
  UsbPc pc_;
  int oldLevel_;
};

}  // namespace testsupport
