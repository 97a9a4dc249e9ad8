/*
 * Keeps one CHubUtility per process in pUtility and puts it back between inputs. TheUtility builds
 * it on first use, after ThePc has installed the simulated machine, and records the four values
 * its construction read from that machine. ResetUtility writes those values back. Every other
 * member a run can change goes back to zero, to the built-in register table, to all -1 or to a new
 * default object.
 */
#include "fuzz/support/fuzz_device_utility.h"

#include <memory>
#include <string>

#include "fuzz/support/fuzz_device_world.h"

namespace fuzzdevice {

namespace {

// What construction read from the machine, kept for every reset.
struct Constructed {
  std::wstring moduleFileName;
  std::wstring moduleDir;
  uint8_t osVersion = 0;
  int64_t performanceFrequency = 0;
};

Constructed& Made() {
  // Released from its unique_ptr and never deleted, so the record stays valid during static
  // destruction.
  static Constructed& made = *std::make_unique<Constructed>().release();
  return made;
}

// A member as a new object holds it: whatever it owned is freed.
template <typename T>
void Renew(T& member) {
  // Destroying and constructing in place gives a default-constructed member and frees any capacity
  // a plain clear would keep; T must be default-constructible.
  std::destroy_at(&member);
  std::construct_at(&member);
}

}  // namespace

CHubUtility& TheUtility() {
  if (pUtility) return *pUtility;
  // The machine must be installed first, so the constructor reads the simulated PC's folders and
  // version.
  ThePc();
  pUtility = std::make_unique<CHubUtility>();
  Constructed& made = Made();
  made.moduleFileName = pUtility->m_szModuleFileName;
  made.moduleDir = pUtility->m_szModuleDir;
  made.osVersion = pUtility->m_ucOSVersion;
  made.performanceFrequency = pUtility->m_llPerformanceFrequency;
  return *pUtility;
}

void ResetUtility() {
  CHubUtility& u = TheUtility();
  // Every member a run can change; a member added to the class must be added here.
  static_assert(sizeof(CHubUtility) == 8224, "CHubUtility changed: reset its new members here");
  const Constructed& made = Made();
  u.m_ucOSVersion = made.osVersion;
  u.m_llPerformanceFrequency = made.performanceFrequency;
  // Compared first, so a string that did not change keeps its buffer.
  if (u.m_szModuleFileName != made.moduleFileName) u.m_szModuleFileName = made.moduleFileName;
  if (u.m_szModuleDir != made.moduleDir) u.m_szModuleDir = made.moduleDir;
  Renew(u.m_UserTextSink);
  Renew(u.m_strVID_Indetify);
  Renew(u.m_strPID30_Indetify);
  Renew(u.m_strPID20_Indetify);
  Renew(u.m_strManuString_Indetify);
  Renew(u.m_strFW_Indetify);
  Renew(u.m_strFWCustomerCode_Indetify);
  u.ucCustomerCodeStart = 0;
  u.ucCustomerCodeLength = 0;
  u.m_bChkManuString = 0;
  u.m_ucUSBTypeFilter = 0;
  u.m_bAssignHubNum = 0;
  u.m_ucAssignHubNum = 0;
  Renew(u.m_strFWBinFilePath);
  u.m_bAllHubCheck4ReEnum = 0;
  u.m_ulOldPositionIndex.fill(-1);
  u.m_MaxHubDepth = 0;
  Renew(u.strVID);
  Renew(u.strPID);
  Renew(u.strbcdUSB);
  Renew(u.strIManufacture);
  u.m_ulAcceptedHubHalves = 0;
  u.m_ulUnrecordedHubHalves = 0;
  u.m_ulUnidentifiedHubHalves = 0;
  Renew(u.m_strDriverKey);
  u.m_ucDefaultConfig.fill(0);
  // Zeroed first, then the built-in table is copied over its start, so the bytes past the table
  // stay zero.
  std::copy(CHubUtility::kBuiltInRegisterTable.begin(), CHubUtility::kBuiltInRegisterTable.end(),
            u.m_ucDefaultConfig.begin());
  u.m_Crc32Table.fill(0);
  Renew(u.m_ThreadCriticalSection);
  Renew(u.m_UpdateFirmwareCriticalSection);
  Renew(u.m_EnumCriticalSection);
  Renew(u.m_UpdateConfigurationCriticalSection);
  Renew(u.m_CPURSTCriticalSection);
  Renew(u.m_VerifyFWCriticalSection);
  Renew(u.m_TalxHubDev);
  Renew(u.TALXFILTER1);
  u.m_ucConfigBuffer.fill(0);
  Renew(u.m_strRootHubName);
  Renew(u.m_strWalkPortChain);
  Renew(u.strbcdDevice);
  Renew(u.strIProduct);
  Renew(u.strISerialNumber);
  Renew(u.m_PowerSettingChanges);
  Renew(u.m_TalxUSBLib);
}

}  // namespace fuzzdevice
