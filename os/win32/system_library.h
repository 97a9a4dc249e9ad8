// Functions of the system libraries that are not "known DLLs" (VERSION,
// CFGMGR32, COMCTL32). A static import of one of them is looked for in the
// program's folder first, so a copy planted beside the program (Downloads, a
// USB stick) would run with administrator rights. They are loaded on first
// use from System32 only, and the program imports nothing but known DLLs.
#pragma once

#include "os/win32/win_api.h"

namespace os::win32 {

// The library by its name from System32 (common controls through the
// manifest's side-by-side redirection first); nullptr when it cannot load.
HMODULE SystemLibrary(const wchar_t* name);

// A function of a System32 library; nullptr when it is missing.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = SystemLibrary(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// From now on every library the process loads by name comes from System32
// (SetDefaultDllDirectories; nothing on a Windows without it).
void SearchSystemFolderOnly();

}  // namespace os::win32
