/*
 * Sends the hub's filter-driver commands. Every operation fills a six-field command block, stores
 * it as 24 bytes and hands it, with any payload, to IO_Sync, which issues one device control
 * request and turns its failure stage into a result code. Descriptor reads, register reads and
 * writes in a current and an older command form, chunked downloads, flash reads, block erases and
 * the processor reset are all built on that one path. Get_Version tries the current register form
 * first, falls back to the older one and records which answered in m_iDriverGeneration.
 */
#include "engine/ctalxfilter0.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "engine/last_error.h"
#include "platform/usb_descriptors.h"

using namespace talx;

namespace {
constexpr uint32_t kGenFailureError = 31;  // ERROR_GEN_FAILURE
// Time-out for the reset-control write only, so that request ends soon after the hub restarts
// under it.
constexpr uint32_t kCpuResetTimeOut = 200;
constexpr uint32_t kStringReplyLimit = 2048;

// Byte form of a block for requests that send nothing but the block.
std::array<uint8_t, kCommandBlockSize> Pack(const CommandBlock& block) {
  std::array<uint8_t, kCommandBlockSize> bytes{};
  block.Store(bytes);
  return bytes;
}
}  // namespace

// Each 32-bit field takes four bytes, low byte first, in the order TimeOut, Type, Index, Request,
// Value, Address. For example, Address 0x5820 lands as bytes 20..23 = 0x20, 0x58, 0, 0. out must
// hold at least 24 bytes.
void talx::CommandBlock::Store(std::span<uint8_t> out) const {
  const uint32_t fields[6] = {TimeOut, Type, Index, Request, Value, Address};
  for (size_t f = 0; f < 6; ++f)
    for (size_t i = 0; i < 4; ++i) out[f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
}

// A null device answers kBadArgument and sends nothing. A failed start with error 31 becomes
// kGenFailure so callers can tell it apart, and every other failure becomes kTransferFailed. The
// error is kept for later logs.
int CTALXFILTER0::IO_Sync(os::Device* hDevice, uint32_t ioControlCode, std::span<const uint8_t> in,
                          std::span<uint8_t> out, uint32_t* bytesReturned) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::IO_Sync";
  if (!hDevice) return kBadArgument;
  // The device layer makes the event, issues the request overlapped and
  // waits for its completion; each stage is reported separately.
  os::IoResult r = hDevice->Control(ioControlCode, in, out);
  switch (r.stage) {
    case os::IoResult::Stage::kNoEvent:
      return kNoEvent;
    case os::IoResult::Stage::kStartFailed:
      engine::SetLastIoError(r.error);
      LOG_MSG(L"DeviceIoControl Failed, code = %x, dwError = %d", ioControlCode, r.error);
      return r.error == kGenFailureError ? kGenFailure : kTransferFailed;
    case os::IoResult::Stage::kCompletionFailed:
      engine::SetLastIoError(r.error);
      return kTransferFailed;
    case os::IoResult::Stage::kDone:
      break;
  }
  // Clamped to the output buffer, so callers can compare it with the length they asked for.
  if (bytesReturned) *bytesReturned = std::min<uint32_t>(r.bytes, static_cast<uint32_t>(out.size()));
  return kOk;
}

// Succeeds only when the whole descriptor came back; out then receives exactly
// kDeviceDescriptorBytes bytes and is untouched on failure.
int CTALXFILTER0::Get_Descriptor(os::Device* hDevice, std::span<uint8_t> out) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::Get_Descriptor";
  if (!hDevice) {
    LOG_MSG(L"Deriver Handle is NULL");
    return kBadArgument;
  }
  if (out.size() < usb::kDeviceDescriptorBytes) {
    LOG_MSG(L"Buffer size too small");
    return kBadArgument;
  }
  CommandBlock block;
  block.Type = kTypeDeviceDescriptor;
  std::array<uint8_t, usb::kDeviceDescriptorBytes> reply{};
  uint32_t bytes = 0;
  int ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_REPLY, Pack(block), reply, &bytes);
  if (ret != kOk || bytes < reply.size()) {
    LOG_MSG(L"set_device_paths: couldn't read device descriptor");
    return kTransferFailed;
  }
  std::copy(reply.begin(), reply.end(), out.begin());
  return kOk;
}

// Two requests: the first asks for the language list; the first language ID found then goes into
// Request, with the string index in Index.
int CTALXFILTER0::Get_StringDescriptor(os::Device* hDevice, std::span<char> out, uint8_t index) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::Get_StringDescriptor";
  if (!hDevice) {
    LOG_MSG(L"Deriver Handle is NULL");
    return kBadArgument;
  }
  CommandBlock block;
  block.Type = kTypeStringDescriptor;
  std::array<uint8_t, usb::kLanguageDescriptorBytes> languages{};
  uint32_t bytes = 0;
  int ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_REPLY, Pack(block), languages, &bytes);
  std::optional<uint16_t> language;
  if (ret == kOk) language = usb::FirstLanguageId(std::span(languages).first(bytes));
  if (!language) {
    LOG_MSG(L"set_device_paths: couldn't read device descriptor");
    return kTransferFailed;
  }
  block.Index = index;
  block.Request = *language;
  // Twice the caller's size, since the descriptor carries two bytes per character and only one
  // byte of each reaches out.
  std::vector<uint8_t> reply(out.size() * 2);
  bytes = 0;
  if (IO_Sync(hDevice, IOCTL_TALX_COMMAND_REPLY, Pack(block), reply, &bytes) != kOk) {
    LOG_MSG(L"set_device_paths: couldn't read device descriptor");
    return kTransferFailed;
  }
  // Never past what came back, the caller's buffer or the driver's 2048-byte reply limit.
  std::span<const uint8_t> descriptor = std::span(reply).first(std::min<size_t>(bytes, kStringReplyLimit));
  std::string text = usb::StringDescriptorLowBytes(descriptor, out.size());
  std::copy(text.begin(), text.end(), out.begin());
  return kOk;
}

// At most 32 bytes per call; a timeOut of 0 uses kDefaultTimeOut. Any failure, including a short
// read reply, is reported as kTransferFailed.
int CTALXFILTER0::RegisterReadWriteCmd(os::Device* hDevice, std::span<uint8_t> data, uint16_t address, bool write,
                                       uint32_t timeOut) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::RegisterReadWriteCmd";
  if (!hDevice) {
    LOG_MSG(L"Driver Handle is NULL");
    return kBadArgument;
  }
  if (data.size() > 32) {
    LOG_MSG(L"Buffer size is too big");
    return kBadArgument;
  }
  CommandBlock block;
  block.TimeOut = timeOut ? timeOut : kDefaultTimeOut;
  block.Type = kTypeVendorCommand;
  block.Request = write ? kRequestRegisterWrite : kRequestRegisterRead;
  block.Address = address;
  uint32_t bytes = 0;
  int ret = kOk;
  if (write) {
    // A register write carries one byte in Value, followed by one spare
    // byte: a longer value is written byte by byte, register after register.
    std::array<uint8_t, kCommandBlockSize + 1> input{};
    // Stops at the first failed write. For example, three bytes at 0x5820 go out as single-byte
    // writes to 0x5820, 0x5821 and 0x5822.
    for (size_t i = 0; i < data.size() && ret == kOk; ++i) {
      block.Value = data[i];
      block.Address = address + static_cast<uint32_t>(i);
      // Stored again on each pass because Value and Address change; the spare trailing byte stays
      // zero.
      block.Store(input);
      ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_WRITE, input, {}, &bytes);
    }
  } else {
    std::array<uint8_t, 32> reply{};
    // The reply buffer is cut to the requested length, so the driver returns only that many bytes.
    ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_READ, Pack(block), std::span(reply).first(data.size()), &bytes);
    if (ret == kOk && bytes < data.size()) ret = kTransferFailed;  // a short reply holds no register value
    if (ret == kOk) std::copy_n(reply.begin(), data.size(), data.begin());
  }
  if (ret != kOk) {
    LOG_ERR(L"set_device_paths: couldn't send device command");
    return kTransferFailed;
  }
  return kOk;
}

// The older command form: Type carries the read or write request, Request carries the address, and
// every request uses the reply control code.
int CTALXFILTER0::RegisterReadWriteCmdOld(os::Device* hDevice, std::span<uint8_t> data, uint16_t address, bool write) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::RegisterReadWriteCmdOld";
  if (!hDevice) {
    LOG_MSG(L"Deriver Handle is NULL");
    return kBadArgument;
  }
  if (data.size() > 32) {
    LOG_MSG(L"Buffer size is too big");
    return kBadArgument;
  }
  CommandBlock block;
  block.Type = write ? kRequestRegisterWrite : kRequestRegisterRead;
  block.Request = address;
  std::array<uint8_t, 32> reply{};
  uint32_t bytes = 0;
  int ret = kOk;
  if (write) {
    // One byte in Index per write, as with the current command.
    for (size_t i = 0; i < data.size() && ret == kOk; ++i) {
      block.Index = data[i];
      block.Request = address + static_cast<uint32_t>(i);
      // Each write asks for a one-byte reply, which is never examined.
      ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_REPLY, Pack(block), std::span(reply).first(1), &bytes);
    }
  } else {
    ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_REPLY, Pack(block), std::span(reply).first(data.size()), &bytes);
    if (ret == kOk && bytes < data.size()) ret = kTransferFailed;
  }
  if (ret != kOk) {
    LOG_MSG(L"set_device_paths: couldn't read device descriptor");
    return kTransferFailed;
  }
  // Only a read copies data back; on failure data is left as it was.
  if (!write) std::copy_n(reply.begin(), data.size(), data.begin());
  return kOk;
}

// length is sent in 32-byte chunks, rounded up. For example, length 100 gives 4 chunks, so source
// must hold at least 128 bytes; the last chunk carries 28 bytes past the length.
int CTALXFILTER0::DownLoadCMD(os::Device* hDevice, std::span<const uint8_t> source, uint32_t length, uint8_t request,
                              uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::DownLoadCMD";
  if (!hDevice) {
    LOG_MSG(L"Driver Handle is NULL");
    return kBadArgument;
  }
  uint32_t chunks = length / kChunkSize + (length % kChunkSize ? 1 : 0);
  if (static_cast<uint64_t>(chunks) * kChunkSize > source.size()) {
    // Every chunk carries 32 source bytes: never read past the caller's buffer.
    LOG_MSG(L"Buffer size too small");
    return kBadArgument;
  }
  // A length of 0 answers the request code itself.
  if (chunks == 0) return request;  // nothing sent: non-zero, so the caller sees a failure
  CommandBlock block;
  block.Type = kTypeVendorCommand;
  block.Request = request;
  block.Value = image;
  block.Address = length;  // the total length travels with every chunk
  std::array<uint8_t, kCommandBlockSize + kChunkSize> input{};
  // Stored once: no block field changes between chunks, only the 32 payload bytes after it.
  block.Store(input);
  for (uint32_t i = 0; i < chunks; ++i) {
    std::copy_n(source.begin() + static_cast<ptrdiff_t>(i) * kChunkSize, kChunkSize, input.begin() + kCommandBlockSize);
    uint32_t bytes = 0;
    int ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_WRITE, input, {}, &bytes);
    if (ret != kOk) {
      // Chunks already sent stay sent; the caller gets IO_Sync's own code, not kTransferFailed.
      LOG_MSG(L"Write Cmd failed...dwWrCnt[%d], ErrorCode[%d]", i, engine::GetLastIoError());
      return ret;
    }
  }
  return kOk;
}

// Reads out.size() bytes, at most 255, of the given image from offset; a reply shorter than that
// is a failure.
int CTALXFILTER0::ReadConfigFWCmd(os::Device* hDevice, std::span<uint8_t> out, uint32_t offset, uint8_t image) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::ReadConfigFWCmd";
  if (!hDevice) {
    LOG_MSG(L"Driver Handle is NULL");
    return kBadArgument;
  }
  if (out.size() > 255) {
    LOG_MSG(L"Buffer size is too big");
    return kBadArgument;
  }
  CommandBlock block;
  block.Type = kTypeVendorCommand;
  block.Request = kRequestFlashRead;
  block.Value = image;
  block.Address = offset;
  uint32_t bytes = 0;
  int ret = IO_Sync(hDevice, IOCTL_TALX_COMMAND_READ, Pack(block), out, &bytes);
  if (ret != kOk || bytes < out.size()) {
    LOG_MSG(L"set_device_paths: couldn't read device descriptor");
    return kTransferFailed;
  }
  return kOk;
}

// The block number goes into bits 15..8 of Value and the image into bits 7..0. For example, block
// 2 of image 1 gives 0x0201.
int CTALXFILTER0::SPIBlockEraseCmd(os::Device* hDevice, uint8_t image, uint8_t block) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::SPIBlockEraseCmd";
  if (!hDevice) {
    LOG_MSG(L"Driver Handle is NULL");
    return kBadArgument;
  }
  CommandBlock cmd;
  cmd.Type = kTypeVendorCommand;
  cmd.Request = kRequestBlockErase;
  cmd.Value = (static_cast<uint32_t>(block) << 8) | image;
  uint32_t bytes = 0;
  if (IO_Sync(hDevice, IOCTL_TALX_COMMAND_WRITE, Pack(cmd), {}, &bytes) != kOk) {
    LOG_MSG(L"IO_Sync Failed");
    return kTransferFailed;
  }
  return kOk;
}

// Without registerMethod, one vendor reset command is sent and its IO_Sync result is returned.
// With it, the start position register is set to 0, then after 200 ms the reset control register
// is set to 1.
int CTALXFILTER0::SendCpuResetByFilterDriver(os::Device* hDevice, bool registerMethod) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::SendCpuResetByFilterDriver";
  if (!hDevice) {
    LOG_MSG(L"Driver Handle is NULL");
    return kBadArgument;
  }
  if (!registerMethod) {
    CommandBlock cmd;
    cmd.Type = kTypeVendorCommand;
    cmd.Request = kRequestCpuReset;
    uint32_t bytes = 0;
    return IO_Sync(hDevice, IOCTL_TALX_COMMAND_WRITE, Pack(cmd), {}, &bytes);
  }
  uint8_t value = 0;
  if (RegisterReadWriteCmd(hDevice, std::span(&value, 1), CPU_START_POSITION_ADDR, true) != kOk) {
    LOG_ERR(L"CPU_START_POSITION_ADDR command failed ErrorCode[%d]", engine::GetLastIoError());
    return kTransferFailed;
  }
  os::Env().Sleep(200);
  value = 1;
  // The hub restarts while this write runs, so its result says nothing.
  RegisterReadWriteCmd(hDevice, std::span(&value, 1), CPU_RESET_CONTROL_ADDR, true, kCpuResetTimeOut);
  // Gives the hub time to drop off the bus before the caller looks for it again.
  os::Env().Sleep(2000);
  return kOk;
}

// m_iDriverGeneration ends as 0 when the current command form answered, 1 when only the older one
// did, and -1 when neither did.
int CTALXFILTER0::Get_Version(os::Device* hDevice, std::span<uint8_t> out, bool clearFlag) {
  constexpr const wchar_t* kLogScope = L"CTALXFILTER0::Get_Version";
  // Written to the flag register with the same command form that read the version; a failed clear
  // is only logged and still answers kOk.
  uint8_t cleared = 0xFF;
  if (RegisterReadWriteCmd(hDevice, out, FW_VERSION_REG_ADDRESS, false) == kOk) {
    m_iDriverGeneration = 0;
    if (clearFlag) {
      int ret = hDevice ? RegisterReadWriteCmd(hDevice, std::span(&cleared, 1), FLAG_REDUNDENT_REG_ADDRESS, true)
                        : kBadArgument;
      if (ret != kOk)
        LOG_MSG(
            L"Clear DriverHandle[%d] FLAG_REDUNDENT_REG_ADDRESS by RegisterReadWriteCmd() FAIL! "
            L"iRetFlag: %d",
            0, ret);
    }
    return kOk;
  }
  int ret = RegisterReadWriteCmdOld(hDevice, out, FW_VERSION_REG_ADDRESS, false);
  if (ret != kOk) {
    m_iDriverGeneration = -1;
    return ret;
  }
  m_iDriverGeneration = 1;
  if (clearFlag) {
    int clear = RegisterReadWriteCmdOld(hDevice, std::span(&cleared, 1), FLAG_REDUNDENT_REG_ADDRESS, true);
    if (clear != kOk)
      LOG_MSG(
          L"Clear DriverHandle[%d] FLAG_REDUNDENT_REG_ADDRESS by RegisterReadWriteCmd() FAIL! "
          L"iRetFlag: %d",
          0, clear);
  }
  return kOk;
}
