// The debug log: messages, warnings and errors, each line sent whole to the
// operating system's debug-output channel with a fixed prefix. Nothing is
// printed until the command line sets a level with "/DBG".
//
// Call convention: the format begins with "%s:%d: ", followed by the calling
// function's qualified name and a call-site line number:
//   vDEBUG_ERR_printf(L"%s:%d: Driver Handle is NULL", L"CTALXFILTER0::IO_Sync", __LINE__);
#pragma once

#include <atomic>
#include <cstdint>

#include "app/wformat.h"

// The level set by "/DBG": 1 errors, 2 adds warnings, 3 and above everything.
extern std::atomic<int> g_iDebugLevel;

namespace debuglog {
inline constexpr int kMessageLevel = 3;
inline constexpr int kWarningLevel = 2;
inline constexpr int kErrorLevel = 1;
inline constexpr size_t kLineChars = 4096;

// Formats and sends one line under the print lock (no heap allocation).
void Print(int threshold, const wchar_t* prefix, const wchar_t* format, ...);
}  // namespace debuglog

// Prepares the print lock. The lock is a plain mutex: it is held only while a
// line is formatted and sent, never across a wait, so the virtual clock need
// not see it.
void vDEBUG_Initial_printf();
void vDEBUG_SetLevel(int level);

template <typename... Args>
void vDEBUG_MSG_printf(const wchar_t* format, const Args&... args) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < debuglog::kMessageLevel) return;
  debuglog::Print(debuglog::kMessageLevel, L"\r\nMSG::", format, fmt::detail::Arg(args)...);
}

template <typename... Args>
void vDEBUG_WRN_printf(const wchar_t* format, const Args&... args) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < debuglog::kWarningLevel) return;
  debuglog::Print(debuglog::kWarningLevel, L"\r\nWRN::", format, fmt::detail::Arg(args)...);
}

template <typename... Args>
void vDEBUG_ERR_printf(const wchar_t* format, const Args&... args) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < debuglog::kErrorLevel) return;
  debuglog::Print(debuglog::kErrorLevel, L"\r\nERR::", format, fmt::detail::Arg(args)...);
}
