// A recording of every device I/O control a backend issues: control code,
// input bytes, output length, result and the clock when it was issued. The
// simulated PC keeps it for the tests; the real Windows backend writes it as
// text lines to the file named by TLX_DEVICE_TRACE, so that a failing run in
// the field can be studied request by request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"

namespace os {

struct DeviceRequestRecord {
  std::wstring path;  // the device object the request went to
  uint32_t code = 0;
  std::vector<uint8_t> input;
  uint32_t outputLength = 0;
  IoResult result;
  uint64_t timeMs = 0;  // the surface's clock when the request was issued
};

// Receives the records; called from any thread, once per request, after it completed.
using DeviceRequestSink = std::function<void(const DeviceRequestRecord&)>;

// `device` with every Control recorded into `sink`.
std::unique_ptr<Device> RecordDeviceRequests(std::unique_ptr<Device> device, std::wstring path,
                                             std::shared_ptr<const DeviceRequestSink> sink);

// One text line: "<ms> <path> code=0x0022200C in=<hex bytes> out=<n> result=<stage> error=<e> bytes=<b>".
std::string DeviceRequestLine(const DeviceRequestRecord& record);

}  // namespace os
