// The program's one dialog, `CMy508FWUpgradeToolDlg` (`pFWUpdateDlg`): it
// holds the run-mode flags set by the command line, the exit code, the INI
// configuration and the dialog model, and owns how the program reports its
// outcome (messages, the result label, the exit).
//
// Its code is split by concern: dialog.cpp (life and initialisation),
// command_line.cpp (options, usage text, firmware file setup), results.cpp
// (messages, result label, exit codes, clean-up). Later parts add the main
// update driver, the hub list and the report jobs in sections of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_model.h"
#include "discovery/ini.h"
#include "engine/hub_list.h"
#include "os/os.h"

// Exit codes of the process.
namespace exitcode {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoHub = -4;
inline constexpr int32_t kExtraFilesFailed = -5;
inline constexpr int32_t kResetFailed = -7;
inline constexpr int32_t kTimeOut = -9;
inline constexpr int32_t kBadCommandLine = -10;
inline constexpr int32_t kInvalidFirmware = -14;
inline constexpr int32_t kNoFilterDriver = -20;
}  // namespace exitcode

// Message kinds of vShowMessage.
namespace msgkind {
inline constexpr uint8_t kError = 1;
inline constexpr uint8_t kTimeOut = 2;
inline constexpr uint8_t kWarning = 3;
inline constexpr uint8_t kInformation = 4;
inline constexpr uint8_t kQuestion = 5;
}  // namespace msgkind

// Message box styles (the Windows values).
namespace mbstyle {
inline constexpr uint32_t kOk = 0x00;
inline constexpr uint32_t kOkCancel = 0x01;
inline constexpr uint32_t kIconError = 0x10;
inline constexpr uint32_t kIconQuestion = 0x20;
inline constexpr uint32_t kIconWarning = 0x30;
inline constexpr uint32_t kIconInformation = 0x40;
}  // namespace mbstyle

// Colour values of vShowUpddateResult.
namespace resultcolour {
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kGreen = 1;
inline constexpr uint8_t kBlue = 3;
}  // namespace resultcolour

class CMy508FWUpgradeToolDlg {
 public:
  static constexpr const wchar_t* kProgramFile = L"7316FWUpgradeTool.exe";
  static constexpr const wchar_t* kToolVersion = L" 3, 0, 0, 3";
  static constexpr const wchar_t* kTitle = L"Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3";

  CMy508FWUpgradeToolDlg();  // becomes pFWUpdateDlg
  ~CMy508FWUpgradeToolDlg();
  CMy508FWUpgradeToolDlg(const CMy508FWUpgradeToolDlg&) = delete;
  CMy508FWUpgradeToolDlg& operator=(const CMy508FWUpgradeToolDlg&) = delete;

  // ==================================================================
  // Initialisation (dialog.cpp)
  // ==================================================================
  // Loads the configuration, parses the command line (which may end the
  // process) and prepares the controls. Answers true, as the framework wants.
  bool OnInitDialog();
  // Its first step: extracts, loads and applies the INI file; false when the
  // file could not be loaded (the dialog then stays idle).
  bool bLoadConfiguration();
  // Creates a console for the process (or keeps the one it has).
  void vAttachConsole();
  // Hides the five hub rows (the hub information area with no hub).
  void vHideHubRows();

  // ==================================================================
  // Command line (command_line.cpp)
  // ==================================================================
  // Reads g_strInitCmd; sets the run-mode flags and the selection criteria;
  // ends the process for "/?" and for a rejected command line.
  void vParseCommandLine();
  // Shows the usage text (not in console mode), cleans up and ends the process.
  [[noreturn]] void vShowUsage(int32_t exitCode);
  std::wstring strUsageText() const;
  // Writes the carried firmware image into the program folder.
  bool vExtractBinFiles();
  // False for a file longer than the largest image or one that cannot be read.
  bool vIsValidHubFirmware(const std::wstring& path);

  // ==================================================================
  // Results, messages and exit (results.cpp)
  // ==================================================================
  // Answers the pressed button, or -1 when the box is suppressed.
  int vShowMessage(const std::wstring& text, uint8_t kind, uint32_t style);
  void vShowUpddateResult(const std::wstring& text, uint8_t colour, uint8_t height);
  // Records the exit code; ends the process in the unattended modes.
  void SetExitcode(int32_t code, bool force = false);
  // Deletes the firmware files the tool wrote itself; never a file the user named.
  bool vRemoveBinFiles();
  // Notes a firmware file the tool wrote, so that vRemoveBinFiles deletes it.
  void vRememberToolWrittenFile(const std::wstring& path);
  void OnBnClickedButtonOk();
  void OnClose();
  // Cleans up and ends the process at once with `code`.
  [[noreturn]] void vEndProcess(int32_t code);

  // ==================================================================
  // Hub search (discovery/hub_discovery.cpp) and hub rows (app/hub_rows.cpp)
  // ==================================================================
  // Up to 3 scans 100 ms apart into m_HubList; with no hub the exit code
  // becomes -4. False only when the search itself broke down.
  bool vScanUSBPort();
  // Shows the rows of the first hubs of the list (1 to 5).
  void vShowHubInfo(uint8_t ucHubNum);
  HubList m_HubList;  // one entry per physical hub found

  // ==================================================================
  // Command text and run modes
  // ==================================================================
  std::wstring g_strInitCmd;  // the folded command text
  bool m_bShowHelp = false;
  bool m_bConsole = false;
  bool m_bMPMode = false;
  bool m_bSilent = false;
  bool m_bAutoMode = false;
  bool m_bOutputVerFile = false;
  bool m_bAssignVID = false;
  bool m_bCompareSN = false;
  bool m_bExportFW = false;
  bool m_bCheckFWVersion = false;
  bool m_bUpdateFW = false;
  bool m_bKeepFilterDriver = false;
  bool m_bForceDisableFWUpdate = false;  // set by the INI configuration
  uint8_t m_ucMsgBoxLevel = 0;           // boxes of a kind below this are not shown

  // ==================================================================
  // Firmware file
  // ==================================================================
  std::wstring m_strFWBinFile;     // file name of the carried image
  std::wstring m_strChkFWVer;      // the version given with "/C"
  std::wstring m_strCurFileFWVer;  // the image version
  uint8_t m_ucFWType = 0;          // 1: configuration-file variant

  // ==================================================================
  // Outcome
  // ==================================================================
  // The exit code; written by the dialog, the main update thread and the workers.
  std::atomic<int32_t> m_iRet{0};

  // ==================================================================
  // Configuration and controls
  // ==================================================================
  Ini m_Ini;
  dlg::CDialogModel m_Model;

 private:
  void vPrepareControls();

  std::unique_ptr<os::Lock> m_FilesLock;         // guards m_ToolWrittenFiles
  std::vector<std::wstring> m_ToolWrittenFiles;  // firmware files the tool wrote
};

// The one dialog, valid from its construction to the end of the process.
extern CMy508FWUpgradeToolDlg* pFWUpdateDlg;
