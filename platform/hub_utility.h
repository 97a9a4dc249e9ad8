// The utility object: the one process-wide `CHubUtility` (`pUtility`). It
// holds what every subsystem shares (the program folder, the OS code, the hub
// selection criteria, the firmware path, the reset depth and the locks) and
// the small operating-system services the other parts call.
//
// The class is organised in sections. Each subsystem adds its members in a
// section of its own and implements them in its own .cpp file; this header's
// own .cpp (hub_utility.cpp) holds only the system services.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/talx_hub_dev.h"
#include "discovery/talx_usb_lib.h"
#include "engine/ctalxfilter0.h"
#include "os/os.h"
#include "platform/usb_walk.h"

// Registry value kinds `bRegistryReadWrite` understands (the Windows numbers).
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// OS codes answered by `GetOSVersion`.
namespace oscode {
inline constexpr uint8_t kWin2000 = 1;  // 2000 or Server 2003
inline constexpr uint8_t kWinXP = 2;
inline constexpr uint8_t kVista = 4;
inline constexpr uint8_t kWin7 = 8;
inline constexpr uint8_t kWin8 = 16;
inline constexpr uint8_t kWin81 = 32;
inline constexpr uint8_t kWin10 = 64;  // 10 or later
inline constexpr uint8_t kUnknown = 255;
}  // namespace oscode

class CHubUtility {
 public:
  // Records the program folder and makes it the current folder, classifies
  // the Windows version and, under WOW64, switches file-system redirection
  // off for the constructing thread.
  CHubUtility();
  // Switches redirection back on (under WOW64) and resets the members.
  ~CHubUtility();
  CHubUtility(const CHubUtility&) = delete;
  CHubUtility& operator=(const CHubUtility&) = delete;

  // ==================================================================
  // System services
  // ==================================================================

  // Reads or writes one value below HKEY_LOCAL_MACHINE; keys are opened,
  // never created. `data` carries one 16-bit unit per character:
  //  - REG_DWORD read: data = {low 16 bits, high 16 bits};
  //    REG_DWORD write: the first unit, zero-extended, is stored.
  //  - text kinds read: the stored text with every NUL shown as a blank.
  //  - REG_MULTI_SZ / REG_SZ write: the text is stored with its terminators.
  bool bRegistryReadWrite(const std::wstring& subKey, const std::wstring& valueName, std::wstring& data, bool write,
                          uint32_t kind);
  uint8_t GetOSVersion();
  bool IsWow64();

  // Process list services, by the exact (case-sensitive) base name.
  int DetectProcess(const std::wstring& baseName);
  uint32_t GetProcessID(const std::wstring& baseName);
  bool KillProcess(uint32_t processId, uint32_t exitCode);

  // True when the path exists and is readable and writable; with
  // `showMessage` the reason for a false answer is shown to the user.
  bool bCheckFilePathExists(const std::wstring& path, bool showMessage);
  bool bFindFileExists(const std::wstring& pattern);
  // "%d.%d.%d.%d" of the file's version resource; empty when it has none.
  std::wstring vGetFileVersionInfo(const std::wstring& path);
  // The text after a round trip through the ANSI code page.
  std::wstring WideStrToMultiStr(const std::wstring& text);
  // The program's hexadecimal reader: only upper-case letters read as
  // 10..15; lower-case "a".."f" read as 30..35.
  uint32_t nHexTextToValue(const std::wstring& text);
  bool bRestartSystem();
  void vBuildCrc32Table();

  // Creates and deletes the six locks below (the main update driver does
  // this around the workers' lifetime).
  void vInitializeCriticalSection();
  void vDeleteCriticalSection();

  // Shows a text to the user the way the hub code does it: through
  // m_UserTextSink while the dialog lives (one line on the console in
  // console mode, a message box otherwise), a plain message box without it.
  void vShowUserText(const std::wstring& text);
  // Where vShowUserText's texts go; the dialog sets it for its life.
  std::function<void(const std::wstring&)> m_UserTextSink;

  // ==================================================================
  // Program environment (set at construction)
  // ==================================================================
  std::wstring m_szModuleFileName;  // the executable's full path
  std::wstring m_szModuleDir;       // its folder, without trailing backslash
  uint8_t m_ucOSVersion = oscode::kUnknown;
  int64_t m_llPerformanceFrequency = 0;  // counter ticks per second (os::Env().NowMs counts ms)

  // ==================================================================
  // Hub selection criteria (command line and INI configuration)
  // ==================================================================
  std::wstring m_strVID_Indetify;
  std::wstring m_strPID30_Indetify;
  std::wstring m_strPID20_Indetify;
  std::wstring m_strManuString_Indetify;
  std::wstring m_strFW_Indetify;
  std::wstring m_strFWCustomerCode_Indetify;
  uint8_t ucCustomerCodeStart = 0;
  uint8_t ucCustomerCodeLength = 0;
  uint8_t m_bChkManuString = 0;
  uint8_t m_ucUSBTypeFilter = 0;  // 0 both speeds, 1 USB 2.0 only, 2 USB 3.0 only
  uint8_t m_bAssignHubNum = 0;
  uint8_t m_ucAssignHubNum = 0;

  // ==================================================================
  // Firmware file
  // ==================================================================
  std::wstring m_strFWBinFilePath;  // the image to write

  // ==================================================================
  // Hub walk and re-enumeration state
  // ==================================================================
  uint8_t m_bAllHubCheck4ReEnum = 0;
  std::array<int32_t, 8> m_ulOldPositionIndex{};  // -1 = empty slot
  // The deepest hub level allowed to reset now; written by the main update
  // thread, polled by the workers.
  std::atomic<uint8_t> m_MaxHubDepth{0};
  // Descriptor texts of the device just examined by the walk.
  std::wstring strVID;
  std::wstring strPID;
  std::wstring strbcdUSB;
  std::wstring strIManufacture;
  uint32_t m_ulAcceptedHubHalves = 0;  // only grows
  // Hub halves of the family the last walk found beyond the record table.
  uint32_t m_ulUnrecordedHubHalves = 0;
  // Recorded hub halves (they passed every test of the walk) that the last
  // scan could not identify, so that their hub may be missing from its list.
  uint32_t m_ulUnidentifiedHubHalves = 0;
  std::array<std::wstring, 16> m_strDriverKey;  // filled by the hardware-ID scan

  // ==================================================================
  // Flash defaults and checksums
  // ==================================================================
  // The register table the program carries (bytes 0x8D..0xF7 of the default
  // configuration table): these 31 values, then zeros.
  static constexpr std::array<uint8_t, 31> kBuiltInRegisterTable = {
      0x2D, 0x88, 0x88, 0x88, 0x03, 0x01, 0x03, 0x48, 0x0C, 0x00, 0x00, 0x9E, 0x9C, 0x9C, 0x9C, 0x9C,
      0x42, 0xC0, 0xC0, 0xC0, 0xC0, 0x30, 0x04, 0x40, 0xEE, 0x13, 0x03, 0x3D, 0x19, 0x60, 0x02};
  static constexpr size_t kDefaultConfigSize = kBuiltInRegisterTable.size() + 76;
  std::array<uint8_t, kDefaultConfigSize> m_ucDefaultConfig{};
  std::array<uint32_t, 256> m_Crc32Table{};

  // ==================================================================
  // Locks (created by vInitializeCriticalSection)
  // ==================================================================
  std::unique_ptr<os::Lock> m_ThreadCriticalSection;
  std::unique_ptr<os::Lock> m_UpdateFirmwareCriticalSection;
  std::unique_ptr<os::Lock> m_EnumCriticalSection;
  std::unique_ptr<os::Lock> m_UpdateConfigurationCriticalSection;
  std::unique_ptr<os::Lock> m_CPURSTCriticalSection;
  std::unique_ptr<os::Lock> m_VerifyFWCriticalSection;

  // ==================================================================
  // Flash, configuration and register operations (engine/hub_utility_flash.cpp)
  // ==================================================================
  // The hub device object: hub records and the per-hub operations.
  CTalxHubDev m_TalxHubDev;
  // The second command object: erase-status polls, identification writes,
  // version reads.
  CTALXFILTER0 TALXFILTER1;
  // The configuration table of a configuration file (0xFF before it is read).
  std::array<uint8_t, 256> m_ucConfigBuffer{};

  // Polls a register until it reads `expected` (100 ms apart); false on a
  // failed read or after more than `timeOutSeconds` whole seconds.
  bool PollingRegStatus(os::Device* hDevice, uint16_t address, std::span<const uint8_t> expected,
                        uint32_t timeOutSeconds);
  // mode 0 read the table, 1 erase the image and write the table (fails when
  // the erase fails or the table does not read back as written), 2 erase only.
  bool vWrRdConfiguration(uint8_t target, uint8_t mode, std::span<uint8_t> table, uint8_t image);
  // Downloads "TLXFW_Temp\\TempBinData.bin", with the hub's own end marker,
  // into one image, one hub at a time, and reads it back.
  bool vUpdateFirmware(uint8_t target, uint8_t image);
  // The download file with the end marker of the target's chip revision;
  // nullopt when the file or the revision register cannot be read.
  std::optional<std::vector<uint8_t>> HubDownloadFile(uint8_t target);
  // Reads expected.size() bytes of the image area from `offset` back and
  // compares them; a difference or a failed read is logged.
  bool bVerifyImageArea(uint8_t target, uint32_t offset, std::span<const uint8_t> expected, uint8_t image);
  int vCPURST(uint8_t target, uint8_t hubCount, bool registerMethod);
  // The configuration table and the download file of one image into out
  // (256 + N + 32 bytes rounded up to 32), with up to 3 attempts.
  bool bReadSPIROM(uint8_t target, std::span<uint8_t> out, uint8_t image);
  // The default configuration table, into the hub's entry and the configuration buffer.
  void vSetMConfigInfo(uint8_t target);
  // The register table m_ucDefaultConfig from the built-in table (no file is given).
  void vLoadRegTableFromFile();
  // Builds the download file from a plain image (reads hub 0's chip revision).
  bool vCreateTempBinDataFile(const std::wstring& imagePath);

  // ==================================================================
  // Filter driver package (platform/driver_package.cpp)
  // ==================================================================
  // True when "UpperFilters" of the USB device class lists TALXFILTER.
  bool bIsInstallTalxFilterDriverFromRegistry();

  // ==================================================================
  // USB tree walk (platform/usb_walk.cpp)
  // ==================================================================
  // Walks every host controller, its root hub and every hub below it; false
  // when there is no controller or a SetupAPI step failed.
  bool GetDeviceList();
  // The host record of a controller: description, first hardware id and the
  // PCI numbers from its bus-number and address texts.
  HostRecord MakeHostRecord(const std::wstring& instanceId);
  // Walks one controller's root hub (only when ucWalk is 1); answers the
  // system error of the failing step, 0 otherwise.
  uint32_t EnumerateHost(os::Device* hHostController, const HostRecord& host, uint8_t ucMakersHost, uint8_t ucWalk);
  bool GetRootHubName(os::Device* hHostController);
  // The ports of one hub (depth 0: the root hub), depth first.
  void GetHubPort(os::Device* hHub, uint8_t ucNumberOfPorts, uint8_t ucDepth, const std::wstring& strRootHubName,
                  const HostRecord& host, uint8_t ucMakersHost);
  // The device name of the hub on a port (1-based), or "" after 3 attempts.
  std::wstring strGetExternalHubName(os::Device* hHub, uint8_t ucPort);
  // Fills strbcdUSB, strVID, strPID, strbcdDevice and the string texts from
  // the 18-byte device descriptor; answers the language id last used.
  uint16_t GetDeviceDescriptor(os::Device* hHub, uint32_t ulPort, uint16_t usLanguageID,
                               std::span<const uint8_t> deviceDescriptor);
  std::wstring GetStringDescriptor(os::Device* hHub, uint32_t ulPort, uint16_t* pusLanguageID, uint8_t ucIndex);
  // Bit mask of the hub's ports (of those enabled in ucPortMask) with a device.
  uint8_t GetPortStatus(const std::wstring& strHubName, uint8_t ucPortMask);
  // The device name of a hub under the MCCI host stack ("{...}"); other names unchanged.
  std::wstring strChangeDeviceNameForMCCI(const std::wstring& strConnectedHubName);

  std::wstring m_strRootHubName;
  // The ports from the root hub down to the hub whose ports are walked now
  // ("" for the root hub itself, "3.1" below port 1 of the hub on port 3).
  std::wstring m_strWalkPortChain;
  // The place of the device on port ucPort of the hub walked now.
  std::wstring PortChainOf(uint8_t ucPort) const;
  std::wstring strbcdDevice;
  std::wstring strIProduct;
  std::wstring strISerialNumber;

  // ==================================================================
  // Hub selection during the walk (discovery/hub_selection.cpp)
  // ==================================================================
  enum class Candidate { kContinue, kEndHub };
  // The family and selection tests for the hub on a port, and its hub record
  // when it passes. kEndHub: stop searching the current hub's ports.
  Candidate CheckCandidateHub(const std::wstring& strConnectedHubName, uint8_t ucHubPortIndex, uint8_t ucPort,
                              uint8_t ucDepth, const std::wstring& strRootHubName, const HostRecord& host,
                              uint8_t ucMakersHost);

  // ==================================================================
  // Identification mark and version read (discovery/identification.cpp)
  // ==================================================================
  // 0, -1 a failed register write, -10 no handle.
  int WriteSignatureWORD(os::Device* hDevice, uint16_t usWord);
  // 1 marked, 0 not, 0xFF the read failed, 0xF6 no handle.
  uint8_t bIsSignatureMarked(os::Device* hDevice);
  // The mark character; 0xFF the read failed, 0xF6 no handle.
  uint8_t ucGetSignatureMarked(os::Device* hDevice);
  // 0, -1 a failed step, -10 no handle.
  int MarkSignatureforIdentify(os::Device* hDevice, uint8_t ucMark);
  // Sets record.DeviceObjectName from record.DriverName; 0 when it was set.
  int GetObjecNameFromDriverName(DriverInfo& record, bool bHubInterface, bool bWaitForDevice);
  // One version read into record.ucFWVersion; true for a valid block.
  bool bGet508xFWVersion(DriverInfo& record);
  // The upper-case hexadecimal reading of a text (a blank counts as 0).
  static uint32_t vCharToHex(const std::wstring& text);
  static constexpr double kObjectNameTimeOutSeconds = 20.0;
  static constexpr uint32_t kObjectNameRetryMs = 5000;

  // ==================================================================
  // Hardware identifiers and restart (discovery/hardware_id.cpp)
  // ==================================================================
  // The hub's hardware ids into hardwareIds (first id first); with bRestart
  // the hub is restarted. Answers the number of ids.
  uint8_t ucGetHWId(const std::wstring& interfaceClass, const HubInfo& strHubInfo,
                    std::array<std::wstring, 16>& hardwareIds, bool bRestart);
  // The same for the USB hub interface class.
  uint8_t ucGetHubHWId(const HubInfo& strHubInfo, std::array<std::wstring, 16>& hardwareIds, bool bRestart);
  // The hub's device texts (its device paths, at most 15) for the
  // power-management step; fills m_strDriverKey one per text.
  std::vector<std::wstring> vGet508HardwareID(const HubInfo& strHubInfo);
  bool bChangeDeviceStatus(const std::wstring& instanceId, uint32_t ulNewState);
  std::wstring vGetSetupDiDeviceRegistryProperty(const std::wstring& instanceId, uint32_t ulProperty);

  // ==================================================================
  // Hub power management (platform/power_management.cpp)
  // ==================================================================
  // ulTarget 0 switches selective suspend off, 1 on; false only when
  // changing an existing value failed.
  bool bSetHubPowerManagementByRegistry(const HubPowerInfo& info, uint32_t ulTarget);
  // Puts every setting this process changed back as it was before (the
  // value it had, or no value); false when one of them could not be put back.
  bool bRestoreHubPowerManagement();
  // One setting changed by bSetHubPowerManagementByRegistry, first change only.
  struct PowerSettingChange {
    std::wstring key;
    std::wstring valueName;
    std::optional<uint32_t> before;  // none: the value did not exist
  };
  std::vector<PowerSettingChange> m_PowerSettingChanges;
  void RememberPowerSettingChange(const std::wstring& key, const std::wstring& valueName,
                                  std::optional<uint32_t> before);

  // ==================================================================
  // Hub discovery and re-find (discovery/hub_discovery.cpp, discovery/refind.cpp)
  // ==================================================================
  CTalxUSBLib m_TalxUSBLib;
  // Finds the hub of entry ucTargetNumber of `list` (the dialog's hub list)
  // again by its place after its processor reset and refreshes the entry;
  // true when found. ucHubCount is only logged.
  bool ReEnumrationTargetHub(HubList& list, uint8_t ucHubCount, uint8_t ucTargetNumber, bool bKeepRecords);

 private:
  // Empties the run-time members; runs at construction and destruction.
  void vResetMembers();
  bool m_bFsRedirectionOff = false;  // redirection switched off by construction
};

// The process-wide utility object, owned by the entry point (or a test).
extern std::unique_ptr<CHubUtility> pUtility;
