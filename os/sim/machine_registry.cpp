// The simulated PC's registry surface (HKEY_LOCAL_MACHINE), with keys whose
// write access a scenario can deny.
#include <algorithm>

#include "os/sim/machine_state.h"
#include "os/sim/sim_text.h"

namespace os::sim {

// A key is denied when any denied path is a leading run of its folded pieces. Denying
// ["software","x"] covers "Software\X" and "Software\X\Sub", but not "Software\XY" or "Software".
bool SimMachine::State::RegistryWriteDeniedLocked(const std::wstring& key) const {
  auto names = Registry::SplitKey(key);
  for (auto& n : names) n = text::Fold(n);
  for (const auto& denied : faults.registryWriteDenied) {
    if (denied.size() <= names.size() && std::equal(denied.begin(), denied.end(), names.begin())) return true;
  }
  return false;
}

// Existence is checked before the denial, so a missing key answers not-found even below a denied
// path. Opening for read is never refused.
uint32_t SimMachine::RegOpenKey(const std::wstring& key, bool write) {
  std::lock_guard lock(state_->mutex);
  if (!state_->registry.Exists(key)) return err::kFileNotFound;
  if (write && state_->RegistryWriteDeniedLocked(key)) return err::kAccessDenied;
  return err::kSuccess;
}

// Denial is checked before Create, so nothing is created below a denied path. Otherwise Create
// runs whether or not the key already exists.
uint32_t SimMachine::RegCreateKey(const std::wstring& key) {
  std::lock_guard lock(state_->mutex);
  if (state_->RegistryWriteDeniedLocked(key)) return err::kAccessDenied;
  state_->registry.Create(key);
  return err::kSuccess;
}

uint32_t SimMachine::RegQueryValue(const std::wstring& key, const std::wstring& name, RegValue* value) {
  std::lock_guard lock(state_->mutex);
  return state_->registry.Query(key, name, value);
}

// Same order as RegOpenKey: a missing key fails first, then a denied one, and only then is the
// value written.
uint32_t SimMachine::RegSetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) {
  std::lock_guard lock(state_->mutex);
  if (!state_->registry.Exists(key)) return err::kFileNotFound;
  if (state_->RegistryWriteDeniedLocked(key)) return err::kAccessDenied;
  return state_->registry.Set(key, name, value);
}

uint32_t SimMachine::RegDeleteValue(const std::wstring& key, const std::wstring& name) {
  std::lock_guard lock(state_->mutex);
  if (!state_->registry.Exists(key)) return err::kFileNotFound;
  if (state_->RegistryWriteDeniedLocked(key)) return err::kAccessDenied;
  return state_->registry.Delete(key, name);
}

uint32_t SimMachine::RegFlushKey(const std::wstring& key) {
  std::lock_guard lock(state_->mutex);
  return state_->registry.Flush(key);
}

std::vector<std::wstring> SimMachine::RegSubKeys(const std::wstring& key) {
  std::lock_guard lock(state_->mutex);
  return state_->registry.SubKeys(key);
}

// Only this key's own path is checked, so deleting the parent of a denied key passes the check. A
// denied path longer than the key's never matches.
uint32_t SimMachine::RegDeleteKeyTree(const std::wstring& key) {
  std::lock_guard lock(state_->mutex);
  if (!state_->registry.Exists(key)) return err::kFileNotFound;
  if (state_->RegistryWriteDeniedLocked(key)) return err::kAccessDenied;
  return state_->registry.DeleteKey(key);
}

// The number of flushes the registry has recorded for the key.
int SimMachine::RegFlushCount(const std::wstring& key) {
  std::lock_guard lock(state_->mutex);
  return state_->registry.Flushes(key);
}

}  // namespace os::sim
