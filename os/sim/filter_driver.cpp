/*
 * Simulates the filter driver's device object for one USB node: each DeviceIoControl input starts
 * with a 24-byte little-endian command block that is parsed, classified by control code and
 * fields, and checked against the command table. Under the USB world's mutex, Control then counts
 * the request, applies the hub's injected faults and runs the command on the node or its hub chip.
 * After unlocking it keeps the request pending for the summed latency, fault and command delays on
 * the world's clock, ending early with 995 when the process cancels its requests.
 */
#include "os/sim/filter_driver.h"

#include <algorithm>

#include "os/sim/filter_command_table.h"
#include "os/sim/scheduler.h"

namespace os::sim {

namespace {
constexpr uint32_t kInvalidFunction = 1;  // ERROR_INVALID_FUNCTION
constexpr uint32_t kSemTimeout = 121;     // ERROR_SEM_TIMEOUT: the driver's TimeOut ran out
constexpr uint32_t kBlockSize = 24;
constexpr uint32_t kChunkInput = kBlockSize + HubChip::kChunkSize;

// Little-endian; the top byte is widened before its 24-bit shift so a byte of 0x80 or more cannot
// overflow the promoted int. Needs four bytes from at.
uint32_t U32(std::span<const uint8_t> in, size_t at) {
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

bool IsDownload(RequestKind kind) { return kind == RequestKind::kDownloadFirmware || kind == RequestKind::kDownloadConfig; }
}  // namespace

// The six words at offsets 0, 4, 8, 12, 16 and 20 fill the block's fields in declaration order;
// the caller must supply at least 24 bytes.
CommandBlock CommandBlock::Parse(std::span<const uint8_t> in) {
  return {U32(in, 0), U32(in, 4), U32(in, 8), U32(in, 12), U32(in, 16), U32(in, 20)};
}

// The reply code picks the command by Type alone; the read and write codes need Type 2 and pick it
// by Request, so the write code with Request 0x57 is an erase. Any other combination is kUnknown.
RequestKind ClassifyRequest(uint32_t code, const CommandBlock& b) {
  if (code == kIoctlReply) {
    switch (b.type) {
      case 1: return RequestKind::kDeviceDescriptor;
      case 3: return RequestKind::kStringDescriptor;
      case 0x52: return RequestKind::kOldRegisterRead;
      case 0x53: return RequestKind::kOldRegisterWrite;
      default: return RequestKind::kUnknown;
    }
  }
  if (b.type != 2) return RequestKind::kUnknown;
  if (code == kIoctlRead) {
    if (b.request == 0x52) return RequestKind::kRegisterRead;
    if (b.request == 0x55) return RequestKind::kFlashRead;
  } else if (code == kIoctlWrite) {
    switch (b.request) {
      case 0x53: return RequestKind::kRegisterWrite;
      case 0x50: return RequestKind::kDownloadFirmware;
      case 0x51: return RequestKind::kDownloadConfig;
      case 0x57: return RequestKind::kErase;
      case 0x54: return RequestKind::kCpuReset;
      default: break;
    }
  }
  return RequestKind::kUnknown;
}

// Keeps the node's stack and PDO as they are when the handle opens, so Control can tell that the
// node was enumerated again since.
FilterDevice::FilterDevice(std::shared_ptr<UsbWorldCore> core, UsbNode* node)
    : core_(std::move(core)), node_(node), stack_(node->stack), pdo_(node->pdo) {}

IoResult FilterDevice::Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
  // Shorter input cannot hold a command block and is refused before any parsing.
  if (in.size() < kBlockSize) return {IoResult::Stage::kStartFailed, err::kInvalidParameter, 0};
  const uint64_t cancelGeneration = core_->cancelGeneration.load();  // a later cancellation ends this request
  CommandBlock block = CommandBlock::Parse(in);
  RequestKind kind = ClassifyRequest(code, block);

  // The lock covers the presence check, counters, faults and the command's effect, and is released
  // before the pending delay so other requests and cancellations can run.
  std::unique_lock lock(core_->mutex);
  // A handle opened before the device left the bus (reset, restart, unplug)
  // belongs to a device object that no longer exists.
  if (node_->stack != stack_ || node_->pdo != pdo_ || !core_->Present(*node_))
    return {IoResult::Stage::kStartFailed, err::kNoSuchDevice, 0};
  TlxHub* hub = node_->tlx.get();
  if (auto violation = CommandTableViolation(kind, block, in.size(), out.size())) {
    // The driver passes only what its command table allows; the device
    // stalls anything else. Every refusal is kept for the tests to see.
    core_->refusals.push_back(node_->id + ": " + *violation);
    return {IoResult::Stage::kStartFailed, err::kGenFailure, 0};
  }
  uint32_t latency = 0;
  FaultOutcome fault;
  if (hub) {
    ++hub->requests;
    // Only requests the table accepts are counted: with unplugAfterRequests 5 the sixth such
    // request unplugs the chip. Unplugging is checked first, so it wins when a power cut is due on
    // the same request.
    if (hub->unplugAfterRequests && hub->requests > *hub->unplugAfterRequests) {
      hub->chip.Unplug();
      return {IoResult::Stage::kStartFailed, err::kNoSuchDevice, 0};
    }
    if (hub->powerCutAfterRequests && hub->requests > *hub->powerCutAfterRequests) {
      hub->chip.PowerCut();
      return {IoResult::Stage::kStartFailed, err::kNoSuchDevice, 0};
    }
    latency = hub->requestLatencyMs;
    uint32_t chunk = 0;
    // A download asks the chip for this chunk's index so a fault can hit one chunk; other kinds
    // use 0.
    if (IsDownload(kind)) chunk = hub->chip.NextChunkIndex(static_cast<uint8_t>(block.request), static_cast<uint8_t>(block.value), block.address);
    fault = hub->faults.Apply(kind, node_->half, chunk);
    if (fault.noEvent) return {IoResult::Stage::kNoEvent, 0, 0};
    // A noEvent fault answers without running the command; faults marked for completion let the
    // command run and change the chip, and only replace its error afterwards.
    if (fault.error && !fault.atCompletion) return {IoResult::Stage::kStartFailed, fault.error, 0};
  }
  Reply reply = Execute(kind, block, in, out);
  if (fault.error) reply.error = fault.error;
  if (fault.replyBytes) reply.bytes = std::min(reply.bytes, *fault.replyBytes);
  if (reply.resetChip && hub) core_->ResetChip(*hub);
  lock.unlock();

  // The request stays pending meanwhile (for ever with a pending time of
  // kInfinite), unless the process cancels its requests.
  const uint64_t total = uint64_t{latency} + fault.pendingMs + reply.delayMs;
  const uint32_t delay = fault.pendingMs == kInfinite || total >= kInfinite ? kInfinite : static_cast<uint32_t>(total);
  if (delay && fault.ignoresCancel) {
    core_->clock->Sleep(delay);  // a driver that never completes a cancelled request early
  } else if (delay && WaitCancelled(cancelGeneration, delay)) {
    return {IoResult::Stage::kCompletionFailed, err::kOperationAborted, 0};
  }
  if (reply.error) {
    // An error after a delay is reported at completion, since the request went pending first; with
    // no delay it fails at start.
    auto stage = delay ? IoResult::Stage::kCompletionFailed : IoResult::Stage::kStartFailed;
    return {stage, reply.error, 0};
  }
  return {IoResult::Stage::kDone, 0, reply.bytes};
}

// Waits on the simulated clock for up to pendingMs; true when the cancel generation has moved past
// the one read at the start of the request.
bool FilterDevice::WaitCancelled(uint64_t generation, uint32_t pendingMs) {
  return core_->clock->WaitFor([&] { return core_->cancelGeneration.load() != generation; }, pendingMs);
}

FilterDevice::Reply FilterDevice::Execute(RequestKind kind, const CommandBlock& block, std::span<const uint8_t> in,
                                          std::span<uint8_t> out) {
  switch (kind) {
    case RequestKind::kDeviceDescriptor: {
      // Copies as much of the descriptor as the output holds and reports that count.
      auto d = node_->DeviceDescriptor();
      size_t n = std::min(out.size(), d.size());
      std::copy_n(d.begin(), n, out.begin());
      return {0, static_cast<uint32_t>(n)};
    }
    case RequestKind::kStringDescriptor:
      return StringDescriptor(block, out);
    case RequestKind::kUnknown:
      return {kInvalidFunction};
    default:
      // Vendor requests: a hub that is not of the family stalls them.
      if (!node_->tlx) return {err::kGenFailure};
      return Vendor(*node_->tlx, kind, block, in, out);
  }
}

FilterDevice::Reply FilterDevice::StringDescriptor(const CommandBlock& block, std::span<uint8_t> out) {
  std::vector<uint8_t> d;
  if (block.index == 0) {
    d = {4, 3, 0x09, 0x04};  // one language: English (United States)
  } else {
    const std::wstring* text = node_->String(static_cast<uint8_t>(block.index));
    if (!text) return {err::kGenFailure};  // no such string: the device stalls
    // At most 126 characters, so the length byte 2 + 2 × 126 = 254 fits; each character goes out
    // low byte first, so "Hub" becomes 8, 3, 'H', 0, 'u', 0, 'b', 0.
    size_t chars = std::min<size_t>(text->size(), 126);
    d.push_back(static_cast<uint8_t>(2 + chars * 2));
    d.push_back(3);
    for (size_t i = 0; i < chars; ++i) {
      d.push_back(static_cast<uint8_t>((*text)[i]));
      d.push_back(static_cast<uint8_t>((*text)[i] >> 8));
    }
  }
  // A short output buffer gets the descriptor's first bytes, and the byte count says how many.
  size_t n = std::min(out.size(), d.size());
  std::copy_n(d.begin(), n, out.begin());
  return {0, static_cast<uint32_t>(n)};
}

FilterDevice::Reply FilterDevice::Vendor(TlxHub& hub, RequestKind kind, const CommandBlock& block,
                                         std::span<const uint8_t> in, std::span<uint8_t> out) {
  HubChip& chip = hub.chip;
  // kCurrentAndOld allows both command sets; every setting but kNone allows the old set, so a hub
  // without the current set stalls those requests.
  bool current = hub.commands == RegisterCommands::kCurrentAndOld;
  bool old = hub.commands != RegisterCommands::kNone;
  switch (kind) {
    case RequestKind::kRegisterRead:
    case RequestKind::kOldRegisterRead: {
      if (!(kind == RequestKind::kRegisterRead ? current : old)) return {err::kGenFailure};
      // The current command carries the register in Address, the old one in Request.
      uint32_t address = kind == RequestKind::kRegisterRead ? block.address : block.request;
      if (address > 0xFFFF) return {err::kGenFailure};
      uint32_t e = chip.ReadRegisters(static_cast<uint16_t>(address), out);
      return {e, e ? 0 : static_cast<uint32_t>(out.size())};
    }
    case RequestKind::kRegisterWrite:
    case RequestKind::kOldRegisterWrite: {
      bool isCurrent = kind == RequestKind::kRegisterWrite;
      if (!(isCurrent ? current : old)) return {err::kGenFailure};
      uint32_t address = isCurrent ? block.address : block.request;
      uint8_t value = static_cast<uint8_t>(isCurrent ? block.value : block.index);
      if (address > 0xFFFF) return {err::kGenFailure};
      bool reset = false;
      uint32_t e = chip.WriteRegister(static_cast<uint16_t>(address), value, &reset);
      if (reset) {
        // The processor restarts while the request runs: the driver gives up
        // when the request's own TimeOut ends.
        Reply r{kSemTimeout, 0, block.timeOut ? block.timeOut : 2500, true};
        return r;
      }
      uint32_t bytes = 0;
      // The old write answers its 1-byte output with zeros; the current write returns no data.
      if (!isCurrent) {
        std::fill(out.begin(), out.end(), 0);
        bytes = static_cast<uint32_t>(out.size());
      }
      return {e, e ? 0 : bytes};
    }
    case RequestKind::kDownloadFirmware:
    case RequestKind::kDownloadConfig:
      // The chunk after the block goes to the chip; the reply carries only its error and no bytes.
      if (in.size() != kChunkInput) return {err::kInvalidParameter};
      return {chip.Download(static_cast<uint8_t>(block.request), static_cast<uint8_t>(block.value), block.address,
                            in.subspan(kBlockSize, HubChip::kChunkSize))};
    case RequestKind::kFlashRead: {
      if (out.empty() || out.size() > 255) return {err::kInvalidParameter};
      uint32_t e = chip.ReadFlash(static_cast<uint8_t>(block.value), block.address, out);
      return {e, e ? 0 : static_cast<uint32_t>(out.size())};
    }
    case RequestKind::kErase:
      // Value's low byte is the image and its next byte the block.
      return {chip.StartErase(static_cast<uint8_t>(block.value), static_cast<uint8_t>(block.value >> 8))};
    case RequestKind::kCpuReset:
      // No error, no data and no delay; the reset flag makes Control reset the chip.
      return {0, 0, 0, true};
    default:
      return {kInvalidFunction};
  }
}

}  // namespace os::sim
