/*
 * Wraps a Device so that each Control call is handed, once it completes, to a sink as a
 * DeviceRequestRecord, and formats such a record as one text line. RecordDeviceRequests builds the
 * wrapper, and DeviceRequestLine turns records into text.
 */
#include "os/device_recording.h"

#include <cstdio>

namespace os {

namespace {
class RecordedDevice final : public Device {
 public:
  RecordedDevice(std::unique_ptr<Device> device, std::wstring path, std::shared_ptr<const DeviceRequestSink> sink)
      : device_(std::move(device)), path_(std::move(path)), sink_(std::move(sink)) {}

  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    DeviceRequestRecord record;
    // The clock is read before the request, so the record shows when it was issued, not when it
    // completed.
    record.timeMs = Env().NowMs();
    record.result = device_->Control(code, in, out);
    record.path = path_;
    record.code = code;
    record.input.assign(in.begin(), in.end());
    // Only the buffer's size is kept; the bytes the device wrote back are not recorded.
    record.outputLength = static_cast<uint32_t>(out.size());
    (*sink_)(record);
    // The inner device's result goes back to the caller unchanged.
    return record.result;
  }

 private:
  std::unique_ptr<Device> device_;
  std::wstring path_;
  std::shared_ptr<const DeviceRequestSink> sink_;
};

const char* StageName(IoResult::Stage stage) {
  switch (stage) {
    case IoResult::Stage::kNoEvent: return "no-event";
    case IoResult::Stage::kStartFailed: return "start-failed";
    case IoResult::Stage::kCompletionFailed: return "completion-failed";
    case IoResult::Stage::kDone: return "done";
  }
  // Reached only for a stage value outside the four enumerators.
  return "?";
}
}  // namespace

std::unique_ptr<Device> RecordDeviceRequests(std::unique_ptr<Device> device, std::wstring path,
                                             std::shared_ptr<const DeviceRequestSink> sink) {
  // Without a device or a sink, the device is handed back unwrapped, so a null device stays null.
  if (!device || !sink) return device;
  return std::make_unique<RecordedDevice>(std::move(device), std::move(path), std::move(sink));
}

std::string DeviceRequestLine(const DeviceRequestRecord& r) {
  std::string line = std::to_string(r.timeMs) + " ";
  // Each UTF-16 unit of 0x80 or above becomes one '?', so the line stays ASCII.
  for (wchar_t c : r.path) line += c < 0x80 ? static_cast<char>(c) : '?';
  char text[96];
  std::snprintf(text, sizeof text, " code=0x%08X in=", static_cast<unsigned>(r.code));
  line += text;
  for (uint8_t b : r.input) {
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(b));
    line += text;
  }
  std::snprintf(text, sizeof text, " out=%u result=%s error=%u bytes=%u", static_cast<unsigned>(r.outputLength),
                StageName(r.result.stage), static_cast<unsigned>(r.result.error), static_cast<unsigned>(r.result.bytes));
  line += text;
  return line;
}

}  // namespace os
