// The Windows program's view of the dialog, for its entry point (free of
// platform headers, like the backend's own entry header).
#pragma once

#include "app/dialog_view.h"

namespace os::sim {
class Scheduler;
}

namespace ui {

// Window mode gets the Win32 dialog; "/SILENT" and "/DOS" none, and neither
// does a process that cannot create windows (no desktop). `simClock`: the
// simulated PC's clock when the program runs on one; it is then paced for a
// person watching (TLX_SIM_SPEED times real time, 10 when not set).
dlg::DialogViewFactory Win32ViewFactory(os::sim::Scheduler* simClock);

}  // namespace ui
