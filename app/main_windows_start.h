// What the two Windows programs share: the program users get
// (app/main_windows.cpp, the real Windows backend only) and the program the
// tests run under wine (app/main_windows_simulated.cpp, the simulated PC
// only). Above the backend they are the same program.
#pragma once

#include <memory>

#include "app/dialog_view.h"
#include "os/os.h"

namespace winstart {

// Before anything else: a double click must not leave a console window
// beside the dialog while the configuration and the checks run, and
// libraries loaded by name later come from System32 only.
void PrepareProcess();

// Installs `backend`, makes the utility object and runs the program on the
// process's command tail; `views` shows the dialog (its window in window
// mode). Never returns: the process ends with the program's exit code.
[[noreturn]] void RunProgram(std::shared_ptr<os::Surface> backend, dlg::DialogViewFactory views);

}  // namespace winstart
