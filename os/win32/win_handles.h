// Owners of the Windows handles the backend uses, so that every handle is
// closed on every path.
#pragma once

#include "os/win32/win_api.h"

#include <cstdint>
#include <utility>

namespace os::win32 {

// The one owner of a Windows handle: closes it on every path, moves, never
// copies. `Traits` says which values mean "none" (Valid) and how an owned
// one is released (Close).
template <typename T, typename Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T value) : value_(value) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.value_, T{}));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T get() const { return value_; }
  bool valid() const { return Traits::Valid(value_); }
  explicit operator bool() const { return valid(); }
  // Releases the owned value and takes `value` instead.
  void Reset(T value = T{}) {
    if (valid()) Traits::Close(value_);
    value_ = value;
  }
  // For calls that answer the handle through a pointer (RegOpenKeyExW, ...).
  T* out() {
    Reset();
    return &value_;
  }

 private:
  T value_{};
};

// A kernel handle (file, process, thread, event, token). Both NULL and
// INVALID_HANDLE_VALUE mean "none": Windows answers one or the other
// depending on the call.
struct KernelHandleTraits {
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
using Handle = UniqueHandle<HANDLE, KernelHandleTraits>;

// An open registry key.
struct RegKeyTraits {
  static bool Valid(HKEY key) { return key != nullptr; }
  static void Close(HKEY key) { ::RegCloseKey(key); }
};
using RegKey = UniqueHandle<HKEY, RegKeyTraits>;

// A SetupAPI device information set (failed calls answer INVALID_HANDLE_VALUE).
struct DevInfoSetTraits {
  static bool Valid(HDEVINFO set) { return set != nullptr && set != INVALID_HANDLE_VALUE; }
  static void Close(HDEVINFO set) { ::SetupDiDestroyDeviceInfoList(set); }
};
using DevInfoSet = UniqueHandle<HDEVINFO, DevInfoSetTraits>;

// GetLastError as the surface's error number, never 0 after a failed call
// (some calls fail without setting one).
inline uint32_t LastError() {
  DWORD error = ::GetLastError();
  return error ? static_cast<uint32_t>(error) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace os::win32
