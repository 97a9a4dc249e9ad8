// The command channel to the hub chips through the filter driver's device
// objects: the three control codes, the 24-byte command block, and one
// operation per command. Every request goes through IO_Sync, which issues it
// overlapped and waits for its completion. Result codes: 0 success, -1 the
// transfer failed, -3 the device reported a general failure (error 31), -8 no
// event object, -10 a bad argument.
//
// A handle is the device object opened with os::Env().OpenDevice for one
// operation; nullptr means "no handle". The object keeps only the register
// command generation its hub answered at the last Get_Version, so one object
// can serve several worker threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "os/os.h"

namespace talx {
inline constexpr int kOk = 0;
inline constexpr int kTransferFailed = -1;
inline constexpr int kGenFailure = -3;
inline constexpr int kNoHubRecords = -4;
inline constexpr int kNoEvent = -8;
inline constexpr int kBadArgument = -10;

inline constexpr uint32_t IOCTL_TALX_COMMAND_REPLY = 0x0022200C;  // command block in, reply out
inline constexpr uint32_t IOCTL_TALX_COMMAND_WRITE = 0x00222010;  // command block (and data) in
inline constexpr uint32_t IOCTL_TALX_COMMAND_READ = 0x00222014;   // command block in, data out

// What a command block asks for (its Type field).
inline constexpr uint32_t kTypeDeviceDescriptor = 1;
inline constexpr uint32_t kTypeVendorCommand = 2;
inline constexpr uint32_t kTypeStringDescriptor = 3;

inline constexpr uint32_t kDefaultTimeOut = 2500;
inline constexpr uint8_t kRequestDownloadFirmware = 0x50;
inline constexpr uint8_t kRequestDownloadConfig = 0x51;
inline constexpr uint8_t kRequestRegisterRead = 0x52;
inline constexpr uint8_t kRequestRegisterWrite = 0x53;
inline constexpr uint8_t kRequestCpuReset = 0x54;
inline constexpr uint8_t kRequestFlashRead = 0x55;
inline constexpr uint8_t kRequestBlockErase = 0x57;

inline constexpr uint16_t FW_VERSION_REG_ADDRESS = 0x07F0;
inline constexpr uint16_t FLAG_REDUNDENT_REG_ADDRESS = 0x07FB;
inline constexpr uint16_t CPU_START_POSITION_ADDR = 0x5846;
inline constexpr uint16_t CPU_RESET_CONTROL_ADDR = 0x5810;

inline constexpr size_t kCommandBlockSize = 24;
inline constexpr size_t kChunkSize = 32;

// The 24-byte command block: six little-endian 32-bit fields.
struct CommandBlock {
  uint32_t TimeOut = kDefaultTimeOut;
  uint32_t Type = 0;
  uint32_t Index = 0;
  uint32_t Request = 0;
  uint32_t Value = 0;
  uint32_t Address = 0;
  void Store(std::span<uint8_t> out) const;  // out holds at least 24 bytes
};
}  // namespace talx

class CTALXFILTER0 {
 public:
  int IO_Sync(os::Device* hDevice, uint32_t ioControlCode, std::span<const uint8_t> in, std::span<uint8_t> out,
              uint32_t* bytesReturned);
  // The 18-byte device descriptor into out (out.size() is the output size).
  int Get_Descriptor(os::Device* hDevice, std::span<uint8_t> out);
  // The low bytes of the UTF-16 string; out.size() is the maximum character
  // count. No terminator is written: callers clear their buffer first.
  int Get_StringDescriptor(os::Device* hDevice, std::span<char> out, uint8_t index);
  // data.size() is the length (1..32). A write of n bytes is sent as n
  // one-byte writes to address, address + 1, ...
  int RegisterReadWriteCmd(os::Device* hDevice, std::span<uint8_t> data, uint16_t address, bool write,
                           uint32_t timeOut = 0);
  int RegisterReadWriteCmdOld(os::Device* hDevice, std::span<uint8_t> data, uint16_t address, bool write);
  // Sends `length` bytes of source as 32-byte chunks (source holds the last
  // chunk whole); a length of 0 sends nothing and answers the request code.
  int DownLoadCMD(os::Device* hDevice, std::span<const uint8_t> source, uint32_t length, uint8_t request,
                  uint8_t image);
  int ReadConfigFWCmd(os::Device* hDevice, std::span<uint8_t> out, uint32_t offset, uint8_t image);
  int SPIBlockEraseCmd(os::Device* hDevice, uint8_t image, uint8_t block);
  int SendCpuResetByFilterDriver(os::Device* hDevice, bool registerMethod);
  int Get_Version(os::Device* hDevice, std::span<uint8_t> out, bool clearFlag);

  // Register command generation of the last Get_Version: 0 current, 1 old only, -1 neither.
  int DriverGeneration() const { return m_iDriverGeneration.load(); }

 private:
  std::atomic<int> m_iDriverGeneration{0};
};
