// The built-in machine the tool runs on when no scenario is given.
#include "os/sim/machine.h"

#include <string>

namespace os::sim {

namespace {

// The firmware the two hubs run when the machine is new: older than the
// image the tool carries (230830150104), so the tool's main job updates them.
constexpr const char* kOldFirmware = "221117150104";

// One TLX508x hub: its two halves on the given ports of the parent (the
// USB 3.0 half on a SuperSpeed port, the USB 2.0 half on a high-speed one).
nlohmann::json FamilyHub(const std::string& id, int usb3Port, int usb2Port, const std::string& usb3Instance,
                         const std::string& usb2Instance, const std::string& serial) {
  using nlohmann::json;
  return {{"kind", "tlx508x"},
          {"id", id},
          {"usb3", {{"port", usb3Port}, {"instance", usb3Instance}, {"serial", serial}}},
          {"usb2", {{"port", usb2Port}, {"instance", usb2Instance}, {"serial", serial}}},
          {"chip", {{"runningVersion", kOldFirmware}, {"revision", "0x11"}}},
          {"attached", json::array()}};
}

// ---- The USB part of the built-in machine: host controllers, hubs and
// ---- devices (see os/sim/USB_SCENARIO.md). Kept here, in one place.
// An Intel xHCI controller; on its root hub a keyboard and hub "hub0", and
// behind hub0 a second hub "hub1" (one level deeper).
nlohmann::json DefaultUsb() {
  using nlohmann::json;
  json hub0 = FamilyHub("hub0", 1, 5, "5&2b8e8e6f&0&1", "5&2b8e8e6f&0&5", "TLX508X0001");
  hub0["attached"].push_back(FamilyHub("hub1", 1, 1, "6&1f0c2a7b&0&1", "6&3d9e4b21&0&1", "TLX508X0002"));
  json keyboard = {{"kind", "device"},   {"port", 3},           {"vid", "046D"},
                   {"pid", "C31C"},      {"bcdUSB", "0110"},    {"speed", "low"},
                   {"deviceClass", 0},   {"manufacturer", "Logitech"}, {"product", "USB Keyboard"},
                   {"id", "keyboard"}};
  json host = {{"description", "Intel(R) USB 3.20 eXtensible Host Controller - 1.20 (Microsoft)"},
               {"hardwareId", "PCI\\VEN_8086&DEV_A0ED&SUBSYS_0A1F1028&REV_20"},
               {"bus", 0},
               {"device", 20},
               {"function", 0},
               {"rootHub", {{"ports", 10}, {"instance", "4&2b8e8e6f&0&0"}, {"attached", json::array({hub0, keyboard})}}}};
  return {{"hostControllers", json::array({host})}};
}

// Selective suspend of the four hub halves as Windows 10's inbox driver
// keeps it, on: the tool switches it off while it works and on again.
nlohmann::json HubPowerSettings() {
  nlohmann::json keys = nlohmann::json::object();
  const char* halves[][2] = {{"0570", "5&2b8e8e6f&0&1"},
                             {"0571", "5&2b8e8e6f&0&5"},
                             {"0570", "6&1f0c2a7b&0&1"},
                             {"0571", "6&3d9e4b21&0&1"}};
  for (const auto& half : halves) {
    std::string key = std::string("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3A9E&PID_") + half[0] + "\\" +
                      half[1] + "\\Device Parameters\\WDF";
    keys[key] = {{"IdleInWorkingState", 1}};
  }
  return keys;
}

nlohmann::json DefaultRegistry() {
  nlohmann::json registry = HubPowerSettings();
  registry["SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}"] = {
      {"Class", "USB"}, {"ClassDesc", "USB"}};
  return registry;
}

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
      {"registry", DefaultRegistry()},
      {"processes", json::array({json{{"name", "System"}, {"pid", 4}, {"canOpen", false}},
                                 json{{"name", "explorer.exe"}, {"pid", 4312}},
                                 json{{"name", "cmd.exe"}, {"pid", 6120}}})},
      {"usb", DefaultUsb()},
  };
  return scenario;
}

}  // namespace os::sim
