// Time, locks, events and threads in real time.
#include <process.h>

#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
// A critical section: the thread holding it may enter again, and each Enter needs its own Leave.
class WindowsLock : public Lock {
 public:
  WindowsLock() { ::InitializeCriticalSection(&section_); }
  ~WindowsLock() override { ::DeleteCriticalSection(&section_); }
  void Enter() override { ::EnterCriticalSection(&section_); }
  void Leave() override { ::LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class WindowsEvent : public Event {
 public:
  // Starts unsignalled; a manual-reset event stays set until Reset and releases every waiter, an
  // automatic one releases one waiter and clears itself.
  explicit WindowsEvent(bool manualReset) : event_(::CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
  void Set() override { ::SetEvent(event_.get()); }
  void Reset() override { ::ResetEvent(event_.get()); }
  // False on timeout as well as on a failed wait.
  bool Wait(uint32_t timeoutMs) override { return ::WaitForSingleObject(event_.get(), timeoutMs) == WAIT_OBJECT_0; }

 private:
  Handle event_;
};

class WindowsThread : public Thread {
 public:
  // body_ is set in the initialiser list, before the thread starts, because Run calls it at once.
  explicit WindowsThread(std::function<void()> body) : body_(std::move(body)) {
    // _beginthreadex (not CreateThread) sets up the C runtime for the thread.
    uintptr_t handle = ::_beginthreadex(nullptr, 0, &WindowsThread::Run, this, 0, nullptr);
    thread_ = Handle(reinterpret_cast<HANDLE>(handle));
    if (!thread_.valid()) {
      // No thread: run nothing, and count as finished at once.
      body_ = nullptr;
    }
  }
  // Waits without limit: the thread runs this object's body_, so the object must outlive it.
  ~WindowsThread() override {
    if (thread_.valid()) ::WaitForSingleObject(thread_.get(), INFINITE);
  }
  bool Join(uint32_t timeoutMs) override {
    return !thread_.valid() || ::WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
  }
  // A wait of 0 only polls; no thread counts as finished.
  bool Finished() const override { return !thread_.valid() || ::WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0; }

 private:
  static unsigned __stdcall Run(void* self) {
    static_cast<WindowsThread*>(self)->body_();
    return 0;
  }

  std::function<void()> body_;
  Handle thread_;
};
}  // namespace

// Milliseconds since system start, 64 bits so it does not wrap after about 49.7 days.
uint64_t WindowsSurface::NowMs() { return ::GetTickCount64(); }

void WindowsSurface::Sleep(uint32_t ms) { ::Sleep(ms); }

std::unique_ptr<Lock> WindowsSurface::NewLock() { return std::make_unique<WindowsLock>(); }

std::unique_ptr<Event> WindowsSurface::NewEvent(bool manualReset) { return std::make_unique<WindowsEvent>(manualReset); }

std::unique_ptr<Thread> WindowsSurface::StartThread(std::function<void()> body) {
  return std::make_unique<WindowsThread>(std::move(body));
}

}  // namespace os::win32
