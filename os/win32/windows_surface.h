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

// The command-line tail: the text Windows gives the process after the
// program name (GetCommandLineW with the first word and its blanks removed).
std::wstring CommandTail();
// The same rule applied to a given command line (the C runtime's: the
// program name, quoted or up to the first blank, and the blanks after it).
std::wstring CommandTailOf(const std::wstring& commandLine);

// An environment variable of the process, nullopt when it is not set.
std::optional<std::wstring> EnvironmentValue(const std::wstring& name);

}  // namespace os::win32
