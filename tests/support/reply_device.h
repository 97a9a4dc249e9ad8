// A device that answers from plain bytes: each request gets the next reply
// of the list, copied into the caller's buffer as far as it fits, with the
// byte count the reply claims (which may be more than the buffer holds, as a
// misbehaving driver might say). Requests beyond the list fail with
// ERROR_GEN_FAILURE. What was sent is kept, so a test can look at the
// requests. For feeding descriptor parsers and their callers the replies of
// a hostile device without the simulated PC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "os/os.h"

namespace testsupport {

struct Reply {
  Reply(std::vector<uint8_t> sent, std::optional<uint32_t> claimed = std::nullopt)
      : bytes(std::move(sent)), claimedBytes(claimed) {}
  std::vector<uint8_t> bytes;
  std::optional<uint32_t> claimedBytes;  // the count reported; default: bytes.size()
};

class ReplyDevice : public os::Device {
 public:
  explicit ReplyDevice(std::vector<Reply> replies) : replies_(replies.begin(), replies.end()) {}

  os::IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    requests_.push_back({code, std::vector<uint8_t>(in.begin(), in.end()), out.size()});
    if (replies_.empty()) return {os::IoResult::Stage::kStartFailed, os::err::kGenFailure, 0};
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    std::copy_n(reply.bytes.begin(), std::min(reply.bytes.size(), out.size()), out.begin());
    return {os::IoResult::Stage::kDone, 0, reply.claimedBytes.value_or(static_cast<uint32_t>(reply.bytes.size()))};
  }

  struct Request {
    uint32_t code;
    std::vector<uint8_t> in;
    size_t outBytes;
  };
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  std::deque<Reply> replies_;
  std::vector<Request> requests_;
};

}  // namespace testsupport
