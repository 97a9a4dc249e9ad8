/*
 * Builds a simulated PC with the filter driver and TLX508x family hubs on top of UsbPc. It gives
 * tests hub lookups, opening of a hub half's device object, and searches of the debug log.
 */
#include "tests/support/tlx_pc.h"

#include "base/debug_log.h"

namespace testsupport {

nlohmann::json TlxPc::Hubs(int count, const nlohmann::json& each) { return UsbPc::FamilyHubs(count, {each}); }

nlohmann::json TlxPc::OneHub(const nlohmann::json& hub) { return Hubs(1, hub); }

TlxPc::TlxPc(const nlohmann::json& usb, bool filterInstalled)
    : pc_(UsbPc::BuiltInMachine(usb, filterInstalled), "tlx-hub-test"), oldLevel_(g_iDebugLevel.load()) {
  vDEBUG_SetLevel(3);
}

TlxPc::~TlxPc() { vDEBUG_SetLevel(oldLevel_); }

std::wstring TlxPc::ObjectName(const std::string& id, int half) {
  // The world's core mutex is held while the half's current object path is read.
  std::lock_guard lock(World().Core()->mutex);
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
