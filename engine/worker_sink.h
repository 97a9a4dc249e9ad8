// Where a per-hub worker reports what the user sees: its hub's progress, the
// run's result text and exit code, console lines and the hub's outcome. The
// dialog shows them (app/dialog_workers.h); a test can record them. The
// worker's result flags stay in its hub list entry.
//
// Every worker of a run reports to the same sink from its own thread.
#pragma once

#include <cstdint>
#include <string>

namespace hubworker {

class IWorkerSink {
 public:
  virtual ~IWorkerSink() = default;

  // The worker of hub `target` has started: its bar runs, at position 0.
  virtual void Started(uint8_t target) = 0;
  // The position (0 to 100) of the hub's bar.
  virtual void Progress(uint8_t target, int32_t position) = 0;
  // The run's last failure text (the last writer wins).
  virtual void ResultText(const std::wstring& text) = 0;
  // The process exit code the run ends with (the last writer wins).
  virtual void ExitCode(int32_t code) = 0;
  // A line for the console; the worker sends them in console mode only.
  virtual void ConsoleLine(const std::string& line) = 0;
  // The hub's outcome. A passed hub shows `version` as its version text
  // (the one read after its reset, empty without one); a failed hub keeps
  // the text it has. The worker's last console line and its bar at 100
  // may follow.
  virtual void Finished(uint8_t target, bool passed, const std::wstring& version) = 0;
};

}  // namespace hubworker
