// The real Windows backend of the OS surface: thin forwarding to the Windows
// API. This header is free of platform headers so that the program's entry
// can choose the backend without seeing <windows.h>.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/os.h"

namespace os::win32 {

// Standard output and error as byte streams: the program's lines carry their
// own "\r\n", which the C runtime's text mode would turn into "\r\r\n".
void UseBinaryStandardStreams();

// The backend for this process (real time, real files, registry, devices).
std::shared_ptr<Surface> MakeWindowsSurface();

// A console made for this process alone (a double click on the console
// program opens a console window for it) is released at once, unless the
// command tail asks for the console with "/DOS" (any letter case). A console
// shared with the shell or script that started the program stays until the
// start-up detaches it. True when the console was released.
bool ReleaseOwnConsoleUnlessAsked(const std::wstring& commandTail);

// True when the process holds administrator rights (an elevated token: the
// Administrators group is enabled in it). The manifest asks Windows for
// them; without UAC a standard user's start still gets none.
bool HasAdministratorRights();
// A message box for a failure before the program has a backend or a window:
// no owner, brought to the foreground.
void ShowStartFailure(const std::wstring& text);

// The command-line tail: the text Windows gives the process after the
// program name (GetCommandLineW with the first word and its blanks removed).
std::wstring CommandTail();
// The same rule applied to a given command line (the C runtime's: the
// program name, quoted or up to the first blank, and the blanks after it).
std::wstring CommandTailOf(const std::wstring& commandLine);

// The window that owns the message boxes of `surface` from now on (the
// dialog's window; nullptr: none). Boxes without a shown owner come to the
// foreground by themselves. Nothing happens on another backend.
void SetMessageBoxOwner(Surface& surface, void* window);

// An environment variable of the process, nullopt when it is not set.
std::optional<std::wstring> EnvironmentValue(const std::wstring& name);

}  // namespace os::win32
