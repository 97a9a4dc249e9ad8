// The Windows program's view of the dialog, for its entry point (free of
// platform headers, like the backend's own entry header).
#pragma once

#include "app/dialog_view.h"

namespace ui {

// Window mode gets the Win32 dialog; "/SILENT" and "/DOS" none, and neither
// does a process that cannot create windows (no desktop). `clockSpeed`: the
// clock's milliseconds per real millisecond while the window is shown (1 on
// a real PC; on a simulated PC the pace its entry chose, 0 for virtual
// time); the window's message pump follows it.
dlg::DialogViewFactory Win32ViewFactory(double clockSpeed);

}  // namespace ui
