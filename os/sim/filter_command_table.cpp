/*
 * Checks one filter-driver request against a fixed table of allowed field values and buffer
 * lengths and reports the first rule it breaks. CommandTableViolation picks the checks by request
 * kind and feeds each one, in the order written, to a Rules collector, so the earliest failing
 * check names the refusal. A null result lets the request go on to the device.
 */
#include "os/sim/filter_command_table.h"

#include "os/sim/filter_driver.h"

namespace os::sim {

namespace {
// The only TimeOut most commands accept; the register commands of the current set also accept 1 to
// 255.
constexpr uint32_t kDriverTimeOut = 2500;
// Exact input length of a request with no payload; a register write needs one byte more and a
// download one chunk more.
constexpr size_t kBlock = 24;
constexpr size_t kChunk = 32;
// Reads and download lengths must stay inside this area, and a firmware download must also leave
// its last kTableSize bytes free.
constexpr uint32_t kImageArea = 0x10000;
constexpr uint32_t kTableSize = 256;

// Collects the first rule a request breaks.
class Rules {
 public:
  // Only the first failing check is kept, so later checks cannot replace its message; returns
  // itself so checks chain.
  Rules& Need(bool ok, const char* what) {
    if (!ok && !broken_) broken_ = what;
    return *this;
  }
  std::optional<std::string> Result() const {
    return broken_ ? std::optional<std::string>(broken_) : std::nullopt;
  }

 private:
  const char* broken_ = nullptr;
};

// An image number is 0 or 1. ValidEraseValue allows only bits 0 and 8, so 0x0101 passes and 0x0102
// fails.
bool ValidImage(uint32_t value) { return value <= 1; }
// (block << 8) | image, block and image 0 or 1, nothing else.
bool ValidEraseValue(uint32_t value) { return (value & ~0x0101u) == 0; }
// The driver's own TimeOut or a byte-sized one; 0 and 256 are refused.
bool RegisterTimeOut(uint32_t t) { return t == kDriverTimeOut || (t >= 1 && t <= 255); }
}  // namespace

// The in and out lengths are the request's buffer sizes in bytes, not fields of the block.
std::optional<std::string> CommandTableViolation(RequestKind kind, const CommandBlock& b, size_t in, size_t out) {
  Rules r;
  switch (kind) {
    case RequestKind::kDeviceDescriptor:
      r.Need(b.timeOut == kDriverTimeOut, "device descriptor: TimeOut").Need(b.index == 0, "device descriptor: Index");
      r.Need(b.request == 0, "device descriptor: Request").Need(b.value == 0, "device descriptor: Value");
      r.Need(in == kBlock, "device descriptor: input length").Need(out == 18, "device descriptor: output length");
      break;
    case RequestKind::kStringDescriptor:
      r.Need(b.timeOut == kDriverTimeOut, "string descriptor: TimeOut").Need(b.value == 0, "string descriptor: Value");
      r.Need(in == kBlock, "string descriptor: input length");
      // Index 0 asks for the language table, a fixed 4-byte reply that takes no language; other
      // indexes need a language in Request and an even output of at least 2 bytes.
      if (b.index == 0) {
        r.Need(b.request == 0, "language table: Request").Need(out == 4, "language table: output length");
      } else {
        r.Need(b.index <= 0xFF, "string descriptor: Index").Need(b.request != 0 && b.request <= 0xFFFF, "string descriptor: language");
        r.Need(b.address == 0, "string descriptor: Address").Need(out >= 2 && out % 2 == 0, "string descriptor: output length");
      }
      break;
    case RequestKind::kRegisterRead:
      r.Need(RegisterTimeOut(b.timeOut), "register read: TimeOut").Need(b.index == 0, "register read: Index");
      r.Need(b.value == 0, "register read: Value").Need(in == kBlock, "register read: input length");
      // Widened so the sum cannot wrap: Address 0xFFE0 with 32 bytes ends at 0x10000 and passes,
      // 0xFFE1 with 32 does not.
      r.Need(out >= 1 && out <= 32, "register read: 1 to 32 bytes").Need(uint64_t{b.address} + out <= kImageArea, "register read: Address");
      break;
    case RequestKind::kRegisterWrite:
      r.Need(RegisterTimeOut(b.timeOut), "register write: TimeOut").Need(b.index == 0, "register write: Index");
      r.Need(b.value <= 0xFF, "register write: one byte in Value").Need(b.address <= 0xFFFF, "register write: Address");
      // The written byte travels in Value; the input still carries one byte after the block.
      r.Need(in == kBlock + 1, "register write: one spare byte").Need(out == 0, "register write: output length");
      break;
    case RequestKind::kOldRegisterRead:
      r.Need(b.timeOut == kDriverTimeOut, "old register read: TimeOut").Need(b.index == 0, "old register read: Index");
      r.Need(b.request <= 0xFFFF, "old register read: register").Need(b.value == 0, "old register read: Value");
      r.Need(b.address == 0, "old register read: Address").Need(in == kBlock, "old register read: input length");
      r.Need(out >= 1 && out <= 32, "old register read: 1 to 32 bytes");
      break;
    case RequestKind::kOldRegisterWrite:
      // The old write carries its byte in Index and its register in Request, and wants a 1-byte
      // output.
      r.Need(b.timeOut == kDriverTimeOut, "old register write: TimeOut").Need(b.index <= 0xFF, "old register write: one byte in Index");
      r.Need(b.request <= 0xFFFF, "old register write: register").Need(b.value == 0, "old register write: Value");
      r.Need(b.address == 0, "old register write: Address").Need(in == kBlock, "old register write: input length");
      r.Need(out == 1, "old register write: output length");
      break;
    case RequestKind::kDownloadFirmware:
    case RequestKind::kDownloadConfig: {
      bool config = kind == RequestKind::kDownloadConfig;
      r.Need(b.timeOut == kDriverTimeOut, "download: TimeOut").Need(b.index == 0, "download: Index");
      // For downloads Value chooses the image and Address holds the length, which must be above 0.
      r.Need(ValidImage(b.value), "download: Value is no image").Need(b.address > 0, "download: no length");
      // A config download may take up to 256 bytes, a firmware download up to 0x10000 - 256 =
      // 65280.
      r.Need(b.address <= (config ? kTableSize : kImageArea - kTableSize), "download: longer than its area");
      r.Need(in == kBlock + kChunk, "download: input length").Need(out == 0, "download: output length");
      break;
    }
    case RequestKind::kFlashRead:
      r.Need(b.timeOut == kDriverTimeOut, "flash read: TimeOut").Need(b.index == 0, "flash read: Index");
      r.Need(ValidImage(b.value), "flash read: Value is no image").Need(in == kBlock, "flash read: input length");
      r.Need(out >= 1 && out <= 255, "flash read: 1 to 255 bytes");
      // A read may end exactly at the area's end: Address 0xFF01 with 255 bytes ends at 0x10000
      // and passes.
      r.Need(b.address < kImageArea && uint64_t{b.address} + out <= kImageArea, "flash read: outside the image area");
      break;
    case RequestKind::kErase:
      r.Need(b.timeOut == kDriverTimeOut, "erase: TimeOut").Need(b.index == 0, "erase: Index");
      r.Need(ValidEraseValue(b.value), "erase: Value is no block and image").Need(b.address == 0, "erase: Address");
      r.Need(in == kBlock, "erase: input length").Need(out == 0, "erase: output length");
      break;
    case RequestKind::kCpuReset:
      r.Need(b.timeOut == kDriverTimeOut, "CPU reset: TimeOut").Need(b.index == 0, "CPU reset: Index");
      r.Need(b.value == 0, "CPU reset: Value").Need(b.address == 0, "CPU reset: Address");
      r.Need(in == kBlock, "CPU reset: input length").Need(out == 0, "CPU reset: output length");
      break;
    case RequestKind::kUnknown:
      // A request the classifier did not recognise is always refused.
      r.Need(false, "no such command");
      break;
  }
  return r.Result();
}

}  // namespace os::sim
