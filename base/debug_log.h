// The debug log: messages, warnings and errors, each line sent whole to the
// operating system's debug-output channel with a fixed prefix. Nothing is
// printed until the command line sets a level with "/DBG".
//
// Each line names the function it comes from and its line: "ERR::Scope:42: text".
// A function (or a file) names its scope once,
//   constexpr const wchar_t* kLogScope = L"CTALXFILTER0::IO_Sync";
// and logs with LOG_MSG / LOG_WRN / LOG_ERR, which put the "%s:%d: " prefix,
// the scope and the line before the text:
//   LOG_ERR(L"Driver Handle is NULL");
// LOG_*_IN(scope, ...) logs under a scope passed in, for helpers that log on
// behalf of their caller.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/wide_text.h"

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
  debuglog::Print(debuglog::kMessageLevel, L"\r\nMSG::", format, wtext::detail::Arg(args)...);
}

template <typename... Args>
void vDEBUG_WRN_printf(const wchar_t* format, const Args&... args) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < debuglog::kWarningLevel) return;
  debuglog::Print(debuglog::kWarningLevel, L"\r\nWRN::", format, wtext::detail::Arg(args)...);
}

template <typename... Args>
void vDEBUG_ERR_printf(const wchar_t* format, const Args&... args) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < debuglog::kErrorLevel) return;
  debuglog::Print(debuglog::kErrorLevel, L"\r\nERR::", format, wtext::detail::Arg(args)...);
}

#define TLX_LOG_AT(level, scope, format, ...) \
  vDEBUG_##level##_printf(L"%s:%d: " format, scope, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define LOG_MSG(format, ...) TLX_LOG_AT(MSG, kLogScope, format __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WRN(format, ...) TLX_LOG_AT(WRN, kLogScope, format __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERR(format, ...) TLX_LOG_AT(ERR, kLogScope, format __VA_OPT__(, ) __VA_ARGS__)
#define LOG_MSG_IN(scope, format, ...) TLX_LOG_AT(MSG, scope, format __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WRN_IN(scope, format, ...) TLX_LOG_AT(WRN, scope, format __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERR_IN(scope, format, ...) TLX_LOG_AT(ERR, scope, format __VA_OPT__(, ) __VA_ARGS__)
