// What every per-hub worker of a run is told: the run mode and the image.
// The main update thread fills it once from the dialog's flags before it
// starts the workers; the workers only read it.
#pragma once

#include <cstdint>
#include <string>

namespace hubworker {

struct WorkerOptions {
  bool bCheckFWVersion = false;  // "/C": check the hub's version against strChkFWVer
  bool bUpdateFW = false;        // "/U": a passed check goes on to the update
  bool bExportFW = false;        // "/E": export the SPI-ROM instead of updating
  bool bConsole = false;         // "/DOS": console lines, one hub's update at a time
  bool bReload = false;          // INI "EnableRelinkAfterFWUpg" 1: reset, re-find and verify
  bool bRewriteCurrent = false;  // "/MP" or "update again": hubs at the image's version are written too
  uint8_t ucFWType = 0;          // 1: the image is the configuration-file variant
  std::wstring strChkFWVer;      // the version given with "/C"
  std::wstring strCurFileFWVer;  // the image's version ("" when unknown)
};

}  // namespace hubworker
