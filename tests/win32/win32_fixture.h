// The real Windows backend installed for one test, and paths next to the
// test program (the helper program is built into the same folder).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "os/win32/win_api.h"
#include "os/win32/windows_surface.h"

namespace win32test {

class WindowsBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { os::Install(os::win32::MakeWindowsSurface()); }
  void TearDown() override { os::Install(nullptr); }

  static os::Surface& Env() { return os::Env(); }
  // The folder of the running test program, with a trailing backslash.
  static std::wstring ProgramFolder() {
    std::wstring self = os::Env().ModuleFileName();
    return self.substr(0, self.find_last_of(L'\\') + 1);
  }
  static std::wstring HelperProgram() { return ProgramFolder() + L"tlx_win32_helper.exe"; }
  // Removes a test's scratch folder with its files, read-only ones too.
  static void RemoveFolder(const std::wstring& folder) {
    for (const auto& name : os::Env().FindFiles(folder + L"\\*")) {
      if (name == L"." || name == L"..") continue;
      ::SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW((folder + L"\\" + name).c_str());
    }
    ::RemoveDirectoryW(folder.c_str());
  }
};

}  // namespace win32test
