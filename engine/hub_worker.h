// The per-hub worker (firmware update engine): `RunWorker` carries one hub
// through the run mode its options name and reports through its sink. Its
// steps are shared by its files: hub_worker.cpp (start, version check, end),
// hub_worker_update.cpp (export and update) and hub_worker_reload.cpp
// (processor reset in depth order and verification).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/child_thread_info.h"
#include "engine/hub_list.h"
#include "engine/worker_options.h"
#include "engine/worker_sink.h"
#include "os/os.h"

class CHubUtility;

namespace hubworker {

// What a step decided.
enum class Flow {
  kGoOn,     // the next step follows
  kEnd,      // the end steps follow with the result as it is
  kStopped,  // the worker was given up: it ends without reporting
};

// What a worker works with besides its own start record.
struct WorkerContext {
  const WorkerOptions& options;
  IWorkerSink& sink;
  HubList& hubs;                    // its entry is the one of its target number
  const ChildThreadTable& records;  // the states of every worker of the run
  CHubUtility& utility;
};

// Runs the worker of `info` to its end: answers 1, or 0 after an unexpected
// exception. Ends with its state at 8.
uint32_t RunWorker(ChildThreadInfo& info, const WorkerContext& context);

class CHubWorker {
 public:
  CHubWorker(ChildThreadInfo& info, const WorkerContext& context);
  uint32_t Run();

 private:
  // ---- hub_worker.cpp
  void Start();
  void PortSetUp();
  Flow CheckVersion();
  Flow AlreadyCurrent();
  void End();
  void Stopped();

  // ---- hub_worker_update.cpp
  Flow Export();
  Flow Update();
  Flow UpdateLocked();
  Flow CheckChip();
  void ReadConfigTable();
  bool ReadGoodTable(uint8_t image);
  std::optional<uint16_t> HubVendorId() const;  // of the entry's vendor ID text
  bool TableMayBeWritten();
  Flow WriteConfigTable(uint8_t image);
  void ConfigWriteFailed(uint8_t image);
  Flow WriteFirmware(uint8_t image);

  // ---- hub_worker_reload.cpp
  Flow Reload();
  Flow WaitForResetTurn();
  void ResetProcessor();
  Flow WaitForHub();
  void PrepareRefind();

  // ---- helpers
  // A pause of the protocol; false when the worker was given up meanwhile.
  bool Pause(uint32_t ms) { return m_Info.stop.Pause(ms); }
  // Before every request to the hub: false when the worker was given up.
  bool MaySend() const { return !m_Info.stop.Requested(); }
  void Progress(int32_t position) { m_Sink.Progress(m_ucTarget, position); }
  void Console(const std::string& line);
  void ResultMessage(const std::wstring& text) { m_Sink.ResultText(text); }
  uint8_t CountStates(size_t records, uint8_t a, uint8_t b, uint8_t c) const;
  uint64_t Now() const { return os::Env().NowMs(); }

  ChildThreadInfo& m_Info;
  const WorkerOptions& m_Options;
  IWorkerSink& m_Sink;
  HubList& m_Hubs;
  const ChildThreadTable& m_Records;
  CHubUtility& m_Utility;
  const uint8_t m_ucTarget;
  HubListEntry& m_Entry;
  bool m_bResult = false;
  bool m_bOldFirmware = false;
  bool m_bReloadRan = false;
  std::wstring m_strVerifiedVersion;  // the version read after the reset
};

}  // namespace hubworker
