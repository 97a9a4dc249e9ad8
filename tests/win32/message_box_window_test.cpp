// Message boxes of the real Windows backend on a desktop: owned by the
// dialog's window when one is shown (the owner is disabled while the box is
// open, even when the box comes from another thread, as the main update
// thread's boxes do), and without an owner otherwise. Skipped without a
// desktop (run under xvfb-run by scripts/test-win-window.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "os/win32/win_api.h"
#include "os/win32/windows_surface.h"

namespace {

constexpr const wchar_t* kCaption = L"TLX owned box test";

// Pumps this thread's messages until the box appears (or a generous limit
// passes: the box then was never made, which the test reports).
HWND WaitForBox() {
  for (int round = 0; round < 3000; ++round) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    if (HWND box = ::FindWindowW(L"#32770", kCaption)) return box;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return nullptr;
}

struct Seen {
  HWND owner = nullptr;
  BOOL ownerEnabled = TRUE;
  int answer = 0;
};

// Opens a box on another thread, looks at it, and presses its OK button.
Seen OpenAndAnswer(os::Surface& surface, HWND window) {
  auto answer = std::make_shared<std::atomic<int>>(0);
  std::thread boxThread([&surface, answer] { *answer = surface.MessageBox(L"Owned?", kCaption, 0x40); });
  Seen seen;
  HWND box = WaitForBox();
  if (!box) {
    ADD_FAILURE() << "the message box never appeared";
    boxThread.detach();  // it may still come; the process ends with the test program
    return seen;
  }
  seen.owner = ::GetWindow(box, GW_OWNER);
  if (window) seen.ownerEnabled = ::IsWindowEnabled(window);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  while (*answer == 0) {  // this thread owns the window: it keeps pumping until the box has gone
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  boxThread.join();
  seen.answer = *answer;
  return seen;
}

TEST(MessageBoxWindowTest, BoxesAreOwnedByTheShownDialogWindow) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"TLX dialog stand-in", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                  200, nullptr, nullptr, nullptr, nullptr);
  if (!window) GTEST_SKIP() << "no desktop to create windows on";
  auto surface = os::win32::MakeWindowsSurface();

  os::win32::SetMessageBoxOwner(*surface, window);
  Seen owned = OpenAndAnswer(*surface, window);
  EXPECT_EQ(owned.owner, window);
  EXPECT_FALSE(owned.ownerEnabled);  // the dialog cannot be clicked meanwhile
  EXPECT_EQ(owned.answer, IDOK);
  EXPECT_TRUE(::IsWindowEnabled(window));

  // A hidden window owns no box; neither does a window that has gone.
  ::ShowWindow(window, SW_HIDE);
  Seen hidden = OpenAndAnswer(*surface, window);
  EXPECT_EQ(hidden.owner, nullptr);
  EXPECT_EQ(hidden.answer, IDOK);
  os::win32::SetMessageBoxOwner(*surface, nullptr);
  ::DestroyWindow(window);
  Seen none = OpenAndAnswer(*surface, nullptr);
  EXPECT_EQ(none.owner, nullptr);
  EXPECT_EQ(none.answer, IDOK);
}

}  // namespace
