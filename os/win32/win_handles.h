// Owners of the Windows handles the backend uses, so that every handle is
// closed on every path.
#pragma once

#include "os/win32/win_api.h"

#include <cstdint>
#include <utility>

namespace os::win32 {

// A kernel handle (file, process, thread, event, token). Both NULL and
// INVALID_HANDLE_VALUE mean "none": Windows answers one or the other
// depending on the call.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// An open registry key.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_) ::RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A SetupAPI device information set.
class DevInfoSet {
 public:
  explicit DevInfoSet(HDEVINFO set) : set_(set) {}
  ~DevInfoSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DevInfoSet(const DevInfoSet&) = delete;
  DevInfoSet& operator=(const DevInfoSet&) = delete;
  HDEVINFO get() const { return set_; }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }

 private:
  HDEVINFO set_;
};

// GetLastError as the surface's error number, never 0 after a failed call
// (some calls fail without setting one).
inline uint32_t LastError() {
  DWORD error = ::GetLastError();
  return error ? static_cast<uint32_t>(error) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace os::win32
