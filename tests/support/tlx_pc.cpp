#include "tests/support/tlx_pc.h"

#include <random>

#include "app/debug_log.h"

namespace testsupport {

namespace {
std::filesystem::path NewFolder() {
  std::random_device random;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() / ("tlx-hub-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
}
}  // namespace

nlohmann::json TlxPc::Hubs(int count, const nlohmann::json& each) {
  nlohmann::json attached = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    nlohmann::json hub = {{"kind", "tlx508x"},
                          {"id", "hub" + std::to_string(i)},
                          {"usb3", {{"port", 2 * i + 1}, {"serial", "SN" + std::to_string(1000 + i)}}},
                          {"usb2", {{"port", 2 * i + 2}, {"serial", "SN" + std::to_string(1000 + i)}}}};
    hub.merge_patch(each);
    attached.push_back(hub);
  }
  return {{"hostControllers", {{{"rootHub", {{"ports", 2 * count + 2}, {"attached", attached}}}}}}};
}

nlohmann::json TlxPc::OneHub(const nlohmann::json& hub) { return Hubs(1, hub); }

TlxPc::TlxPc(const nlohmann::json& usb, bool filterInstalled) : root_(NewFolder()) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario.erase("usb");
  scenario["debugToStderr"] = false;
  scenario["filterDriver"]["installed"] = filterInstalled;
  machine_ = std::make_shared<os::sim::SimMachine>(scenario, root_);
  os::sim::SimMachine* m = machine_.get();
  world_ = std::make_shared<os::sim::UsbWorld>(usb, nullptr, machine_->ClockPtr(),
                                               [m] { return os::sim::FilterListedInRegistry(*m); });
  machine_->AddProvider(world_);
  os::Install(machine_);
  machine_->TrapProcessExit(true);
  oldLevel_ = g_iDebugLevel.load();
  vDEBUG_SetLevel(3);
}

TlxPc::~TlxPc() {
  vDEBUG_SetLevel(oldLevel_);
  os::Install(nullptr);
  world_.reset();
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

os::sim::TlxHub& TlxPc::Hub(const std::string& id) { return *world_->FindTlxHub(id); }

std::wstring TlxPc::ObjectName(const std::string& id, int half) {
  std::lock_guard lock(world_->Core()->mutex);
  return Hub(id).halves[half]->FilterObjectPath();
}

std::unique_ptr<os::Device> TlxPc::Open(const std::string& id, int half) {
  uint32_t error = 0;
  return os::Env().OpenDevice(ObjectName(id, half), &error);
}

bool TlxPc::Logged(const std::wstring& part) {
  for (const auto& line : Log())
    if (line.find(part) != std::wstring::npos) return true;
  return false;
}

}  // namespace testsupport
