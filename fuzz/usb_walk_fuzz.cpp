// The USB walk and the hub scan over a USB stack whose every answer comes
// from the fuzzer (fuzz/support/fuzz_device_world.h): host controllers, root
// hub and connection names of any length, node and connection information,
// device and string descriptors, interface lists and device properties, the
// filter driver's replies during the scan's passes, and a failure at any of
// them. The first two bytes choose the selection criteria; the rest is the
// reply script.
//
// Checks: no more hub records than the table holds; a record's and a listed
// hub's ids come from a device descriptor that was actually returned; names
// and texts are no longer than the replies that carried them allow; no entry
// beyond the listed ones is written.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "discovery/hub_identity_reader.h"
#include "engine/child_thread_info.h"
#include "engine/hub_list.h"
#include "fuzz/support/fuzz_device_utility.h"
#include "fuzz/support/fuzz_device_world.h"
#include "platform/hub_utility.h"

namespace {

constexpr size_t kHeaderBytes = 2;
constexpr size_t kMaxRecords = 2 * kMaxChildThreads;
constexpr size_t kHostTextChars = 254;
constexpr size_t kObjectNameChars = 255;
constexpr size_t kFirmwareVersionChars = 12;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::wstring Hex(uint16_t value) {
  wchar_t text[8];
  std::swprintf(text, 8, L"%04x", value);
  return text;
}

enum class Field { kVendor, kProduct, kBcdUsb };

// Whether `text` is the field of a device descriptor the world returned.
bool Returned(const fuzzdevice::Observed& seen, Field field, const std::wstring& text) {
  for (const fuzzdevice::SeenDescriptor& d : seen.descriptors) {
    uint16_t value = field == Field::kVendor ? d.idVendor : field == Field::kProduct ? d.idProduct : d.bcdUSB;
    if (Hex(value) == text) return true;
  }
  return false;
}

void Configure(CHubUtility& u, HubList& list, uint8_t a, uint8_t b) {
  constexpr uint8_t kOsCodes[4] = {0, oscode::kWin7, oscode::kWin8, oscode::kWin10};
  if (uint8_t os = kOsCodes[a & 3]) u.m_ucOSVersion = os;
  u.m_ucUSBTypeFilter = static_cast<uint8_t>((a >> 2) & 3) % 3;
  u.m_bAllHubCheck4ReEnum = (a >> 4) & 1;
  if ((a >> 5) & 1) {
    u.m_bChkManuString = 1;
    u.m_strManuString_Indetify = L"Korvane";
  }
  if ((a >> 6) & 1) list.entry[0].m_strExpectedFWVersion = L"230830150104";
  if ((a >> 7) & 1) u.m_strVID_Indetify = L"3a9e";
  if (b & 1) u.m_strPID30_Indetify = L"0570";
  if (b & 2) u.m_strPID20_Indetify = L"0571";
  if (b & 4) u.m_strFW_Indetify = L"221117150104";
  if (b & 8) {
    u.m_strFWCustomerCode_Indetify = L"15";
    u.ucCustomerCodeStart = static_cast<uint8_t>(b >> 4);
    u.ucCustomerCodeLength = 2;
  }
}

void CheckScan(const CHubUtility& u, const HubList& list, std::optional<int> result,
               const fuzzdevice::Observed& seen) {
  const CTalxHubDev& hubs = u.m_TalxHubDev;
  const size_t records = hubs.m_DriverNum;
  Check(records <= kMaxRecords);
  Check(u.m_ulUnrecordedHubHalves == 0 || records == kMaxRecords);
  if (result) Check((*result == talx::kOk) == (records > 0));
  const size_t longestName = std::max<size_t>(seen.longestNameChars, 9);
  for (size_t i = 0; i < records; ++i) {
    const DriverInfo& r = hubs.m_DriverInfo[i];
    Check(Returned(seen, Field::kVendor, r.VID));
    Check(Returned(seen, Field::kProduct, r.PID));
    Check(Returned(seen, Field::kBcdUsb, r.bcdUSB));
    Check(r.ucHubDepth >= 1 && r.ucPortIndex >= 1);
    Check(r.HostName.size() <= kHostTextChars);
    Check(!r.DriverName.empty() && r.DriverName.size() <= longestName);
    Check(r.DriverName.front() == L'{' || r.DeviceObjectName.size() <= kObjectNameChars);
    const std::wstring port = std::to_wstring(r.ucPortIndex);
    Check(r.PortChain.size() >= port.size() &&
          r.PortChain.compare(r.PortChain.size() - port.size(), port.size(), port) == 0);
  }
  const size_t listed = list.m_ucCount;
  Check(listed <= records && listed <= kMaxHubListEntries);
  for (size_t i = 0; i < listed; ++i) {
    const HubListEntry& e = list.entry[i];
    Check(e.m_ucIndex == i);
    Check(Returned(seen, Field::kVendor, e.m_strVID));
    Check(e.m_strSerialNumber == kNoSerialNumber || e.m_strSerialNumber.size() <= kSerialNumberChars);
    Check(e.m_strManufacturer.size() <= kManufacturerChars);
    Check(e.m_strProduct.size() <= kProductChars);
    Check(e.m_strFWVersion.size() == kFirmwareVersionChars);
    Check(e.m_strSpeed == L"USB 3.0" || e.m_strSpeed == L"USB 2.0");
    Check(e.ExtraName.size() <= kHostTextChars);
  }
  // An entry the scan did not list is left as the scan cleared it.
  for (size_t i = listed; i < kMaxHubListEntries; ++i) {
    const HubListEntry& e = list.entry[i];
    Check(e.m_ucPortIndex2 == 0 && e.m_strParentHubName2.empty() && e.m_strbcdUSB2.empty());
    Check(e.m_strPID30.empty() && e.m_strPID20.empty() && e.m_strVID.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  fuzzdevice::FuzzPc& pc = fuzzdevice::ThePc();
  fuzzdevice::BeginInput(std::span(data + kHeaderBytes, size - kHeaderBytes));
  CHubUtility& u = fuzzdevice::TheUtility();
  auto list = std::make_unique<HubList>();
  Configure(u, *list, data[0], data[1]);
  std::optional<int> result;
  try {
    result = u.m_TalxUSBLib.OpenDev(list.get(), true);
  } catch (const fuzzdevice::ScriptOver&) {
    // The scan stopped where the script ended; what it did so far is checked.
  }
  CheckScan(u, *list, result, pc.world->Seen());
  list.reset();
  fuzzdevice::ResetUtility();
  fuzzdevice::EndInput();
  fuzzdevice::CheckNoStateCarriedOver();
  return 0;
}
