/*
 * Shows the About dialog modally from its template and returns when AboutProc ends it on OK or
 * Cancel, with the button's id as the dialog's result.
 */
#include "views/win32/about_box.h"

#include "views/win32/dialog_resources.h"

namespace ui {

namespace {

INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  // FALSE leaves every other message to the dialog manager's default handling.
  return FALSE;
}

}  // namespace

void ShowAboutBox(HWND owner) {
  ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAboutTemplate), owner, AboutProc, 0);
}

}  // namespace ui
