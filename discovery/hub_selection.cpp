// The selection tests the USB walk applies to every hub it meets: vendor,
// manufacturer and product ids, the filter object, the firmware version and
// chip generation. A hub half that passes becomes the next hub record.
//
// Hub discovery and identification: members of the utility object `CHubUtility`.
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/child_thread_info.h"
#include "engine/chip_family.h"
#include "engine/firmware_image.h"
#include "platform/hub_utility.h"

namespace {

constexpr const wchar_t* kLogScope = L"CHubUtility::CheckCandidateHub";
// Two halves of every hub one run can update.
constexpr uint8_t kMaxRecords = 2 * kMaxChildThreads;
static_assert(kMaxRecords <= kMaxDriverInfo);

bool Same(const std::wstring& a, const std::wstring& b) { return wtext::Upper(a) == wtext::Upper(b); }
bool SpeedIs(const std::wstring& bcdUSB, const wchar_t* twoDigits) { return Same(bcdUSB.substr(0, 2), twoDigits); }

// A wanted product id ties the selection to one USB speed: the hub half must
// run at that speed and carry that id. An empty one asks for nothing.
struct ProductIdRule {
  const std::wstring& wanted;
  const wchar_t* bcdPrefix;  // the first two digits of bcdUSB at that speed
  const wchar_t* speed;      // the speed and the setting as the log names them
  const wchar_t* setting;
};

bool ProductIdFits(const ProductIdRule& rule, const std::wstring& bcdUSB, const std::wstring& pid) {
  if (rule.wanted.empty()) return true;
  if (!SpeedIs(bcdUSB, rule.bcdPrefix)) {
    LOG_WRN(L" Current connection is not %s, this->strbcdUSB=%s", rule.speed, bcdUSB);
    return false;
  }
  if (!Same(pid, rule.wanted)) {
    LOG_WRN(L" %s PID compare Error, this->strPID=%s, this->%s=%s,", rule.speed, pid, rule.setting, rule.wanted);
    return false;
  }
  return true;
}

}  // namespace

CHubUtility::Candidate CHubUtility::CheckCandidateHub(const std::wstring& strConnectedHubName, uint8_t ucHubPortIndex,
                                                      uint8_t ucPort, uint8_t ucDepth,
                                                      const std::wstring& strRootHubName, const HostRecord& host,
                                                      uint8_t ucMakersHost) {
  CTalxHubDev& hubs = m_TalxHubDev;
  if (!m_bAllHubCheck4ReEnum) {
    if (!m_strVID_Indetify.empty() && !Same(strVID, chipfamily::kMakersVendorIdText) &&
        !Same(strVID, m_strVID_Indetify)) {
      LOG_WRN(L" VID compare Error, this->strVID=%s, this->m_strVID_Indetify=%s", strVID, m_strVID_Indetify);
      return Candidate::kContinue;
    }
  } else {
    // A re-find looks for a hub by its place, whatever vendor id it boots with.
    for (size_t slot = 0; slot < m_ulOldPositionIndex.size(); ++slot)
      if (m_ulOldPositionIndex[slot] != -1)
        LOG_MSG(L" ReEnum, m_ulOldPositionIndex[%d]=%d", static_cast<int>(slot), m_ulOldPositionIndex[slot]);
  }
  if (m_bChkManuString == 1 && !Same(strIManufacture, m_strManuString_Indetify)) {
    LOG_WRN(L" Manufactory compare Error, this->strIManufacture=%s, this->m_strManuString_Indetify=%s", strIManufacture,
            m_strManuString_Indetify);
    return Candidate::kContinue;
  }
  for (const ProductIdRule& rule : {ProductIdRule{m_strPID30_Indetify, L"03", L"USB3.0", L"m_strPID30_Indetify"},
                                    ProductIdRule{m_strPID20_Indetify, L"02", L"USB2.0", L"m_strPID20_Indetify"}})
    if (!ProductIdFits(rule, strbcdUSB, strPID)) return Candidate::kContinue;
  if (Same(strVID, L"8087")) return Candidate::kContinue;  // the hubs of Intel's own chipsets

  std::wstring deviceName = strChangeDeviceNameForMCCI(strConnectedHubName);
  LOG_MSG(L" strChangeDeviceNameForMCCI=%s", deviceName);
  DriverInfo scratch;
  scratch.DriverName = deviceName;
  if (GetObjecNameFromDriverName(scratch, true, false) != 0) {
    LOG_WRN(L"GetObjecNameFromDriverName Failed, str508xDriverName=%s", deviceName);
    return Candidate::kContinue;
  }
  if (hubs.m_DriverNum >= kMaxRecords) {
    // More hub halves than one run can update: the half is counted, not
    // recorded and not touched, and the walk goes on counting, so that the
    // search can tell how many hubs the PC holds.
    ++m_ulUnrecordedHubHalves;
    LOG_WRN(L"Hub records full, hub half not recorded, m_DriverNum=%d, not recorded=%d", hubs.m_DriverNum.load(),
            m_ulUnrecordedHubHalves);
    return Candidate::kContinue;
  }
  DriverInfo& record = hubs.m_DriverInfo[hubs.m_DriverNum];
  record = DriverInfo{};  // nothing of a hub rejected before stays behind
  record.DeviceObjectName = scratch.DeviceObjectName;
  record.DriverName = deviceName;

  if (GetPortStatus(deviceName, 0xFF) == 0 || m_ucOSVersion > oscode::kWin7) {
    HubPowerInfo power;
    power.strConnectedHubName = deviceName;
    power.strVID = strVID;
    power.strPID = strPID;
    power.strbcdUSB = strbcdUSB;
    power.strHostDescription = host.strDeviceDescription;
    power.ucMakersHost = ucMakersHost;
    bSetHubPowerManagementByRegistry(power, 0);
  }

  HubInfo hub;
  hub.strConnectedHubName = record.DriverName;
  std::array<std::wstring, 16> ids;
  bool versionRead = bGet508xFWVersion(record);
  if (!versionRead) {
    LOG_WRN(L" bGet508xFWVersion Failed, ucPositionIndex[%d]", ucHubPortIndex);
    ucGetHubHWId(hub, ids, true);
    if (!(versionRead = bGet508xFWVersion(record))) {
      ucGetHubHWId(hub, ids, true);
      versionRead = bGet508xFWVersion(record);
    }
  }
  if (!versionRead) {
    // Not a chip generation the tool leaves alone: a hub it cannot read.
    LOG_ERR(L" version could not be read, ucPositionIndex[%d]", ucHubPortIndex);
    return Candidate::kContinue;
  }
  const fwimage::VersionBytes v = fwimage::VersionOfBlock(record.ucFWVersion);
  std::wstring version = fwimage::ComparisonVersion(v);

  if (HubList* list = hubs.m_pDevList) {
    HubListEntry& first = list->entry[0];
    if (!first.m_strExpectedFWVersion.empty() && Same(version, first.m_strExpectedFWVersion)) {
      LOG_MSG(L"The FW version[%s] is tha same FW binary file version[%s]", version, first.m_strExpectedFWVersion);
      first.m_bUpdateFWResult = 1;
      first.m_bReloadFWResult = 1;
      return Candidate::kEndHub;
    }
  }
  // The firmware filter lists the versions wanted.
  if (!fwimage::PassesVersionFilter(m_strFW_Indetify, version)) {
    LOG_WRN(L" Filter Out FW version this->m_strFW_Indetify = [%s], Get FW Version=%s", m_strFW_Indetify, version);
    return Candidate::kContinue;
  }
  if (!chipfamily::IsUpdatedGeneration(v[3])) {
    LOG_ERR(L" Version3:[%x], 508", v[3]);
    return Candidate::kContinue;
  }
  LOG_ERR(L" Version3:[%x], 619 ??", v[3]);

  record.VID = strVID;
  record.PID = strPID;
  record.bcdUSB = strbcdUSB;
  record.ParentHubName = strRootHubName;
  record.HostName = host.strDeviceDescription;
  record.ucPortIndex = ucPort;
  record.ucHubDepth = ucDepth;
  record.ucPositionIndex = static_cast<int8_t>(ucHubPortIndex);
  record.PortChain = PortChainOf(ucPort);
  LOG_MSG(L" Find TLX508x Hub, VID[%s], PID[%s], Speed[%s], ucPositionIndex[%d]", record.VID, record.PID, record.bcdUSB,
          record.ucPositionIndex);
  ++hubs.m_DriverNum;
  ++m_ulAcceptedHubHalves;
  return Candidate::kContinue;
}
