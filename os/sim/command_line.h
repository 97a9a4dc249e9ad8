// How a started process sees its command: the program named by the launch
// and the arguments after it.
#pragma once

#include <string>
#include <vector>

#include "os/os.h"

namespace os::sim {

// CommandLineToArgvW rules: blanks separate, double quotes group, 2n
// backslashes before a quote give n and the quote toggles, 2n+1 give n and a
// literal quote; the first word ends at the next blank (or closing quote).
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

struct ProgramCall {
  std::wstring program;            // path or name of the program file
  std::vector<std::wstring> args;  // the arguments after it
};

// CreateProcessW without an application name runs the command line's first
// word; with one (or ShellExecuteEx's file and parameters) the command line
// holds the arguments, possibly preceded by the program's name again.
ProgramCall ProgramCallOf(const ProcessLaunch& launch);

// The file name at the end of a path ("C:\\x\\devcon.exe" -> "devcon.exe").
std::wstring BaseName(const std::wstring& path);

}  // namespace os::sim
