// The filter driver's device object of one hub half ("\\\\.\\USBPDO_70001"):
// it decodes the 24-byte command blocks of the three control codes, turns
// them into descriptor answers and vendor requests to the hub chip, applies
// the scenario's injected faults, and completes through the overlapped path
// (immediately, or later in virtual time).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "os/os.h"
#include "os/sim/usb_model.h"

namespace os::sim {

inline constexpr uint32_t kIoctlReply = 0x0022200C;  // command block in, reply out
inline constexpr uint32_t kIoctlWrite = 0x00222010;  // command block (and data) in
inline constexpr uint32_t kIoctlRead = 0x00222014;   // command block in, data out

struct CommandBlock {
  uint32_t timeOut = 0, type = 0, index = 0, request = 0, value = 0, address = 0;
  static CommandBlock Parse(std::span<const uint8_t> in);  // in holds at least 24 bytes
};

RequestKind ClassifyRequest(uint32_t code, const CommandBlock& block);

class FilterDevice final : public Device {
 public:
  FilterDevice(std::shared_ptr<UsbWorldCore> core, UsbNode* node);
  IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override;

 private:
  struct Reply {
    uint32_t error = 0;
    uint32_t bytes = 0;
    uint32_t delayMs = 0;
    bool resetChip = false;
  };
  // Waits out a pending request; answers true when the process cancelled
  // its requests since `generation` (read when the request started).
  bool WaitCancelled(uint64_t generation, uint32_t pendingMs);
  Reply Execute(RequestKind kind, const CommandBlock& block, std::span<const uint8_t> in, std::span<uint8_t> out);
  Reply Vendor(TlxHub& hub, RequestKind kind, const CommandBlock& block, std::span<const uint8_t> in,
               std::span<uint8_t> out);
  Reply StringDescriptor(const CommandBlock& block, std::span<uint8_t> out);

  std::shared_ptr<UsbWorldCore> core_;
  UsbNode* node_;
  uint32_t stack_;
  uint32_t pdo_;
};

}  // namespace os::sim
