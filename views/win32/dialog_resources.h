// Numbers of the window resources in resources/dialog.rc.
#pragma once

namespace ui {
inline constexpr int kAboutTemplate = 100;   // CAboutDlg
inline constexpr int kAboutString = 101;     // the system menu's About entry
inline constexpr int kDialogTemplate = 102;  // the update dialog
inline constexpr int kIcon = 128;            // the window icon
inline constexpr unsigned kAboutCommand = 16;  // system command of the About entry
}  // namespace ui
