// The identification mark (two registers written through one half of a hub
// and read back through the other), the search for a hub's filter device
// object, and the firmware version read.
//
// Hub discovery and identification: members of the utility object `CHubUtility`.
#include <array>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace {

constexpr uint16_t kMarkRegister = 0x07FB;     // 0x5A when marked
constexpr uint16_t kMarkCharRegister = 0x07FC;  // "0" + the list index
constexpr uint8_t kMarked = 0x5A;
constexpr uint8_t kNoHandle = 0xF6;
constexpr uint8_t kReadFailed = 0xFF;
constexpr size_t kObjectNameChars = 255;

// The part of a device name after its first "#" (empty without one).
std::wstring AfterFirstHash(const std::wstring& name) {
  size_t hash = name.find(L'#');
  return hash == std::wstring::npos ? std::wstring() : name.substr(hash + 1);
}

// The property as UTF-16 text (first string), empty when it cannot be read.
std::wstring PropertyText(const std::wstring& instanceId, uint32_t property) {
  os::RegValue value;
  if (os::Env().DeviceProperty(instanceId, property, &value) != 0) return {};
  std::wstring text;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// "\\Device\\USBPDO-7" -> "USBPDO_7": the last component, "-" as "_".
std::wstring DeviceKey(const std::wstring& pdoName) {
  size_t slash = pdoName.rfind(L'\\');
  std::wstring key = slash == std::wstring::npos ? pdoName : pdoName.substr(slash + 1);
  return wtext::ReplaceAll(key, L"-", L"_");
}

}  // namespace

// ---------------------------------------------------------------- the mark

int CHubUtility::WriteSignatureWORD(os::Device* hDevice, uint16_t usWord) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::WriteSignatureWORD";
  if (!hDevice) return talx::kBadArgument;
  const std::array<std::pair<uint16_t, uint8_t>, 2> writes = {
      {{kMarkRegister, static_cast<uint8_t>(usWord & 0xFF)}, {kMarkCharRegister, static_cast<uint8_t>(usWord >> 8)}}};
  for (auto [address, value] : writes) {
    uint8_t byte = value;
    if (TALXFILTER1.RegisterReadWriteCmd(hDevice, std::span(&byte, 1), address, true) != talx::kOk) {
      LOG_ERR(L"RegisterReadWriteCmd Failed  Error:%d", engine::GetLastIoError());
      return talx::kTransferFailed;
    }
  }
  return talx::kOk;
}

namespace {
// Reads the two mark registers (4 bytes from 0x07FB in one request).
bool ReadMark(CTALXFILTER0& channel, os::Device* hDevice, std::array<uint8_t, 4>& mark, const wchar_t* fn) {
  mark.fill(0);
  if (channel.RegisterReadWriteCmd(hDevice, mark, kMarkRegister, false) == talx::kOk) return true;
  LOG_ERR_IN(fn, L"TALXFILTER1.RegisterReadWriteCmd Failed  Error:%d", engine::GetLastIoError());
  return false;
}
}  // namespace

uint8_t CHubUtility::bIsSignatureMarked(os::Device* hDevice) {
  if (!hDevice) return kNoHandle;
  std::array<uint8_t, 4> mark;
  if (!ReadMark(TALXFILTER1, hDevice, mark, L"CHubUtility::bIsSignatureMarked")) return kReadFailed;
  return mark[0] == kMarked ? 1 : 0;
}

uint8_t CHubUtility::ucGetSignatureMarked(os::Device* hDevice) {
  if (!hDevice) return kNoHandle;
  std::array<uint8_t, 4> mark;
  if (!ReadMark(TALXFILTER1, hDevice, mark, L"CHubUtility::ucGetSignatureMarked")) return kReadFailed;
  return mark[1];
}

int CHubUtility::MarkSignatureforIdentify(os::Device* hDevice, uint8_t ucMark) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::MarkSignatureforIdentify";
  if (!hDevice) return talx::kBadArgument;
  for (uint16_t word : {uint16_t{0xFFFF}, static_cast<uint16_t>(ucMark * 256 + kMarked)}) {
    if (WriteSignatureWORD(hDevice, word) != talx::kOk) {
      LOG_ERR(L"TALXFILTER1.RegisterReadWriteCmd Failed  Error:%d", engine::GetLastIoError());
      return talx::kTransferFailed;
    }
  }
  // A read-back that failed does not prove the mark either.
  if (bIsSignatureMarked(hDevice) != 1) {
    LOG_ERR(L"bIsSignatureMarked Failed  Error:%d", engine::GetLastIoError());
    return talx::kTransferFailed;
  }
  return talx::kOk;
}

// ---------------------------------------------------------------- object name

int CHubUtility::GetObjecNameFromDriverName(DriverInfo& record, bool bHubInterface, bool bWaitForDevice) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetObjecNameFromDriverName";
  constexpr int kNotFound = 1;
  auto& env = os::Env();
  // Behind the MCCI host stack the filter's object carries the hub's own name.
  if (m_ucOSVersion != oscode::kWin8 && !record.DriverName.empty() && record.DriverName.front() == L'{') {
    record.DeviceObjectName = L"\\\\.\\" + record.DriverName + L"0001";
    LOG_MSG(L"Get MCCI Driver , ObjectName =%s", record.DeviceObjectName);
    return 0;
  }
  const wchar_t* interfaceClass = bHubInterface ? usbwalk::GUID_DEVINTERFACE_USB_HUB : usbwalk::GUID_DEVINTERFACE_USB_DEVICE;
  uint64_t start = env.NowMs();
  uint32_t error = 0;
  auto interfaces = env.DeviceInterfaces(interfaceClass, &error);
  if (!interfaces) {
    LOG_ERR(L"Can not found any Hubs");
    return kNotFound;
  }
  std::wstring wanted = wtext::Upper(AfterFirstHash(record.DriverName));
  std::wstring deviceKey;
  for (;;) {
    for (const os::DeviceInterface& device : *interfaces) {
      if (wanted.empty() || wtext::Upper(AfterFirstHash(device.devicePath)) != wanted) continue;
      deviceKey = DeviceKey(PropertyText(device.instanceId, os::spdrp::kPhysicalDeviceObjectName));
      record.DeviceObjectName = wtext::WFormat(L"%s%s0001", L"\\\\.\\", deviceKey).substr(0, kObjectNameChars);
      LOG_MSG(L"GetObjecNameFromDriverName[%s]", record.DeviceObjectName);
      return 0;
    }
    if (!bWaitForDevice) return kNotFound;
    if (!interfaces->empty())  // the time-out line names the last device looked at
      deviceKey = DeviceKey(PropertyText(interfaces->back().instanceId, os::spdrp::kPhysicalDeviceObjectName));
    double elapsed = static_cast<double>(env.NowMs() - start) / static_cast<double>(m_llPerformanceFrequency);
    if (elapsed > kObjectNameTimeOutSeconds) {
      LOG_MSG(L" Time Out, fsdif= : %f ,  strDeviceName=%s, Driverinfo->DriverName=%s", elapsed, deviceKey,
              record.DriverName);
      return kNotFound;
    }
    interfaces = env.DeviceInterfaces(interfaceClass, &error);
    if (!interfaces) {
      LOG_ERR(L"Can not found any Hubs, GetLastError=%d", error);
      return kNotFound;
    }
    env.Sleep(kObjectNameRetryMs);
    LOG_MSG(L"Can not find Target Hubs[%s] Retry", record.DriverName);
  }
}

// ---------------------------------------------------------------- version

bool CHubUtility::bGet508xFWVersion(DriverInfo& record) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::bGet508xFWVersion";
  constexpr int kRetry = 0;  // one attempt; the caller repeats
  auto& env = os::Env();
  record.ucFWVersion.fill(0);
  bool valid = false;
  uint32_t error = 0;
  if (auto device = env.OpenDevice(record.DeviceObjectName, &error); !device) {
    LOG_ERR(L"Create[%s] Failed,Retry[%d],  dwErrorCode=%d", record.DeviceObjectName, kRetry, error);
  } else {
    std::array<uint8_t, 16> block{};
    if (TALXFILTER1.Get_Version(device.get(), block, false) != talx::kOk) {
      LOG_WRN(L"Get_Version Failed, Retry[%d], dev_name=%s , dwErrorCode=%d", kRetry, record.DeviceObjectName,
              engine::GetLastIoError());
    } else {
      std::wstring hex;
      for (uint8_t b : block) hex += wtext::WFormat(L"%02x", b);
      LOG_MSG(L"strFWver =%s", hex);
      // Bytes 8..10 tell a block the firmware filled in from anything else.
      valid = block[8] >= 1 && block[8] <= 3 && block[9] == 0 && block[10] == 7;
      if (valid) record.ucFWVersion = block;
    }
  }
  if (!valid) env.Sleep(500);
  return valid;
}

// ---------------------------------------------------------------- numbers

uint32_t CHubUtility::vCharToHex(const std::wstring& text) {
  uint32_t value = 0;
  for (wchar_t c : text) {
    uint32_t digit = 0;  // a blank (or anything else) counts as 0
    if (c >= L'0' && c <= L'9') digit = static_cast<uint32_t>(c - L'0');
    else if (c >= L'A' && c <= L'F') digit = static_cast<uint32_t>(c - L'A' + 10);
    value = (value << 4) + digit;
  }
  return value;
}
