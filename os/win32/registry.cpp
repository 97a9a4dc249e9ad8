// The registry below HKEY_LOCAL_MACHINE. Keys are opened for each operation
// and closed again, like the tool's own registry primitive does.
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
// Every key path is relative to HKEY_LOCAL_MACHINE. The opened handle goes into out, whose RegKey
// destructor closes it.
LSTATUS OpenKey(const std::wstring& key, REGSAM access, RegKey& out) {
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, access, out.out());
}
}  // namespace

// Only tests whether the key can be opened with these rights; the handle is closed again on return
// and only the status is returned.
uint32_t WindowsSurface::RegOpenKey(const std::wstring& key, bool write) {
  RegKey opened;
  return static_cast<uint32_t>(OpenKey(key, write ? KEY_READ | KEY_WRITE : KEY_READ, opened));
}

// Succeeds both when it creates the key and when it opens an existing one.
uint32_t WindowsSurface::RegCreateKey(const std::wstring& key) {
  RegKey created;
  return static_cast<uint32_t>(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_READ | KEY_WRITE, nullptr, created.out(), nullptr));
}

// A null value only checks that the value exists and is readable.
uint32_t WindowsSurface::RegQueryValue(const std::wstring& key, const std::wstring& name, RegValue* value) {
  RegKey opened;
  if (LSTATUS status = OpenKey(key, KEY_READ, opened)) return static_cast<uint32_t>(status);
  // The value may grow between the size query and the read: ask again then.
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
    Bytes data(size);
    status = ::RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
    // The second query may report fewer bytes than the first, so data is trimmed to the returned
    // size.
    data.resize(size);
    if (value) {
      value->type = static_cast<RegType>(type);
      value->data = std::move(data);
    }
    return err::kSuccess;
  }
}

uint32_t WindowsSurface::RegSetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) {
  RegKey opened;
  if (LSTATUS status = OpenKey(key, KEY_SET_VALUE, opened)) return static_cast<uint32_t>(status);
  // This check comes after the open, so an open failure takes precedence over an oversized value.
  if (value.data.size() > MAXDWORD) return err::kInvalidParameter;
  return static_cast<uint32_t>(::RegSetValueExW(opened.get(), name.c_str(), 0, static_cast<DWORD>(value.type),
                                                value.data.data(), static_cast<DWORD>(value.data.size())));
}

uint32_t WindowsSurface::RegDeleteValue(const std::wstring& key, const std::wstring& name) {
  RegKey opened;
  if (LSTATUS status = OpenKey(key, KEY_SET_VALUE, opened)) return static_cast<uint32_t>(status);
  return static_cast<uint32_t>(::RegDeleteValueW(opened.get(), name.c_str()));
}

uint32_t WindowsSurface::RegFlushKey(const std::wstring& key) {
  RegKey opened;
  if (LSTATUS status = OpenKey(key, KEY_READ, opened)) return static_cast<uint32_t>(status);
  return static_cast<uint32_t>(::RegFlushKey(opened.get()));
}

// Returns an empty list when the key cannot be opened. No error code is reported.
std::vector<std::wstring> WindowsSurface::RegSubKeys(const std::wstring& key) {
  std::vector<std::wstring> names;
  RegKey opened;
  if (OpenKey(key, KEY_READ, opened) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // the longest key name Windows allows is 255 characters
    DWORD length = static_cast<DWORD>(std::size(name));
    LSTATUS status = ::RegEnumKeyExW(opened.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // Any error ends the list, not only ERROR_NO_MORE_ITEMS, and the names collected so far are
    // returned.
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS ends the list
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace os::win32
