// The hub scan: the USB walk fills the hub records (one per hub half), then
// three passes over the records restart hubs that need it, clear their
// identification marks, and fold the two halves of each hub into one entry of
// the hub list by marking one half and reading the mark through the other.
//
// Hub discovery and identification. The search of a run is the dialog's
// `vScanUSBPort` (it fills the dialog's hub list and sets the run's exit code
// when no hub is found); the scan is the hub device object's (`OpenDevice`).
#include <algorithm>
#include <optional>

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "discovery/hub_identity_reader.h"
#include "discovery/talx_usb_lib.h"
#include "engine/child_thread_info.h"
#include "engine/firmware_image.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

namespace {

constexpr uint16_t kClearedMark = 0xFFFF;
constexpr int kAttempts = 3;

std::unique_ptr<os::Device> Open(const std::wstring& path, uint32_t* error) {
  *error = 0;
  return os::Env().OpenDevice(path, error);
}

// The family's hubs keep their manufacturer text at string index 2: whether
// it can be read tells whether the hub answers through the filter driver.
constexpr uint8_t kManufacturerStringIndex = 2;

bool SpeedIs(const std::wstring& bcdUSB, const wchar_t* twoDigits) {
  return wtext::Upper(bcdUSB.substr(0, 2)) == twoDigits;
}

void ClearEntry(HubListEntry& e) {
  e.m_ucIndex = e.m_ucPortIndex = e.m_ucPortIndex2 = e.m_ucPositionIndex = 0;
  for (auto* text : {&e.ExtraName, &e.m_strParentHubName, &e.m_strParentHubName2, &e.m_strDeviceObjectName, &e.m_strVID,
                     &e.m_strPID30, &e.m_strPID20, &e.m_strSerialNumber, &e.m_strManufacturer, &e.m_strProduct,
                     &e.m_strbcdDevice, &e.m_strbcdUSB, &e.m_strbcdUSB2, &e.m_strFWVersion, &e.DriverName, &e.m_strSpeed,
                     &e.m_strPortChain})
    text->clear();
  e.m_ucConfigTable.fill(0);
  e.m_ucHubDepth = 0;
  e.m_bMarkFailed = false;
  e.m_bUpdateConfigResult = 0;
  e.m_bUpdateFWResult = 0;
  e.m_bReloadFWResult = 0;
  e.m_bChkFWResult = 0;
  e.m_bExportResult = 0;
}

}  // namespace

// ---------------------------------------------------------------- USB library

int CTalxUSBLib::OpenDev(HubList* list, bool clear) {
  constexpr const wchar_t* kLogScope = L"CTalxUSBLib::OpenDev";
  if (!m_pTalxHubDev && pUtility) m_pTalxHubDev = &pUtility->m_TalxHubDev;
  if (!m_pTalxHubDev) {
    LOG_ERR(L"OpenDev: OSv%d Fail:%d", 0, os::err::kNotEnoughMemory);
    return talx::kNoHubRecords;
  }
  return m_pTalxHubDev->OpenDevice(list, clear);
}

// ---------------------------------------------------------------- the scan

namespace {

// The passes after the walk, on the records [0, m_DriverNum).
class ScanPasses {
 public:
  ScanPasses(CTalxHubDev& hubs, CHubUtility& utility) : hubs_(hubs), u_(utility) {}
  void Restart();
  void ClearMarks();
  void Identify(HubList& list, bool reEnumeration);

 private:
  static constexpr const wchar_t* kLogScope = L"CTalxHubDev::OpenDevice";
  uint8_t Count() const { return std::min<uint8_t>(hubs_.m_DriverNum, kMaxDriverInfo); }
  void RestartHub(DriverInfo& record);
  void FindAgain(DriverInfo& record);
  bool IdentifyOne(DriverInfo& record, HubList& list, bool reEnumeration);
  // A recorded half left out for a failure, not by a filter: its hub may
  // be missing from the list.
  bool Unidentified() {
    ++u_.m_ulUnidentifiedHubHalves;
    return false;
  }

  CTalxHubDev& hubs_;
  CHubUtility& u_;
};

void ScanPasses::Restart() {
  for (uint8_t i = 0; i < Count(); ++i) {
    DriverInfo& record = hubs_.m_DriverInfo[i];
    uint32_t error = 0;
    std::wstring manufacturer;
    bool openFailed = false;
    if (auto device = Open(record.DeviceObjectName, &error); !device) {
      LOG_ERR(L"This device[%s] handle can not be open, ErrorCode[%d].", record.DeviceObjectName, error);
      openFailed = true;
    } else {
      manufacturer = ReadHubString(hubs_.TALXFILTER0, device.get(), kManufacturerStringIndex, kManufacturerChars);
    }
    // A hub whose settings changed, that cannot be opened or that does not
    // answer through the filter yet gets its device stack restarted.
    if (record.bRelinkRequired || openFailed || (manufacturer.empty() && u_.m_ucOSVersion != oscode::kWin7))
      RestartHub(record);
    HubInfo info;
    info.strConnectedHubName = record.DriverName;
    std::array<std::wstring, 16> ids;
    u_.ucGetHubHWId(info, ids, false);
    record.HardwareID = os::Env().ToAnsi(ids[0]);
  }
}

void ScanPasses::RestartHub(DriverInfo& record) {
  LOG_MSG(L"Trigger Hub, strHubInfo.strConnectedHubName[%s]", record.DriverName);
  HubInfo info;
  info.strConnectedHubName = record.DriverName;
  std::array<std::wstring, 16> ids;
  u_.ucGetHubHWId(info, ids, true);
  os::Env().Sleep(500);
  record.HardwareID = os::Env().ToAnsi(ids[0]);
  // A restart may give every hub below it new device objects.
  for (uint8_t j = 0; j < Count(); ++j) FindAgain(hubs_.m_DriverInfo[j]);
}

void ScanPasses::FindAgain(DriverInfo& record) {
  for (int retry = 0; retry < kAttempts; ++retry) {
    bool wait = record.bRelinkRequired != 0;
    if (wait) os::Env().Sleep(500);
    DriverInfo scratch = record;
    if (u_.GetObjecNameFromDriverName(scratch, true, wait) != 0) {
      LOG_ERR(L"GetObjecNameFromDriverName Failed, Driverinfo->DriverName[%s]", record.DriverName);
      u_.GetObjecNameFromDriverName(scratch, true, wait);
      continue;
    }
    record.DeviceObjectName = scratch.DeviceObjectName;
    LOG_MSG(L" RE-GetObjecNameFromDriverName [%s]", record.DeviceObjectName);
    uint32_t error = 0;
    if (!Open(record.DeviceObjectName, &error)) {
      LOG_ERR(
          L" Re-Get Objec Handler Open still failed. This device[%s] handle can not be open, "
          L"ERROR=%d,Retry[%d]",
          record.DeviceObjectName, error, retry);
      os::Env().Sleep(200);
      continue;
    }
    return;
  }
}

void ScanPasses::ClearMarks() {
  for (uint8_t i = 0; i < Count(); ++i) {
    const DriverInfo& record = hubs_.m_DriverInfo[i];
    for (int retry = 0; retry < kAttempts; ++retry) {
      uint32_t error = 0;
      auto device = Open(record.DeviceObjectName, &error);
      if (!device) {
        LOG_ERR(
            L" Clear mark Handler Open failed. This device[%s] handle can not be open, "
            L"ERROR=%d,Retry[%d]",
            record.DeviceObjectName, error, retry);
        continue;
      }
      if (u_.WriteSignatureWORD(device.get(), kClearedMark) != talx::kOk) {
        LOG_ERR(L"TALXFILTER1.RegisterReadWriteCmd Failed  Error:%d", engine::GetLastIoError());
        continue;
      }
      break;
    }
  }
}

void ScanPasses::Identify(HubList& list, bool reEnumeration) {
  for (uint8_t i = 0; i < Count(); ++i) IdentifyOne(hubs_.m_DriverInfo[i], list, reEnumeration);
}

bool ScanPasses::IdentifyOne(DriverInfo& record, HubList& list, bool reEnumeration) {
  uint8_t n = hubs_.m_ucHubListCount;
  uint32_t error = 0;
  auto device = Open(record.DeviceObjectName, &error);
  if (!device) {
    LOG_ERR(L"This device[%s] handle can not be open,", record.DeviceObjectName);
    return Unidentified();
  }
  HubIdentity identity;
  if (ReadHubIdentity(hubs_.TALXFILTER0, device.get(), identity) != talx::kOk) {
    LOG_ERR(L"TALXFILTER0.Get_Descriptor Failed  Error:%d", 0);
    return Unidentified();
  }
  hubs_.strISerialNumber = identity.serialNumber;
  hubs_.strIManufacture = identity.manufacturer;
  hubs_.strIProduct = identity.product;
  hubs_.strVID = identity.VendorId();
  hubs_.strPID = identity.ProductId();
  hubs_.strbcdDevice = identity.BcdDevice();
  hubs_.strbcdUSB = identity.BcdUsb();
  record.PID = hubs_.strPID;
  record.VID = hubs_.strVID;
  bool usb3 = SpeedIs(hubs_.strbcdUSB, L"03");

  if (u_.bIsSignatureMarked(device.get()) == 1) {
    // The other half of this hub was listed already: it carries the entry's index.
    uint8_t m = static_cast<uint8_t>(u_.ucGetSignatureMarked(device.get()) - '0');
    LOG_MSG(L"This  Hub [%s] have been marked,", record.DriverName);
    device.reset();
    // The scan marks a half only while it lists its hub, so a mark names an
    // entry listed already; one naming any other entry (left in the chip by
    // an earlier run and not cleared) is not a mark this scan wrote. Taken,
    // it would fill an entry the next hub listed there inherits.
    if (m >= n) return Unidentified();
    HubListEntry& other = list.entry[m];
    other.m_strParentHubName2 = record.ParentHubName;
    other.m_ucPortIndex2 = record.ucPortIndex;
    other.m_strbcdUSB2 = record.bcdUSB;
    (usb3 ? other.m_strPID30 : other.m_strPID20) = hubs_.strPID;
    return true;
  }
  const bool markFailed = u_.MarkSignatureforIdentify(device.get(), static_cast<uint8_t>('0' + n)) != talx::kOk;
  if (markFailed) LOG_ERR(L"Hub [%s] MarkSignatureforIdentify Failed  Error:%d", record.DriverName, 0);
  // A half left out after its mark was written must not lend the mark to
  // its other half: that half would join entry n, which the next hub fills.
  auto leaveOut = [&] {
    u_.WriteSignatureWORD(device.get(), kClearedMark);
    return false;
  };

  std::array<uint8_t, 16> block{};
  if (hubs_.TALXFILTER0.Get_Version(device.get(), block, false) != talx::kOk) {
    LOG_ERR(L"Get_Version Failed,  dwErrorCode=%d", engine::GetLastIoError());
    leaveOut();
    return Unidentified();
  }
  std::wstring version = fwimage::HubVersionText(fwimage::VersionOfBlock(block));
  if (!fwimage::PassesVersionFilter(u_.m_strFW_Indetify, version)) {
    LOG_WRN(L" Filter Out FW version this->m_strFW_Indetify = [%s], Get FW Version=%s", u_.m_strFW_Indetify, version);
    return leaveOut();
  }
  if (!u_.m_strFWCustomerCode_Indetify.empty()) {
    std::wstring code = u_.ucCustomerCodeStart < version.size()
                            ? version.substr(u_.ucCustomerCodeStart, u_.ucCustomerCodeLength)
                            : std::wstring();
    if (wtext::Upper(code) != wtext::Upper(u_.m_strFWCustomerCode_Indetify)) {
      LOG_WRN(
          L" Filter Out FW Customer Code strCustomerCode = [%s], Get FW Version=%s, "
          L"pUtility.m_strFWCustomerCode_Indetify=%s",
          code, version, u_.m_strFWCustomerCode_Indetify);
      return leaveOut();
    }
  }

  HubListEntry& e = list.entry[n];
  e.m_ucIndex = n;
  e.m_ucPortIndex = record.ucPortIndex;
  e.m_ucPositionIndex = static_cast<uint8_t>(record.ucPositionIndex);
  e.m_strPortChain = record.PortChain;
  e.m_ucHubDepth = record.ucHubDepth;
  e.m_strParentHubName = record.ParentHubName;
  e.ExtraName = record.HostName;
  e.m_strDeviceObjectName = record.DeviceObjectName;
  e.m_strVID = hubs_.strVID;
  (usb3 ? e.m_strPID30 : e.m_strPID20) = hubs_.strPID;
  e.m_strSerialNumber = hubs_.strISerialNumber;
  e.m_strManufacturer = hubs_.strIManufacture;
  e.m_strProduct = hubs_.strIProduct;
  e.m_strbcdDevice = hubs_.strbcdDevice;
  e.m_strbcdUSB = record.bcdUSB;
  e.m_strFWVersion = version;
  e.DriverName = record.DriverName;
  e.m_strSpeed = usb3 ? L"USB 3.0" : L"USB 2.0";
  e.m_bMarkFailed = markFailed;
  // During a re-find the main update thread is lowering the reset depth;
  // only the first scan sets it.
  if (!reEnumeration && record.ucHubDepth > u_.m_MaxHubDepth) u_.m_MaxHubDepth = record.ucHubDepth;
  LOG_MSG(
      L"Found Hubs[%d], USB[%s], VID[%s], PID 3.0[%s], PID2.0[%s], SN[%s], M String[%s], P "
      L"String[%s], Index[%d], Version[%s]",
      n, e.m_strSpeed, e.m_strVID, e.m_strPID30, e.m_strPID20, e.m_strSerialNumber, e.m_strManufacturer, e.m_strProduct,
      e.m_ucPositionIndex, e.m_strFWVersion);
  hubs_.m_ucHubListCount = static_cast<uint8_t>(n + 1);
  list.m_ucCount = hubs_.m_ucHubListCount;
  return true;
}

}  // namespace

int CTalxHubDev::OpenDevice(HubList* list, bool clear) {
  constexpr const wchar_t* kLogScope = L"CTalxHubDev::OpenDevice";
  if (!pUtility) return talx::kNoHubRecords;
  CHubUtility& u = *pUtility;
  bool reEnumeration = u.m_bAllHubCheck4ReEnum != 0;
  m_pDevList = list;
  // While a re-find runs, the workers of the other hubs keep reading their
  // entries: the scan then folds the halves into a list of its own and only
  // the re-find refreshes its target's entry.
  std::unique_ptr<HubList> own;
  HubList* out = list;
  if (reEnumeration || !list) {
    own = std::make_unique<HubList>();
    out = own.get();
  }
  m_DriverNum = 0;
  u.m_ulUnidentifiedHubHalves = 0;
  for (auto& record : m_DriverInfo) record = DriverInfo{};
  for (auto& handle : m_hDevice) handle.reset();
  if (clear) {
    vInitialPrivateData();
    if (out == list) {
      list->m_ucCount = 0;
      for (auto& entry : list->entry) ClearEntry(entry);
    }
  }
  // A failed SPI-ROM read walks the tree again, one walk at a time.
  if (!m_fnRescanHubRecords) {
    m_fnRescanHubRecords = [] {
      CHubUtility& utility = *pUtility;
      std::optional<os::LockGuard> guard;
      if (utility.m_EnumCriticalSection) guard.emplace(*utility.m_EnumCriticalSection);
      utility.m_TalxHubDev.m_DriverNum = 0;
      return utility.GetDeviceList();
    };
  }

  u.GetDeviceList();
  if (m_DriverNum == 0) return talx::kNoHubRecords;
  LOG_MSG(L"Found %d Hubs", m_DriverNum.load());
  for (uint8_t i = 0; i < m_DriverNum && i < kMaxDriverInfo; ++i)
    LOG_MSG(L"ucPortIndex[%d], ucPositionIndex[%d], DeviceObjectName[%s]", i, m_DriverInfo[i].ucPositionIndex,
            m_DriverInfo[i].DeviceObjectName);

  ScanPasses passes(*this, u);
  passes.Restart();
  passes.ClearMarks();
  passes.Identify(*out, reEnumeration);
  return talx::kOk;
}

// ---------------------------------------------------------------- the dialog's search

namespace {
// The hubs of the family on the PC: those listed, and the halves the walk
// found beyond its records (two per hub; a lone half is a hub of its own).
// A walk that met halves beyond its full records met more hubs than one run
// updates, whatever the filters after the walk leave of the recorded ones:
// the hubs beyond the records are never looked at, and one of them may be
// a hub the run was meant to update.
uint32_t HubsOnThePc(uint8_t listed, uint32_t recordedHalves, uint32_t unrecordedHalves) {
  uint32_t hubs = listed + (unrecordedHalves + 1) / 2;
  if (unrecordedHalves > 0) hubs = std::max(hubs, (recordedHalves + unrecordedHalves + 1) / 2);
  return hubs;
}
}  // namespace

void CMy508FWUpgradeToolDlg::RejectMoreHubsThanOneRunUpdates(uint8_t listed) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vScanUSBPort";
  uint32_t hubs = HubsOnThePc(listed, pUtility->m_TalxHubDev.m_DriverNum, pUtility->m_ulUnrecordedHubHalves);
  if (hubs <= kMaxChildThreads) return;
  // Updating a subset would leave the others on the old firmware while the
  // run reports success: the run fails and no hub is written.
  m_strSearchRejection = wtext::WFormat(L"Found %d TALX Hubs, but one run can update at most %d Hubs", hubs,
                                        static_cast<int>(kMaxChildThreads));
  LOG_ERR(L"%s", m_strSearchRejection);
}

void CMy508FWUpgradeToolDlg::RejectHubsThatCouldNotBeRead() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vScanUSBPort";
  const uint32_t halves = pUtility->m_ulUnidentifiedHubHalves;
  if (halves == 0 || !m_strSearchRejection.empty()) return;
  // A half that could not be read may be the other half of a hub listed by
  // one half only, and that hub is updated through it. More such halves
  // than those hubs: a hub that passed every test of the walk is missing
  // from the list, and updating the others and passing would leave it on
  // its old firmware unnoticed.
  uint32_t listedByOneHalf = 0;
  for (uint8_t i = 0; i < m_HubList.m_ucCount && i < kMaxHubListEntries; ++i)
    if (m_HubList.entry[i].m_strParentHubName2.empty()) ++listedByOneHalf;
  if (halves <= listedByOneHalf) return;
  m_strSearchRejection =
      wtext::WFormat(L"%d TALX Hub connection%s could not be read, no Hub is updated", halves, halves == 1 ? L"" : L"s");
  LOG_ERR(L"%s", m_strSearchRejection);
}

bool CMy508FWUpgradeToolDlg::vScanUSBPort() {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vScanUSBPort";
  try {
    int32_t before = m_iRet;
    m_strSearchRejection.clear();
    for (int retry = 0; retry < kAttempts; ++retry) {
      pUtility->m_TalxUSBLib.OpenDev(&m_HubList, true);
      uint8_t count = m_HubList.m_ucCount;
      if (count == 0) {
        m_Model.SetText(dlg::kIdHubCount, L"0");
        m_Model.SetText(dlg::kIdCurrentVersion, L"");
        LOG_ERR(L"Can not found Korvane hubs:  , retry [%d]", retry);
        m_iRet = exitcode::kNoHub;
        os::Env().Sleep(100);
        continue;
      }
      // Hubs that showed up on a later attempt were found after all.
      if (retry > 0) m_iRet = before;
      // A hub half that could not be read may answer the next attempt.
      if (pUtility->m_ulUnidentifiedHubHalves > 0 && retry + 1 < kAttempts) {
        LOG_ERR(L"%d hub halves could not be identified, retry [%d]", pUtility->m_ulUnidentifiedHubHalves, retry);
        os::Env().Sleep(100);
        continue;
      }
      LOG_MSG(L"Device Number : %d", count);
      vShowHubInfo(count);
      RejectMoreHubsThanOneRunUpdates(count);
      RejectHubsThatCouldNotBeRead();
      break;
    }
    return true;
  } catch (const std::exception&) {
    LOG_ERR(L"vScanUSBPort:  dwErrorCode %d", engine::GetLastIoError());
    return false;
  }
}
