// A simulated PC with a USB world plugged in, the common ground of the hub
// fixtures: the machine of a scenario on its own new temporary folder, the
// world of the scenario's "usb" section, whose filter driver is there while
// the machine's registry lists it, installed as the OS backend with process
// ends trapped. Going away uninstalls it and deletes the folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/sim/machine.h"
#include "os/sim/usb_world.h"

namespace testsupport {

class UsbPc {
 public:
  // `folderPrefix` names the temporary folder.
  UsbPc(nlohmann::json scenario, const std::string& folderPrefix);
  ~UsbPc();
  UsbPc(const UsbPc&) = delete;
  UsbPc& operator=(const UsbPc&) = delete;

  // The built-in machine with the world of `usb`, its debug lines kept off
  // stderr, the filter driver installed or not.
  static nlohmann::json BuiltInMachine(const nlohmann::json& usb, bool filterInstalled);
  // A "usb" section: a root hub with `count` family hubs hub0..hubN-1 on
  // ports 2i+1 (USB 3) and 2i+2 (USB 2), serial numbers SN1000 on; each of
  // `patches` is merged into every hub, in turn.
  static nlohmann::json FamilyHubs(int count, const std::vector<nlohmann::json>& patches);

  os::sim::SimMachine& Machine() { return *machine_; }
  os::sim::UsbWorld& World() { return *world_; }
  os::sim::TlxHub& Hub(const std::string& id) { return *world_->FindTlxHub(id); }

 private:
  std::filesystem::path root_;
  std::shared_ptr<os::sim::SimMachine> machine_;
  std::shared_ptr<os::sim::UsbWorld> world_;
};

}  // namespace testsupport
