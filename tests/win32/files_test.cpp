// Files and folders through the real Windows backend under wine.
#include <gtest/gtest.h>

#include "os/win32/win_api.h"
#include "platform/hub_utility.h"
#include "resources/embedded.h"
#include "tests/win32/win32_fixture.h"

namespace {

// Each test gets its own scratch folder named with the process id, so tests running side by side
// under wine never share one. TearDown removes the folder before the base fixture tears down.
class FilesTest : public win32test::WindowsBackendTest {
 protected:
  void SetUp() override {
    WindowsBackendTest::SetUp();
    // TempPath already ends with a backslash, so no separator is added here: for process 1234 the
    // folder is TempPath followed by TLXTest1234.
    folder = Env().TempPath() + L"TLXTest" + std::to_wstring(::GetCurrentProcessId());
    // A zero result means success, and a failed ASSERT in SetUp stops the test before its body
    // runs.
    ASSERT_EQ(Env().CreateDirectory(folder), 0u);
  }
  void TearDown() override {
    RemoveFolder(folder);
    WindowsBackendTest::TearDown();
  }
  std::wstring folder;
};

TEST_F(FilesTest, TempAndSystemFoldersExist) {
  std::wstring temp = Env().TempPath();
  ASSERT_FALSE(temp.empty());
  // The temp path keeps its trailing backslash and the system folder drops one, so callers join
  // paths differently, as the kernel32 check below and the fixture's folder name both show.
  EXPECT_EQ(temp.back(), L'\\');
  EXPECT_TRUE(Env().IsDirectory(temp));
  std::wstring system = Env().SystemDirectory();
  ASSERT_FALSE(system.empty());
  EXPECT_NE(system.back(), L'\\');
  EXPECT_TRUE(Env().IsDirectory(system));
  // Access mode 0 checks only that the file exists.
  EXPECT_EQ(Env().Access(system + L"\\kernel32.dll", 0), 0);
  std::wstring self = Env().ModuleFileName();
  // If the name held no backslash, npos plus one wraps to 0, so the whole string would be
  // compared.
  EXPECT_EQ(self.substr(self.find_last_of(L'\\') + 1), L"test_win32.exe");
}

TEST_F(FilesTest, WriteReadAppendDelete) {
  const std::wstring path = folder + L"\\TempBinData.bin";
  const os::Bytes first = {0x00, 0x0D, 0x0A, 0xFF, 0x1A};  // bytes a text mode would change
  ASSERT_EQ(Env().WriteFile(path, first, true), 0u);
  // With true, WriteFile refuses to replace an existing file and reports kFileExists.
  EXPECT_EQ(Env().WriteFile(path, first, true), os::err::kFileExists);
  // Starting at 99 shows that ReadFile really writes 0 on success, rather than leaving the value
  // alone.
  uint32_t error = 99;
  EXPECT_EQ(Env().ReadFile(path, &error), first);
  EXPECT_EQ(error, 0u);
  ASSERT_EQ(Env().AppendFile(path, os::Bytes{0x42}), 0u);
  os::Bytes longer = first;
  longer.push_back(0x42);
  EXPECT_EQ(Env().ReadFile(path, nullptr), longer);
  ASSERT_EQ(Env().WriteFile(path, os::Bytes{0x01}, false), 0u);  // replaced, not appended
  EXPECT_EQ(Env().ReadFile(path, nullptr), os::Bytes{0x01});
  // The upper-case pattern still finds the lower-case file, and only the bare name comes back,
  // without the folder.
  EXPECT_EQ(Env().FindFiles(folder + L"\\*.BIN"), std::vector<std::wstring>{L"TempBinData.bin"});
  ASSERT_EQ(Env().DeleteFile(path), 0u);
  EXPECT_EQ(Env().DeleteFile(path), os::err::kFileNotFound);
  EXPECT_FALSE(Env().ReadFile(path, &error).has_value());
  EXPECT_EQ(error, os::err::kFileNotFound);
  EXPECT_TRUE(Env().FindFiles(folder + L"\\*.bin").empty());
}

TEST_F(FilesTest, FoldersAndTheCurrentFolder) {
  const std::wstring inner = folder + L"\\FilterDriver";
  ASSERT_EQ(Env().CreateDirectory(inner), 0u);
  // An existing folder reports kAlreadyExists, a different code from kFileExists for files.
  EXPECT_EQ(Env().CreateDirectory(inner), os::err::kAlreadyExists);
  EXPECT_TRUE(Env().IsDirectory(inner));
  std::wstring before = Env().CurrentDirectory();
  ASSERT_EQ(Env().SetCurrentDirectory(inner), 0u);
  EXPECT_EQ(Env().CurrentDirectory(), inner);
  // The relative name resolves against the current folder, so the file lands in inner.
  ASSERT_EQ(Env().WriteFile(L"relative.inf", os::Bytes{1}, true), 0u);
  ASSERT_EQ(Env().SetCurrentDirectory(before), 0u);
  // After the current folder is put back, inner still holds the file, so removing inner fails with
  // kDirNotEmpty.
  EXPECT_EQ(Env().RemoveDirectory(inner), os::err::kDirNotEmpty);
  ASSERT_EQ(Env().DeleteFile(inner + L"\\relative.inf"), 0u);
  EXPECT_EQ(Env().RemoveDirectory(inner), 0u);
  EXPECT_FALSE(Env().IsDirectory(inner));
  // A removed folder cannot become current again and reports kFileNotFound.
  EXPECT_EQ(Env().SetCurrentDirectory(inner), os::err::kFileNotFound);
}

// The tool's path check: a writable folder passes, a read-only file fails
// the read-and-write test, a missing path the existence test.
TEST_F(FilesTest, PathCheckOnRealFiles) {
  CHubUtility utility;
  const std::wstring file = folder + L"\\TlxHubVersion.txt";
  ASSERT_EQ(Env().WriteFile(file, os::Bytes{'1'}, true), 0u);
  EXPECT_TRUE(utility.bCheckFilePathExists(folder, false));
  EXPECT_TRUE(utility.bCheckFilePathExists(file, false));
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // Mode 4 asks for read access and mode 6 for read and write.
  EXPECT_EQ(Env().Access(file, 4), 0);
  EXPECT_EQ(Env().Access(file, 6), EACCES);
  EXPECT_FALSE(utility.bCheckFilePathExists(file, false));
  EXPECT_EQ(Env().Access(folder + L"\\missing", 0), ENOENT);
  EXPECT_FALSE(utility.bCheckFilePathExists(folder + L"\\missing", false));
  // bFindFileExists takes wildcard patterns, like FindFiles does.
  EXPECT_TRUE(utility.bFindFileExists(folder + L"\\Tlx*.txt"));
  EXPECT_FALSE(utility.bFindFileExists(folder + L"\\*.bin"));
}

// File versions from real PE files: the helper program's version resource,
// and none in a file without one.
TEST_F(FilesTest, FileVersionOfRealPrograms) {
  CHubUtility utility;
  auto version = Env().FileVersion(HelperProgram());
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(utility.vGetFileVersionInfo(HelperProgram()), L"1.2.3.4");
  const std::wstring plain = folder + L"\\plain.sys";
  // The file starts with the MZ bytes but has no version resource, so it reads as an empty
  // version, just like a missing file.
  ASSERT_EQ(Env().WriteFile(plain, os::Bytes{'M', 'Z', 0, 0}, true), 0u);
  EXPECT_EQ(utility.vGetFileVersionInfo(plain), L"");
  EXPECT_EQ(utility.vGetFileVersionInfo(folder + L"\\missing.sys"), L"");
}

// The carried 64-bit driver file reads as the version the start-up check
// wants after an installation.
TEST_F(FilesTest, CarriedDriverFileReadsItsVersion) {
  // The return after the check skips the FAIL below, so the test fails only when no SYS resource
  // with id 165 is embedded.
  for (const auto& r : resources::All()) {
    if (std::wstring(r.type) != L"SYS" || r.id != 165) continue;
    const std::wstring path = folder + L"\\vudovezovire.sys";
    ASSERT_EQ(Env().WriteFile(path, std::span<const uint8_t>(r.data, r.size), true), 0u);
    CHubUtility utility;
    EXPECT_EQ(utility.vGetFileVersionInfo(path), L"1.0.7.0");
    return;
  }
  FAIL() << "SYS 165 is not carried";
}

}  // namespace
