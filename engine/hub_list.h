// The hub list: one entry per physical hub found (both USB halves folded
// into one), owned by the dialog. Discovery fills the identity members; the
// per-hub worker writes its own entry's configuration table and result flags.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr size_t kMaxHubListEntries = 16;

struct HubListEntry {
  uint8_t m_ucIndex = 0;          // the entry's own index
  uint8_t m_ucPortIndex = 0;      // port on the parent hub of the first-found half
  uint8_t m_ucPortIndex2 = 0;     // port on the parent hub of the other half
  uint8_t m_ucPositionIndex = 0;  // the hub's place in the USB tree, for logs and ordering (not unique)
  // Where the first-found half sits: its ports from the root hub down
  // ("3.1"); with m_strParentHubName it names the place of the hub.
  std::wstring m_strPortChain;
  std::wstring ExtraName;
  std::wstring m_strParentHubName;   // first half
  std::wstring m_strParentHubName2;  // other half
  std::wstring m_strDeviceObjectName;  // opened for every command
  std::wstring m_strVID;               // four hex digits
  std::wstring m_strPID30;             // USB 3.0 half
  std::wstring m_strPID20;             // USB 2.0 half
  std::wstring m_strSerialNumber;
  std::wstring m_strManufacturer;
  std::wstring m_strProduct;
  std::wstring m_strbcdDevice;
  std::wstring m_strbcdUSB;   // first half
  std::wstring m_strbcdUSB2;  // other half
  std::wstring m_strFWVersion;  // "%02x" x 6 as read from the hub
  std::wstring DriverName;
  std::wstring m_strSpeed;      // "USB 2.0" or "USB 3.0" of the first half
  // A version the scan takes as reached already (read in entry 0 only;
  // empty: none): a hub found at it is not listed, and entry 0's update and
  // reload results are set instead.
  std::wstring m_strExpectedFWVersion;
  std::array<uint8_t, 256> m_ucConfigTable{};
  uint8_t m_ucHubDepth = 0;
  // The identification mark could not be written through this hub's first
  // half: its other half cannot join the entry and may be listed as a hub
  // of its own.
  bool m_bMarkFailed = false;
  // Result flags: written by the hub's worker (and by discovery during a
  // re-scan), read by the main update thread.
  std::atomic<uint8_t> m_bUpdateConfigResult{0};  // the table went into both images
  std::atomic<uint8_t> m_bUpdateFWResult{0};
  std::atomic<uint8_t> m_bReloadFWResult{0};
  std::atomic<uint8_t> m_bChkFWResult{0};
  std::atomic<uint8_t> m_bExportResult{0};     // the SPI-ROM file was written
};

struct HubList {
  std::atomic<uint8_t> m_ucCount{0};
  std::array<HubListEntry, kMaxHubListEntries> entry;
};
