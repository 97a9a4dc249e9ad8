#include "app/main_windows_start.h"

#include "app/application.h"
#include "os/win32/system_library.h"
#include "os/win32/windows_surface.h"
#include "platform/hub_utility.h"

namespace winstart {

void PrepareProcess() {
  os::win32::ReleaseOwnConsoleUnlessAsked(os::win32::CommandTail());
  // Libraries loaded by name later (by the program or by Windows for it) come
  // from System32, never from the program's or the current folder.
  os::win32::SearchSystemFolderOnly();
  os::win32::UseBinaryStandardStreams();
}

void RunProgram(std::shared_ptr<os::Surface> backend, dlg::DialogViewFactory views) {
  os::Install(std::move(backend));
  pUtility = std::make_unique<CHubUtility>();
  CMy508FWUpgradeToolApp app;
  app.SetViewFactory(std::move(views));
  app.InitInstance(os::win32::CommandTail());
}

}  // namespace winstart
