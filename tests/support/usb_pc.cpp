/*
 * Builds a simulated PC whose USB world is made by the fixture instead of by the machine, plus
 * helpers that compose such scenarios. The constructor splits off the usb section, builds the
 * machine from the rest, adds the world as a provider and installs the machine. The destructor
 * undoes these steps.
 */
#include "tests/support/usb_pc.h"

#include "tests/support/sim_pc.h"

namespace testsupport {

UsbPc::UsbPc(nlohmann::json scenario, const std::string& folderPrefix) : root_(FreshTempFolder(folderPrefix)) {
  // The world is built here, where the test can reach it, not by the machine.
  nlohmann::json usb = scenario["usb"];
  // With the section removed, the machine never sees it, so the world built below is the only one.
  scenario.erase("usb");
  machine_ = std::make_shared<os::sim::SimMachine>(scenario, root_);
  os::sim::SimMachine* m = machine_.get();
  world_ = std::make_shared<os::sim::UsbWorld>(usb, nullptr, machine_->ClockPtr(),
                                               [m] { return os::sim::FilterListedInRegistry(*m); });
  machine_->AddProvider(world_);
  os::Install(machine_);
  machine_->TrapProcessExit(true);
}

UsbPc::~UsbPc() {
  os::Install(nullptr);
  // The world goes before the machine because its registry check holds that plain pointer.
  world_.reset();
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

nlohmann::json UsbPc::BuiltInMachine(const nlohmann::json& usb, bool filterInstalled) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario["usb"] = usb;
  scenario["debugToStderr"] = false;
  scenario["filterDriver"]["installed"] = filterInstalled;
  return scenario;
}

nlohmann::json UsbPc::FamilyHubs(int count, const std::vector<nlohmann::json>& patches) {
  nlohmann::json attached = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    nlohmann::json hub = {{"kind", "tlx508x"},
                          {"id", "hub" + std::to_string(i)},
                          {"usb3", {{"port", 2 * i + 1}, {"serial", "SN" + std::to_string(1000 + i)}}},
                          {"usb2", {{"port", 2 * i + 2}, {"serial", "SN" + std::to_string(1000 + i)}}}};
    for (const auto& patch : patches) hub.merge_patch(patch);
    attached.push_back(hub);
  }
  // For example, count 2 gives hub0 on ports 1 and 2 with serial SN1000, hub1 on ports 3 and 4
  // with serial SN1001, and a root hub of 6 ports.
  return {{"hostControllers", {{{"rootHub", {{"ports", 2 * count + 2}, {"attached", attached}}}}}}};
}

}  // namespace testsupport
