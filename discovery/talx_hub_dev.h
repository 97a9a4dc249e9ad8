// The hub device object: the records of the hub halves the USB walk accepted
// and the operations on one hub's flash, configuration table and registers.
// Each operation opens the hub's filter device object, runs one command
// sequence through TALXFILTER0 and closes it again; no handle outlives it.
// Hubs are named by their index in the hub list (the target number).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/ctalxfilter0.h"
#include "engine/hub_list.h"
#include "os/os.h"

inline constexpr size_t kMaxDriverInfo = 16;

// One hub half accepted by the USB walk.
struct DriverInfo {
  std::wstring DriverName;        // the hub's device name (key of the object-name search)
  std::wstring DeviceObjectName;  // the filter driver's device object of this hub
  std::wstring VID;
  std::wstring PID;
  std::wstring bcdUSB;
  std::string HardwareID;         // first hardware identifier, ANSI
  std::wstring ParentHubName;
  std::wstring HostName;
  std::array<uint8_t, 16> ucFWVersion{};  // version block: bytes 0..5 the version
  uint8_t ucPortIndex = 0;        // 1-based port on the parent hub
  uint8_t ucHubDepth = 0;         // tier: a hub on a root-hub port is 1
  int8_t ucPositionIndex = 0;     // for logs and ordering: not unique
  std::wstring PortChain;         // its ports from the root hub down: "3.1"
  uint8_t bRelinkRequired = 0;    // power management changed: restart before use
};

class CTalxHubDev {
 public:
  // ==================================================================
  // Hub discovery (filled in by the discovery; not part of the flash code)
  // ==================================================================
  // Scans the USB tree into the records and `list`; 0 done, -4 no hub half.
  int OpenDevice(HubList* list, bool clear);
  // Sets the record count to 0 and walks the USB tree again so the records
  // are filled anew (the walk's GetDeviceList). Answers false, keeping the
  // records, while no walk is installed in m_fnRescanHubRecords.
  bool RescanHubRecords();
  std::function<bool()> m_fnRescanHubRecords;

  // ==================================================================
  // Flash, configuration and register operations. Result codes: 0, -1 the
  // transfer failed or the device object could not be opened, -4 no hub
  // records, -10 the hub has no device object name or a bad argument.
  // ==================================================================
  int TLX508xAccessRegister(uint8_t target, std::span<uint8_t> data, uint16_t address, bool write);
  int TLX508xBlockErase(uint8_t target, uint8_t image);
  // Reads the 256-byte table into out (which holds at least 256 bytes).
  int TLX508xConfigRead(uint8_t target, std::span<uint8_t> out, uint8_t image);
  int TLX508xConfigWrite(uint8_t target, std::span<const uint8_t> table, uint8_t image);
  // Reads the download file back: out receives N + 32 bytes rounded up to 32.
  int TLX508xFirmwareRead(uint8_t target, std::span<uint8_t> out, uint8_t image);
  int TLX508xFirmwareWrite(uint8_t target, const std::wstring& downloadFilePath, uint8_t image);
  // The same from the download file's bytes (`sourcePath` only names them in the log).
  int TLX508xFirmwareWrite(uint8_t target, std::span<const uint8_t> downloadFile, uint8_t image,
                           const std::wstring& sourcePath);
  // out.size() bytes of the image area from `offset`, in reads of at most 255 bytes.
  int TLX508xFlashRead(uint8_t target, uint32_t offset, std::span<uint8_t> out, uint8_t image);
  int TLX508xReset(uint8_t target, bool registerMethod);
  // Resets the scan state before a re-scan: counters to 0, descriptor texts emptied.
  void vInitialPrivateData();

  // ==================================================================
  // State
  // ==================================================================
  std::array<DriverInfo, kMaxDriverInfo> m_DriverInfo;
  std::atomic<uint8_t> m_DriverNum{0};  // records in use; a re-scan may change it under a worker
  HubList* m_pDevList = nullptr;        // the dialog's hub list
  uint8_t m_ucHubListCount = 0;
  std::wstring strVID, strPID, strISerialNumber, strIManufacture, strIProduct, strbcdDevice, strbcdUSB;
  std::array<std::unique_ptr<os::Device>, kMaxDriverInfo> m_hDevice;  // used only during a scan
  CTALXFILTER0 TALXFILTER0;

 private:
  // The hub's device object path, or empty when the target has none.
  std::wstring ObjectName(uint8_t target) const;
  std::unique_ptr<os::Device> OpenTarget(uint8_t target, const std::wstring& path);
};
