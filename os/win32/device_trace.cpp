/*
 * Builds the device request sink from TLX_DEVICE_TRACE. The file is opened once, and the returned
 * lambda keeps both the file and a mutex alive through the shared pointers it captures. Each
 * record is formatted as one line ending in "\r\n" before the lock is taken, so concurrent
 * requests are serialized only around the write and their lines never interleave.
 */
#include "os/win32/device_trace.h"

#include <mutex>
#include <string>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface.h"

namespace os::win32 {

std::shared_ptr<const DeviceRequestSink> DeviceTraceFromEnvironment() {
  auto path = EnvironmentValue(L"TLX_DEVICE_TRACE");
  if (!path || path->empty()) return nullptr;
  // Appended to, shared for reading, so that it can be watched while the tool runs.
  auto file = std::make_shared<Handle>(::CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file->valid()) return nullptr;
  auto mutex = std::make_shared<std::mutex>();
  return std::make_shared<const DeviceRequestSink>([file, mutex](const DeviceRequestRecord& record) {
    std::string line = DeviceRequestLine(record) + "\r\n";
    std::lock_guard lock(*mutex);
    DWORD written = 0;
    ::WriteFile(file->get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  });
}

}  // namespace os::win32
