// What the user and a debugger see: the debug-output channel, message boxes
// and the console.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
// Standard output goes somewhere usable already: a console, a file or a pipe
// the caller redirected it to.
bool StandardOutputUsable() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN;
}
}  // namespace

void WindowsSurface::DebugOutput(const std::wstring& line) { ::OutputDebugStringW(line.c_str()); }

int WindowsSurface::MessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style) {
  // Owned by the dialog's window, a box stays in front of it and keeps it
  // from being clicked while it is open. Without a window on the screen the
  // box brings itself to the foreground rather than open behind others.
  HWND owner = messageBoxOwner_.load();
  if (owner && (!::IsWindow(owner) || !::IsWindowVisible(owner))) owner = nullptr;
  UINT flags = style;
  if (!owner) flags |= MB_SETFOREGROUND;
  return ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

void WindowsSurface::AttachConsole() {
  // A console the process already has stays in use (AllocConsole then fails).
  ::AllocConsole();
  // A redirected standard output (file or pipe of a script) keeps receiving
  // the lines; only a process without one is pointed at the console.
  if (!StandardOutputUsable() || ::_fileno(stdout) < 0) std::freopen("CONOUT$", "w", stdout);
  // The lines carry their own "\r\n": binary mode keeps the text mode from
  // adding a second carriage return.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void WindowsSurface::DetachConsole() { ::FreeConsole(); }

void WindowsSurface::ConsoleWrite(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WindowsSurface::ConsoleErrorWrite(const std::string& text) {
  // Unbuffered by the C runtime already; written where the caller's
  // standard error goes (the console, or a script's file or pipe).
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace os::win32
