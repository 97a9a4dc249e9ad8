// The About box (template 100): the program's name and version and an OK
// button, shown modally over the dialog.
#pragma once

#include "os/win32/win_api.h"

namespace ui {

// Shows the box and waits until it is closed.
void ShowAboutBox(HWND owner);

}  // namespace ui
