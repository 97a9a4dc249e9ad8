#include "base/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "os/os.h"

std::atomic<int> g_iDebugLevel{0};

namespace debuglog {
namespace {
std::mutex& PrintLock() {
  static std::mutex lock;  // m_PrintCriticalSection
  return lock;
}
wchar_t g_formatBuffer[kLineChars];  // shared, used only under the print lock
}  // namespace

void Print(int threshold, const wchar_t* prefix, const wchar_t* format, ...) {
  if (g_iDebugLevel.load(std::memory_order_relaxed) < threshold) return;
  wchar_t line[kLineChars];  // the call's own output buffer
  std::lock_guard guard(PrintLock());
  size_t prefixLength = std::wcslen(prefix);
  std::wmemset(line, 0, kLineChars);
  std::wmemcpy(line, prefix, prefixLength);

  std::wmemset(g_formatBuffer, 0, kLineChars);
  wchar_t translated[1024];
  if (wtext::TranslateWideFormat(format, translated, std::size(translated))) {
    va_list args;
    va_start(args, format);
    std::vswprintf(g_formatBuffer, kLineChars, translated, args);
    va_end(args);
  }
  g_formatBuffer[kLineChars - 1] = 0;  // a message too long for the buffer is cut here

  size_t room = kLineChars - 1 - prefixLength;
  size_t length = std::wcslen(g_formatBuffer);
  std::wmemcpy(line + prefixLength, g_formatBuffer, length < room ? length : room);
  os::Env().DebugOutput(line);
}

}  // namespace debuglog

void vDEBUG_Initial_printf() {
  // The print lock exists from process start; nothing can fail here.
}

void vDEBUG_SetLevel(int level) { g_iDebugLevel.store(level, std::memory_order_relaxed); }
