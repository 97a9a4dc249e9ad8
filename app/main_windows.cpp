// Entry point of the Windows program users get: the real Windows backend and
// nothing else. The simulated PC is not part of this program (the tests run
// their own, app/main_windows_simulated.cpp), so no setting left on a station
// can turn a real run into a simulated one.
#include <cstdio>
#include <cwctype>
#include <string>

#include "app/main_windows_start.h"
#include "os/win32/windows_surface.h"
#include "views/win32/view_factory.h"

namespace {

// ERROR_ELEVATION_REQUIRED: what a caller also gets when Windows cannot
// start the program elevated as its manifest asks.
constexpr int kNeedsAdministratorRights = 740;

// Without administrator rights the filter driver cannot be installed, the
// hubs' power settings cannot be written and no hub can be restarted: the
// program says so and ends before it changes anything.
int RefuseWithoutAdministratorRights() {
  const std::string text =
      "7316FWUpgradeTool needs administrator rights: it installs a USB filter driver, changes the hubs' power "
      "settings and restarts USB devices. Start it from an elevated command prompt or with \"Run as "
      "administrator\".";
  std::fputs((text + "\r\n").c_str(), stderr);
  std::wstring tail = os::win32::CommandTail();
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towupper(c));
  const bool quiet = tail.find(L"/SILENT") != std::wstring::npos || tail.find(L"/DOS") != std::wstring::npos;
  if (!quiet) os::win32::ShowStartFailure(std::wstring(text.begin(), text.end()));
  return kNeedsAdministratorRights;
}

}  // namespace

int main() {
  winstart::PrepareProcess();
  if (!os::win32::HasAdministratorRights()) return RefuseWithoutAdministratorRights();
  winstart::RunProgram(os::win32::MakeWindowsSurface(), ui::Win32ViewFactory(1));  // 1: the real clock
}
