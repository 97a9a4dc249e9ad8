// The command channel through the filter driver (CTALXFILTER0) and the
// operations built on it: register reads and writes, flash and
// configuration-table reads, the version read, descriptor and string
// replies, the hub identity reader, the identification mark and the flash
// operations of the utility object, each against a device whose replies
// (any length, any content, a failure at any request) come from the fuzzer.
// The first 8 bytes choose the operation and its arguments; the rest is the
// reply script (fuzz/support/fuzz_device_world.h).
//
// Checks: an operation that succeeds got all the bytes it needed and hands
// on exactly the bytes that came; texts are no longer than their buffers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "discovery/hub_identity.h"
#include "discovery/hub_identity_reader.h"
#include "engine/ctalxfilter0.h"
#include "engine/firmware_image.h"
#include "engine/hub_list.h"
#include "fuzz/support/fuzz_device_utility.h"
#include "fuzz/support/fuzz_device_world.h"
#include "platform/hub_utility.h"

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr const wchar_t* kObjectName = L"\\\\.\\USBPDO_70001";
constexpr const wchar_t* kOtherObjectName = L"\\\\.\\USBPDO_80001";
constexpr const wchar_t* kParentHub = L"USB#ROOT_HUB30#4&2b8e8e6f&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr uint8_t kFill = 0xA5;  // what a caller's buffer holds before a reply

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const fuzzdevice::Observed& Seen() { return fuzzdevice::ThePc().world->Seen(); }

// A successful read of `got` hands on the reply's bytes, and the rest of the
// buffer as the caller filled it.
void CheckReadHandsOnReply(std::span<const uint8_t> got, uint8_t fill) {
  const fuzzdevice::Observed& seen = Seen();
  Check(seen.lastSucceeded && seen.lastClaimed >= got.size());
  for (size_t i = 0; i < got.size(); ++i) Check(got[i] == (i < seen.lastData.size() ? seen.lastData[i] : fill));
}

size_t TextLength(std::span<const char> text) {
  return static_cast<size_t>(std::find(text.begin(), text.end(), '\0') - text.begin());
}

// The download file the firmware operations send: 64 bytes with its length
// word, end marker and checksum, in the program folder's temporary folder.
void PutDownloadFile(CHubUtility& u) {
  static bool written = false;
  if (written) return;
  std::vector<uint8_t> file(64 + fwimage::kDownloadOverhead, 0x5A);
  file[0] = 64;
  file[1] = 0;
  std::wstring path = fwimage::DownloadFilePath(u.m_szModuleDir);
  os::Env().CreateDirectory(path.substr(0, path.find_last_of(L'\\')));
  Check(os::Env().WriteFile(path, file, false) == 0);
  written = true;
}

// Two hub records and a list whose entries 0 and 2 name a device object (1
// and 3 none): the state a scan leaves behind for the flash operations.
void PrepareHubs(CHubUtility& u, HubList& list) {
  CTalxHubDev& hubs = u.m_TalxHubDev;
  hubs.m_pDevList = &list;
  for (size_t i = 0; i < 2; ++i) {
    DriverInfo& r = hubs.m_DriverInfo[i];
    r.DeviceObjectName = i == 0 ? kObjectName : kOtherObjectName;
    r.PortChain = L"1";
    r.ParentHubName = kParentHub;
  }
  hubs.m_DriverNum = 2;
  list.m_ucCount = 2;
  list.entry[0].m_strDeviceObjectName = kObjectName;
  list.entry[0].m_strPortChain = L"1";
  list.entry[0].m_strParentHubName = kParentHub;
  list.entry[0].m_strSerialNumber = L"TLX508X0001";
  list.entry[2].m_strDeviceObjectName = kOtherObjectName;
}

std::unique_ptr<os::Device> OpenHub() {
  uint32_t error = 0;
  return os::Env().OpenDevice(kObjectName, &error);
}

void Run(CHubUtility& u, HubList& list, const uint8_t* h) {
  CTalxHubDev& hubs = u.m_TalxHubDev;
  CTALXFILTER0& channel = hubs.TALXFILTER0;
  const uint8_t target = h[1] & 3;
  const uint8_t image = h[2] & 3;
  const uint8_t c = h[3], d = h[4], e = h[5], f = h[6], g = h[7];
  const uint16_t address = static_cast<uint16_t>(d | e << 8);
  switch (h[0] % 21) {
    case 0: {  // the device descriptor, into buffers of any size
      auto device = OpenHub();
      std::vector<uint8_t> out(c % 24, kFill);
      if (channel.Get_Descriptor(device.get(), out) == talx::kOk) {
        Check(out.size() >= usb::kDeviceDescriptorBytes);
        CheckReadHandsOnReply(std::span(out).first(usb::kDeviceDescriptorBytes), 0);
      }
      break;
    }
    case 1: {  // a string descriptor's low bytes
      auto device = OpenHub();
      std::vector<char> out(c, '\0');
      if (channel.Get_StringDescriptor(device.get(), out, d) == talx::kOk) Check(TextLength(out) <= out.size());
      break;
    }
    case 2: {  // the identity reader's text
      auto device = OpenHub();
      size_t chars = c % 64;
      Check(ReadHubString(channel, device.get(), d, chars).size() <= chars);
      break;
    }
    case 3: {  // a register read (lengths 0..33) or write
      auto device = OpenHub();
      std::vector<uint8_t> data(c % 34, g);
      const bool write = f & 1;
      const size_t controlsBefore = Seen().controls;
      int ret = channel.RegisterReadWriteCmd(device.get(), data, address, write, f >> 1);
      if (ret != talx::kOk) break;
      Check(data.size() <= 32);
      if (write) Check(Seen().controls - controlsBefore == data.size());
      else if (!data.empty()) CheckReadHandsOnReply(data, 0);
      break;
    }
    case 4: {  // the old register command
      auto device = OpenHub();
      std::vector<uint8_t> data(c % 34, g);
      const bool write = f & 1;
      if (channel.RegisterReadWriteCmdOld(device.get(), data, address, write) != talx::kOk) break;
      Check(data.size() <= 32);
      if (!write && !data.empty()) CheckReadHandsOnReply(data, 0);
      break;
    }
    case 5: {  // a flash read of 0..299 bytes
      auto device = OpenHub();
      std::vector<uint8_t> out(c + (d & 1) * 44, kFill);
      if (channel.ReadConfigFWCmd(device.get(), out, address, image) != talx::kOk) break;
      Check(out.size() <= 255);
      if (!out.empty()) CheckReadHandsOnReply(out, kFill);
      break;
    }
    case 6: {  // the version block
      auto device = OpenHub();
      std::vector<uint8_t> out(c % 40, kFill);
      int ret = channel.Get_Version(device.get(), out, d & 1);
      int generation = channel.DriverGeneration();
      Check(generation >= -1 && generation <= 1);
      if (ret == talx::kOk) Check(generation != -1 && out.size() <= 32);
      break;
    }
    case 7: {  // the whole identity
      auto device = OpenHub();
      HubIdentity identity;
      if (ReadHubIdentity(channel, device.get(), identity) != talx::kOk) break;
      Check(identity.serialNumber == kNoSerialNumber || identity.serialNumber.size() <= kSerialNumberChars);
      Check(identity.manufacturer.size() <= kManufacturerChars && identity.product.size() <= kProductChars);
      break;
    }
    case 8: {  // read, erase, or erase, write and read back the configuration table
      std::vector<uint8_t> table(c & 1 ? 255 : 256 + (c & 2) * 20, g);
      u.vWrRdConfiguration(target, d % 4, table, image);
      break;
    }
    case 9: {  // compare a stretch of the image area
      std::vector<uint8_t> expected(static_cast<size_t>(c) * 4, g);
      u.bVerifyImageArea(target, static_cast<uint32_t>(d | e << 8 | f << 16), expected, image);
      break;
    }
    case 10: {  // the table and the download file of one image
      constexpr size_t kSizes[4] = {255, 256 + 32, 256 + 0x5000 + 64, 256 + 0x10000 + 32};
      std::vector<uint8_t> out(kSizes[c & 3], kFill);
      u.bReadSPIROM(target, out, image);
      break;
    }
    case 11: {  // a register polled until it reads as expected
      auto device = OpenHub();
      std::vector<uint8_t> expected(c % 34, g);
      if (u.PollingRegStatus(device.get(), address, expected, d % 5) && !expected.empty())
        CheckReadHandsOnReply(std::span(expected).first(std::min<size_t>(expected.size(), 32)), 0);
      break;
    }
    case 12: {  // the download file read back
      constexpr size_t kSizes[4] = {0, 0x5000 + 64, 0xFFFE + 32, 0x10000 + 32};
      std::vector<uint8_t> out(kSizes[c & 3], kFill);
      hubs.TLX508xFirmwareRead(target, out, image);
      break;
    }
    case 13: {  // a flash read in parts of 255 bytes
      std::vector<uint8_t> out(static_cast<size_t>(c) * 8, kFill);
      hubs.TLX508xFlashRead(target, static_cast<uint32_t>(d | e << 8 | f << 16), out, image);
      break;
    }
    case 14:  // the firmware download with the hub's end marker, and its read-back
      PutDownloadFile(u);
      u.vUpdateFirmware(target, image);
      break;
    case 15: {  // the version read of the hub search
      DriverInfo record;
      record.DeviceObjectName = kObjectName;
      if (u.bGet508xFWVersion(record))
        Check(record.ucFWVersion[8] >= 1 && record.ucFWVersion[8] <= 3 && record.ucFWVersion[10] == 7);
      break;
    }
    case 16: {  // the identification mark
      auto device = OpenHub();
      switch (c & 3) {
        case 0: {
          uint8_t marked = u.bIsSignatureMarked(device.get());
          Check(marked <= 1 || marked == 0xFF || marked == 0xF6);
          break;
        }
        case 1: u.ucGetSignatureMarked(device.get()); break;
        case 2: u.MarkSignatureforIdentify(device.get(), d); break;
        default: u.WriteSignatureWORD(device.get(), address); break;
      }
      break;
    }
    case 17:  // erase and reset
      if (c & 1) hubs.TLX508xBlockErase(target, image);
      else u.vCPURST(target, 1, d & 1);
      break;
    case 18: {  // a register of a listed hub
      std::vector<uint8_t> data(c % 34, g);
      if (hubs.TLX508xAccessRegister(target, data, address, f & 1) == talx::kOk && !(f & 1) && !data.empty())
        CheckReadHandsOnReply(data, 0);
      break;
    }
    case 19:  // the listed hub found again among the records
      if (const DriverInfo* found = FindRecordOf(hubs, list.entry[0]))
        Check(found == &hubs.m_DriverInfo[0] || found == &hubs.m_DriverInfo[1]);
      break;
    default: {  // the plain commands: erase, reset, download
      auto device = OpenHub();
      if (c & 1) {
        channel.SPIBlockEraseCmd(device.get(), image, d);
      } else if (c & 2) {
        channel.SendCpuResetByFilterDriver(device.get(), d & 1);
      } else {
        std::vector<uint8_t> source(static_cast<size_t>(d) * 4, g);
        channel.DownLoadCMD(device.get(), source, static_cast<uint32_t>(e) * 4 + (f & 3), talx::kRequestDownloadConfig,
                            image);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  fuzzdevice::ThePc();
  fuzzdevice::BeginInput(std::span(data + kHeaderBytes, size - kHeaderBytes));
  CHubUtility& u = fuzzdevice::TheUtility();
  auto list = std::make_unique<HubList>();
  PrepareHubs(u, *list);
  try {
    Run(u, *list, data);
  } catch (const fuzzdevice::ScriptOver&) {
    // The operation stopped where the script ended.
  }
  list.reset();
  fuzzdevice::ResetUtility();
  fuzzdevice::EndInput();
  fuzzdevice::CheckNoStateCarriedOver();
  return 0;
}
