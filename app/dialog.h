// The program's one dialog, `CMy508FWUpgradeToolDlg` (`pFWUpdateDlg`): it
// holds the run-mode flags set by the command line, the exit code, the INI
// configuration and the dialog model, and owns how the program reports its
// outcome (messages, the result label, the exit).
//
// Its code is split by concern: dialog.cpp (life), startup.cpp (the
// initialisation and its checks), start_button.cpp (the start button),
// progress_timer.cpp (the progress timer), dialog_thread.cpp (the message
// loop and commands), command_line.cpp (options, usage text, firmware file
// setup), results.cpp (messages, result label, exit codes, clean-up),
// main_thread*.cpp (the main update driver), dialog_workers.cpp (the
// per-hub workers' options and reports) and hub_rows.cpp (the hub rows).
// The members other subsystems implement say so in their sections:
// discovery/hub_discovery.cpp (the hub search), engine/hub_reports.cpp (the
// report jobs) and platform/driver_package.cpp (the filter driver package).
// Below the application nothing reaches the dialog through `pFWUpdateDlg`:
// the workers report to their sink, the utility object to its text sink.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_loop.h"
#include "app/dialog_model.h"
#include "app/dialog_view.h"
#include "app/dialog_workers.h"
#include "app/exit_codes.h"
#include "app/main_thread_info.h"
#include "discovery/ini.h"
#include "engine/child_thread_info.h"
#include "engine/hub_list.h"
#include "engine/worker_options.h"
#include "os/os.h"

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

  // The dialog's window timer that animates the overall progress bar.
  static constexpr uint32_t kProgressTimer = 1;
  static constexpr uint32_t kProgressTimerMs = 80;

  // ==================================================================
  // Initialisation (startup.cpp)
  // ==================================================================
  // Loads the configuration, parses the command line (which may end the
  // process), checks for another copy, writes the device console program,
  // installs the filter driver when needed and presses the start button.
  // Answers true, as the framework wants.
  bool OnInitDialog();
  // Its first step: extracts, loads and applies the INI file; false when the
  // file could not be loaded.
  bool bLoadConfiguration();
  // A configuration that could not be loaded: its message, "Failed!!" and
  // the exit code; no option but the display mode is read, no run starts.
  void vConfigurationFailed();
  // Ends the first other running copy of the program.
  void vCheckOtherInstance();
  // Resets the main-thread record and the run's flags, then the workers'.
  void vResetThreadTable();
  // The thread table and the worker start records (main update driver).
  void vResetWorkerRecords();
  // Writes the device console program; false after reporting the failure.
  bool bAddDevconFile();
  // Installs the filter driver when it is not registered or not at the
  // carried version; a failed installation ends the process. False when the
  // installed driver file is missing: the run does not start.
  bool bCheckFilterDriver();
  // The installed driver file's version ("" when it has none); nullopt when
  // there is no such file, after reporting it and ending the run.
  std::optional<std::wstring> strInstalledDriverVersion();
  [[noreturn]] void vFilterDriverInstallFailed();

  // ==================================================================
  // Start button (start_button.cpp)
  // ==================================================================
  // Takes the image's identity (dump trailer, configuration type, version
  // from the path) and starts the main update thread.
  void OnBnClickedButtonStart();
  // The dump's trailer into the version, type and selection criteria;
  // false when the dump cannot be read.
  bool bApplyDumpTrailer(const std::wstring& path);
  void vStartMainUpdateThread();
  // A run that cannot start ends like any run: `code` is recorded, the end
  // steps clean up (device console program, driver package, files) and the
  // dialog shows "Failed!!" with the code; the unattended modes then end the
  // process with it, window mode waits for OK.
  void vEndWithoutRun(int32_t code);

  // ==================================================================
  // Progress timer (progress_timer.cpp)
  // ==================================================================
  void OnTimer(uint32_t nIDEvent);

  // ==================================================================
  // Dialog thread (dialog_thread.cpp)
  // ==================================================================
  // Runs the message loop until the dialog ends; answers its result.
  int RunModalLoop();
  // A control's command (1001 start, 1008 OK, 2 close), run on the dialog thread.
  void OnCommand(uint32_t controlId);
  // Queues a command from any thread (a view's key press).
  void PostCommand(uint32_t controlId);
  // A view that draws the dialog: `refresh` runs on the dialog thread after
  // every message. Without a view nobody can press OK, so the dialog closes
  // by itself as soon as the run is over.
  void vAttachView(std::function<void()> refresh);
  // True when no run is going on any more (or none was started).
  bool bRunOver() const;
  // True while a run must not be ended: its main update thread runs and has
  // not yet cleaned up and settled its exit code.
  bool bRunInProgress() const;
  // OK, Enter, Esc and the close box do not end the dialog while a run goes
  // on: answers true (after logging the refused `request`) then.
  bool bRefuseEndDuringRun(const wchar_t* request);
  // After every message: OK is enabled only when no run goes on, and the
  // machine is held (awake, no session end) while one does.
  void vFollowRunState();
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
  // Only "/SILENT", "/DOS" and "/A", read before the configuration is loaded.
  void vReadUnattendedModes();
  // Shows the usage text (not in console mode), cleans up and ends the process.
  [[noreturn]] void vShowUsage(int32_t exitCode);
  std::wstring strUsageText() const;
  // Writes the carried firmware image into the program folder, or into the
  // tool's own folder when a file of its name is there.
  bool vExtractBinFiles();
  // The folder a file the tool makes goes to: the program folder, unless a
  // file of that name is there already (the user's: never replaced or
  // deleted); then the tool's working folder "TLXFW_Temp" (created).
  std::wstring strFolderForToolFile(const std::wstring& name);
  // False for a file longer than the largest image or one that cannot be read.
  bool vIsValidHubFirmware(const std::wstring& path);

  // ==================================================================
  // Results, messages and exit (results.cpp)
  // ==================================================================
  // Answers the pressed button, or -1 when the box is suppressed. In
  // console mode the text goes to standard error instead (vReportReason).
  int vShowMessage(const std::wstring& text, uint8_t kind, uint32_t style);
  // Console mode only: one line "<caption>: <text>" on standard error, so
  // that every failure says why; standard output stays as it is.
  void vReportReason(uint8_t kind, const std::wstring& text);
  // The same for a process that ends with a failure `code` and has given
  // no reason yet.
  void vEnsureReason(int32_t code, uint8_t kind, const std::wstring& text);
  void vShowUpddateResult(const std::wstring& text, uint8_t colour, uint8_t height);
  // A text of the utility object for the user (`vShowUserText`): one line
  // on the console in console mode, a message box otherwise.
  void vShowUserText(const std::wstring& text);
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
  // Filter driver package and device console program (platform/driver_package.cpp)
  // ==================================================================
  // `szTempPath` is the temporary folder with its trailing backslash; the
  // package lives in its "TLX508xFW\\FilterDriver" folder.
  // Writes the package and runs its installer: 0, or the failing step's code.
  int InstallFilterDriver(const std::wstring& szTempPath);
  // Writes every package file: 0; -1 installation file or script; -10 any other.
  int nLoadFilterDriverLib(const std::wstring& szTempPath);
  // Runs the installer and waits for it: 0, or -1 when it cannot be started.
  int Launch_INF(const std::wstring& szTempPath);
  // Writes the uninstall script: 0 or -10.
  int nLoadDelInstall_INF(const std::wstring& szTempPath);
  // Runs the uninstall script (writing the package first when it is
  // missing) and waits for it: 0, or -1 when it cannot be started.
  int Launch_DelINF(const std::wstring& szTempPath);
  // Uninstalls the driver and deletes the package files; on success
  // `szTempPath` is overwritten with the driver folder. 0 or Launch_DelINF's code.
  int Remove_FilterDriverAndFiles(std::wstring& szTempPath);
  // Writes (bAdd) or deletes the device console program in `szFolder`: 0 or -10.
  int nADD_Delete_DevconFile(const std::wstring& szFolder, bool bAdd);
  // End of a run: deletes the device console program and, unless "/UN" was
  // given, uninstalls the driver and removes the package and its folders.
  void vCleanUpDriverPackage();

  // ==================================================================
  // Hub search (discovery/hub_discovery.cpp) and hub rows (app/hub_rows.cpp)
  // ==================================================================
  // Up to 3 scans 100 ms apart into m_HubList; with no hub the exit code
  // becomes -4. False only when the search itself broke down.
  bool vScanUSBPort();
  // Set by the search when the hubs it found cannot be updated in one run
  // (the text says why); the main run then fails without touching a hub.
  std::wstring m_strSearchRejection;
  void RejectMoreHubsThanOneRunUpdates(uint8_t listed);
  void RejectHubsThatCouldNotBeRead();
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
  std::wstring m_strCarriedImagePath;  // where the carried image was written
  std::wstring m_strChkFWVer;      // the version given with "/C"
  std::wstring m_strCurFileFWVer;  // the image version
  uint8_t m_ucFWType = 0;          // 1: configuration-file variant

  // ==================================================================
  // Outcome
  // ==================================================================
  // The exit code; written by the dialog, the main update thread and the workers.
  std::atomic<int32_t> m_iRet{0};
  // Set by the main update thread once the run has cleaned up and its exit
  // code is final (the power-off message and the restart may still follow).
  std::atomic<bool> m_bRunSettled{false};

  // ==================================================================
  // Configuration and controls
  // ==================================================================
  Ini m_Ini;
  dlg::CDialogModel m_Model;
  dlg::CDialogLoop m_Loop;

  // ==================================================================
  // View (dialog_view.cpp)
  // ==================================================================
  // Makes the view through m_ViewFactory once the run mode is known (after
  // the command line, before the run starts); nothing without a factory.
  void vCreateView();
  dlg::DialogViewFactory m_ViewFactory;  // handed over by the entry
  std::unique_ptr<dlg::IDialogView> m_pView;

  // ==================================================================
  // Run
  // ==================================================================
  MainThreadInfo* m_pMainThreadInfo = nullptr;  // the record of the current run
  // Identity numbers from a dump's trailer (0 when none).
  uint16_t m_usDumpVID = 0;
  uint16_t m_usDumpPID30 = 0;
  uint16_t m_usDumpPID20 = 0;
  std::string m_strSearchHubText;  // the console's "Search Hub" dots

  // ==================================================================
  // Main update driver (app/main_thread*.cpp), per-hub workers
  // (engine/hub_worker*.cpp) and hub reports (engine/hub_reports.cpp)
  // ==================================================================
  // The run's last failure text, written by the workers (last writer wins).
  void vSetResultMessage(const std::wstring& text);
  std::wstring strResultMessage();
  // The configuration-file variant into the configuration buffer and the
  // download file; false when the file holds no whole table.
  bool bConfig_File2TempBinFile(const std::wstring& path);
  // "/O": writes "TlxHubVersion.txt" and fills the hub rows; 0, or -1 when
  // the file could not be written whole (an incomplete one is deleted).
  int32_t outputFWVersionTask();
  int32_t nOutputVerTextFile();
  // "/I": 0 when the run found two hubs that both gave a serial number and
  // the numbers are the same, else -3.
  int32_t nCmpHubSNTask();
  // Asks every worker still running to stop and waits until it has ended,
  // at most kWorkerEndLimitMs each.
  void vStopChildThreads();
  // Waits for the worker's thread; one that does not end within the limit is
  // abandoned (kept, never waited for again). True when it ended.
  bool bJoinWorker(size_t index);
  static constexpr uint32_t kWorkerEndLimitMs = 30000;
  // What every worker of the run is told, from the run-mode flags and the
  // configuration above: filled by the main update thread before it starts
  // the workers (app/dialog_workers.cpp).
  void vPrepareWorkerOptions();
  hubworker::WorkerOptions m_WorkerOptions;
  // Shows what the workers report: their rows, the result message, the exit
  // code and the console. It outlives the workers' threads (below).
  CDialogWorkerSink m_WorkerSink{*this};
  // The worker start records and, after them (so that it goes first), the
  // thread table: a worker's thread object is joined before the records,
  // the hub list and the model it uses go.
  ChildThreadTable m_ChildThreadInfo;
  std::array<std::unique_ptr<os::Thread>, kMaxChildThreads> m_pChildThread;
  std::mutex m_ResultMessageLock;  // held only to copy the text, never across a wait
  std::wstring m_strResultMessage;

 private:
  void vPrepareControls();

  std::unique_ptr<os::Lock> m_FilesLock;         // guards m_ToolWrittenFiles
  std::vector<std::wstring> m_ToolWrittenFiles;  // firmware files the tool wrote

  std::function<void()> m_ViewRefresh;        // set before the loop runs
  std::atomic<bool> m_bRunFinished{false};   // the main update thread has returned
  std::atomic<bool> m_bReasonReported{false};  // a failure reason went to standard error
  bool m_bRunShownRunning = false;           // what vFollowRunState last applied
  std::unique_ptr<os::Thread> m_pMainThread;  // joined when the dialog goes
  // Workers that did not end after they were given up. The last member, so
  // that they are joined before anything they may still touch (records,
  // hub list, model, result message) goes.
  std::vector<std::unique_ptr<os::Thread>> m_AbandonedWorkers;
};

// The one dialog, valid from its construction to the end of the process.
extern CMy508FWUpgradeToolDlg* pFWUpdateDlg;
