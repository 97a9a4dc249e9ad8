// Injected faults of the filter driver's requests: a scenario names a kind of
// request (and optionally the hub half, its n-th occurrence or a chunk of a
// download) and what happens to it: an immediate failure with a Windows
// error, a failure when it completes, a late completion, or a short reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace os::sim {

// The kinds of request the filter driver answers (from the control code and
// the command block).
enum class RequestKind {
  kDeviceDescriptor,
  kStringDescriptor,
  kRegisterRead,
  kRegisterWrite,
  kOldRegisterRead,
  kOldRegisterWrite,
  kDownloadFirmware,
  kDownloadConfig,
  kFlashRead,
  kErase,
  kCpuReset,
  kUnknown,
};
std::optional<RequestKind> RequestKindFromName(const std::string& name);  // "registerRead", ...

struct RequestFault {
  std::optional<RequestKind> kind;  // none: every kind
  int half = -1;                    // -1 any, 0 the USB 3.0 half, 1 the USB 2.0 half
  uint32_t occurrence = 0;          // 1-based n-th matching request; 0: every one
  uint32_t times = 1;               // how many requests from the occurrence on (with occurrence)
  std::optional<uint32_t> chunk;    // 0-based chunk index within a download
  // what happens
  uint32_t error = 0;               // Windows error (0: the request succeeds)
  bool atCompletion = false;        // the request starts, then fails when it completes
  uint32_t pendingMs = 0;           // completes later (ERROR_IO_PENDING), after this time
  std::optional<uint32_t> replyBytes;  // answers fewer bytes than asked
  bool noEvent = false;             // the system cannot make the request's event
  bool ignoresCancel = false;       // the driver completes it only when pendingMs has passed, cancelled or not
  uint32_t seen = 0;                // matching requests so far
};

struct FaultOutcome {
  uint32_t error = 0;
  bool atCompletion = false;
  uint32_t pendingMs = 0;
  std::optional<uint32_t> replyBytes;
  bool noEvent = false;
  bool ignoresCancel = false;
};

class FaultPlan {
 public:
  void Parse(const nlohmann::json& list);  // the "requests" list of a hub's "faults"
  // Counts the request against every rule and answers what the rules say.
  FaultOutcome Apply(RequestKind kind, int half, uint32_t chunkIndex);

 private:
  std::vector<RequestFault> rules_;
};

}  // namespace os::sim
