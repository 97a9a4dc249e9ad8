// The Windows headers the backend uses, included in one place. Several
// Windows API names are macros (DeleteFile -> DeleteFileW, ...) that would
// rename the surface's operations of the same name; they are removed here and
// the backend calls the wide functions by their full names.
#pragma once

#include <windows.h>

#include <cfgmgr32.h>
#include <psapi.h>
#include <setupapi.h>
#include <shellapi.h>

#undef CreateDirectory
#undef DeleteFile
#undef EnumProcesses
#undef FindResource
#undef GetVersionEx
#undef MessageBox
#undef RegCreateKey
#undef RegDeleteValue
#undef RegOpenKey
#undef RegQueryValue
#undef RegSetValue
#undef RemoveDirectory
#undef SetCurrentDirectory
