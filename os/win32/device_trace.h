// The device request recording of the real Windows backend: with
// TLX_DEVICE_TRACE=<file> every device I/O control is appended to that file
// as one text line (os/device_recording.h), so a field engineer can send the
// recording of a failing run.
#pragma once

#include <memory>

#include "os/device_recording.h"

namespace os::win32 {

// nullptr when TLX_DEVICE_TRACE is not set or its file cannot be opened.
std::shared_ptr<const DeviceRequestSink> DeviceTraceFromEnvironment();

}  // namespace os::win32
