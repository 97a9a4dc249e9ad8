/*
 * Tests how SimMachine maps Windows paths onto host folders below `root_`, where drive C is the
 * folder "C". Case and separator are ignored, relative paths follow the current folder, a dot
 * ending a name is dropped, and no path leaves the root. Further tests cover create-new and
 * read-only rules, folders and wildcard search, appending, and per-thread WOW64 redirection. They
 * also cover files, read and write errors and size limits given by a scenario. Results are checked
 * both through the machine's own calls and by reading the host files with ReadHost.
 */
#include <gtest/gtest.h>

#include <thread>

#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::ReadHost;
using testing::SimMachineTest;
using testing::Span;

using SimFiles = SimMachineTest;

TEST_F(SimFiles, DrivePathsLiveBelowTheRootIgnoringCaseAndSeparator) {
  auto& m = Make();
  // The last argument asks for create-new, which refuses an existing file; false overwrites it.
  ASSERT_EQ(m.WriteFile(L"c:/tlxtool/Note.TXT", Span("hello"), false), 0u);
  // The module folder exists as "TLXTool"; the new file keeps the case given.
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "Note.TXT"), "hello");
  // Preset to a non-zero value, so a successful read must write 0.
  uint32_t error = 99;
  auto data = m.ReadFile(L"C:\\TLXTOOL\\note.txt", &error);
  ASSERT_TRUE(data);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(std::string(data->begin(), data->end()), "hello");
  // HostPath resolves to the spellings already on disk, not to the case given.
  EXPECT_EQ(m.HostPath(L"C:\\tlxtool\\NOTE.txt"), root_ / "C" / "TLXTool" / "Note.TXT");
}

TEST_F(SimFiles, RelativePathsFollowTheCurrentFolder) {
  auto& m = Make();
  // The machine starts in the module folder.
  EXPECT_EQ(m.CurrentDirectory(), L"C:\\TLXTool");
  ASSERT_EQ(m.WriteFile(L"a.txt", Span("1"), false), 0u);
  ASSERT_EQ(m.WriteFile(L".\\b.txt", Span("2"), false), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "a.txt"), "1");
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "b.txt"), "2");
  // "..\Users" is taken from C:\TLXTool, giving C:\Users.
  ASSERT_EQ(m.SetCurrentDirectory(L"..\\Users"), 0u);
  EXPECT_EQ(m.CurrentDirectory(), L"C:\\Users");
  EXPECT_EQ(m.Access(L"..\\TLXTool\\a.txt", 0), 0);
  EXPECT_EQ(m.SetCurrentDirectory(L"C:\\Nowhere"), err::kFileNotFound);
  // A file given as the folder is refused with 267, and neither failed call changes the current
  // folder.
  EXPECT_EQ(m.SetCurrentDirectory(L"C:\\TLXTool\\a.txt"), 267u);
  EXPECT_EQ(m.CurrentDirectory(), L"C:\\Users");
}

// The program folder has no trailing backslash; joined with ".\\devcon.exe"
// the dot ends the folder name and Windows drops it.
TEST_F(SimFiles, DotEndingAFolderNameIsDropped) {
  auto& m = Make();
  // "TLXTool." names the same folder as "TLXTool", so the file lands in C:\TLXTool.
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool.\\devcon.exe", Span("x"), true), 0u);
  EXPECT_EQ(m.Access(L"C:\\TLXTool\\devcon.exe", 0), 0);
  // A dot ending the file name is dropped too, so this deletes devcon.exe.
  EXPECT_EQ(m.DeleteFile(L"C:\\TLXTool\\devcon.exe."), 0u);
  // Access answers 2 for a path that no longer exists.
  EXPECT_EQ(m.Access(L"C:\\TLXTool\\devcon.exe", 0), 2);
}

TEST_F(SimFiles, CreateNewRefusesAnExistingFileAndMissingFoldersAreReported) {
  auto& m = Make();
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\x.bin", Span("old"), true), 0u);
  // The existing file keeps its old contents.
  EXPECT_EQ(m.WriteFile(L"C:\\TLXTool\\x.bin", Span("new"), true), err::kFileExists);
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "x.bin"), "old");
  EXPECT_EQ(m.WriteFile(L"C:\\TLXTool\\x.bin", Span("new"), false), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "x.bin"), "new");
  // Create-new into missing folders is reported as a path error, not a file error.
  EXPECT_EQ(m.WriteFile(L"C:\\No\\Such\\x.bin", Span("x"), true), err::kPathNotFound);
  uint32_t error = 0;
  // A missing file in an existing folder gives kFileNotFound; a missing folder gives
  // kPathNotFound.
  EXPECT_FALSE(m.ReadFile(L"C:\\TLXTool\\missing.bin", &error));
  EXPECT_EQ(error, err::kFileNotFound);
  EXPECT_FALSE(m.ReadFile(L"C:\\No\\missing.bin", &error));
  EXPECT_EQ(error, err::kPathNotFound);
}

TEST_F(SimFiles, AccessModesAndReadOnlyFiles) {
  auto& m = Make();
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\ro.ini", Span("x"), true), 0u);
  m.SetReadOnly(L"C:\\TLXTool\\ro.ini", true);
  struct Case {
    const wchar_t* path;
    int mode;
    int expected;
  };
  // On the read-only file, modes 0 and 4 pass while modes 2 and 6 answer 13. A folder passes mode
  // 6. A missing path answers 2 whatever the mode, and mode 1 answers 22.
  const Case cases[] = {
      {L"C:\\TLXTool\\ro.ini", 0, 0},   {L"C:\\TLXTool\\ro.ini", 4, 0},  {L"C:\\TLXTool\\ro.ini", 2, 13},
      {L"C:\\TLXTool\\ro.ini", 6, 13},  {L"C:\\TLXTool", 6, 0},           {L"C:\\TLXTool\\none", 0, 2},
      {L"C:\\TLXTool\\none", 6, 2},     {L"C:\\TLXTool\\ro.ini", 1, 22},
  };
  for (const auto& c : cases) EXPECT_EQ(m.Access(c.path, c.mode), c.expected) << c.mode;
  // Writing and deleting are both denied until the read-only flag is cleared.
  EXPECT_EQ(m.WriteFile(L"C:\\TLXTool\\ro.ini", Span("y"), false), err::kAccessDenied);
  EXPECT_EQ(m.DeleteFile(L"C:\\TLXTool\\ro.ini"), err::kAccessDenied);
  m.SetReadOnly(L"C:\\TLXTool\\ro.ini", false);
  EXPECT_EQ(m.DeleteFile(L"C:\\TLXTool\\ro.ini"), 0u);
}

TEST_F(SimFiles, FoldersCreateRemoveAndFind) {
  auto& m = Make();
  std::wstring temp = m.TempPath();
  // The temp path ends in a backslash, so names are appended to it directly.
  EXPECT_EQ(temp.back(), L'\\');
  EXPECT_TRUE(m.IsDirectory(temp));
  EXPECT_EQ(m.CreateDirectory(temp + L"TLX508xFW"), 0u);
  // A name differing only in case is the same folder.
  EXPECT_EQ(m.CreateDirectory(temp + L"tlx508xfw"), err::kAlreadyExists);
  // Only one level is created; the missing "a" is a path error.
  EXPECT_EQ(m.CreateDirectory(temp + L"a\\b"), err::kPathNotFound);
  ASSERT_EQ(m.WriteFile(temp + L"TLX508xFW\\one.sys", Span("1"), true), 0u);
  ASSERT_EQ(m.WriteFile(temp + L"TLX508xFW\\two.inf", Span("2"), true), 0u);
  // Results are bare names. `*` and `?` match case-insensitively, and a pattern naming the folder
  // itself gives its name in the stored case.
  EXPECT_EQ(m.FindFiles(temp + L"TLX508xFW\\*"), (std::vector<std::wstring>{L"one.sys", L"two.inf"}));
  EXPECT_EQ(m.FindFiles(temp + L"tlx508xfw\\*.SYS"), (std::vector<std::wstring>{L"one.sys"}));
  EXPECT_EQ(m.FindFiles(temp + L"TLX508xFW\\t?o.*"), (std::vector<std::wstring>{L"two.inf"}));
  EXPECT_EQ(m.FindFiles(temp + L"tlx508xfw"), (std::vector<std::wstring>{L"TLX508xFW"}));
  EXPECT_TRUE(m.FindFiles(temp + L"TLX508xFW\\*.bat").empty());
  // A folder is removed only when empty; a second delete or removal reports the item as not found.
  EXPECT_EQ(m.RemoveDirectory(temp + L"TLX508xFW"), err::kDirNotEmpty);
  EXPECT_EQ(m.DeleteFile(temp + L"TLX508xFW\\one.sys"), 0u);
  EXPECT_EQ(m.DeleteFile(temp + L"TLX508xFW\\two.inf"), 0u);
  EXPECT_EQ(m.DeleteFile(temp + L"TLX508xFW\\two.inf"), err::kFileNotFound);
  EXPECT_EQ(m.RemoveDirectory(temp + L"TLX508xFW"), 0u);
  EXPECT_EQ(m.RemoveDirectory(temp + L"TLX508xFW"), err::kFileNotFound);
}

TEST_F(SimFiles, AppendAddsToTheEnd) {
  auto& m = Make();
  // The relative name lands in the current folder, C:\TLXTool.
  ASSERT_EQ(m.AppendFile(L"log.txt", Span("a")), 0u);
  ASSERT_EQ(m.AppendFile(L"log.txt", Span("b")), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "TLXTool" / "log.txt"), "ab");
}

TEST_F(SimFiles, NoPathLeavesTheRoot) {
  auto& m = Make();
  // ".." stops at the drive root, so the file lands in root_/C and nothing is written above the
  // root.
  EXPECT_EQ(m.WriteFile(L"C:\\..\\..\\..\\escape.txt", Span("x"), false), 0u);
  EXPECT_TRUE(std::filesystem::exists(root_ / "C" / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "escape.txt"));
  // A UNC path, a colon inside a name and an empty path are all refused.
  EXPECT_NE(m.WriteFile(L"\\\\server\\share\\x.txt", Span("x"), false), 0u);
  EXPECT_NE(m.WriteFile(L"C:\\TLXTool\\a:b.txt", Span("x"), false), 0u);
  EXPECT_NE(m.WriteFile(L"", Span("x"), false), 0u);
}

// A 32-bit program on 64-bit Windows sees System32 as SysWOW64 until the
// thread switches redirection off; other threads keep it.
TEST_F(SimFiles, Wow64RedirectionIsPerThread) {
  auto& m = Make();
  const std::wstring driver = L"C:\\Windows\\System32\\drivers\\probe.sys";
  // The default scenario is a 32-bit process on 64-bit Windows; with redirection off, this write
  // reaches the real System32.
  m.DisableFsRedirection();
  ASSERT_EQ(m.WriteFile(driver, Span("64"), true), 0u);
  m.RevertFsRedirection();
  EXPECT_TRUE(std::filesystem::exists(root_ / "C" / "Windows" / "System32" / "drivers" / "probe.sys"));
  // With redirection back on, the same path means SysWOW64, where no such file exists yet, so
  // Access answers 2.
  EXPECT_EQ(m.Access(driver, 0), 2);  // redirected to SysWOW64
  ASSERT_EQ(m.WriteFile(driver, Span("32"), true), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "Windows" / "SysWOW64" / "drivers" / "probe.sys"), "32");

  // Gives the first digit of the file read: 6 for the System32 copy, 3 for the SysWOW64 one, -1 if
  // unreadable.
  auto firstByte = [&] {
    auto data = m.ReadFile(driver, nullptr);
    return data ? (*data)[0] - '0' : -1;
  };
  ASSERT_EQ(m.DisableFsRedirection(), 0u);
  EXPECT_EQ(firstByte(), 6);
  int otherThreadSees = -1;
  // A new thread is still redirected, whatever the starting thread set.
  auto t = m.StartThread([&] {
    auto data = m.ReadFile(driver, nullptr);
    otherThreadSees = data ? (*data)[0] - '0' : -1;
  });
  t->Join(kInfinite);
  EXPECT_EQ(otherThreadSees, 3);  // "32": the other thread is still redirected
  ASSERT_EQ(m.RevertFsRedirection(), 0u);
  EXPECT_EQ(firstByte(), 3);
  // The host-side view is the real place, whatever the thread sees.
  EXPECT_EQ(ReadHost(m.HostPath(driver)), "64");
}

TEST_F(SimFiles, NoRedirectionForA64BitProcessOr32BitWindows) {
  auto scenario = SimMachine::DefaultScenario();
  // On 32-bit Windows there is no WOW64: disabling redirection fails and System32 maps to itself.
  scenario["windows"] = {{"major", 6}, {"minor", 1}, {"build", 7601}, {"bits", 32}};
  auto& m = Make(scenario);
  EXPECT_FALSE(m.IsWow64Process());
  EXPECT_NE(m.DisableFsRedirection(), 0u);
  ASSERT_EQ(m.WriteFile(L"C:\\Windows\\System32\\x.dll", Span("x"), true), 0u);
  EXPECT_TRUE(std::filesystem::exists(root_ / "C" / "Windows" / "System32" / "x.dll"));
}

TEST_F(SimFiles, ScenarioFilesAndFaults) {
  auto scenario = SimMachine::DefaultScenario();
  // Scenario files are placed when the machine is made: text or hex bytes, optionally read-only,
  // or an empty folder.
  scenario["files"] = {
      {{"path", "C:\\Data\\a.txt"}, {"text", "alpha"}},
      {{"path", "C:\\Data\\b.bin"}, {"hex", "00 ff 10"}},
      {{"path", "C:\\Data\\locked.ini"}, {"text", "x"}, {"readOnly", true}},
      {{"path", "D:\\Empty"}, {"directory", true}},
  };
  // A plain pattern under writeErrors denies access, and an entry with an error gives that error
  // instead. readErrors work the same way for reads.
  scenario["faults"] = {{"writeErrors", {"C:\\Data\\full*", {{"path", "*.log"}, {"error", 112}}}},
                        {"readErrors", {{{"path", "C:\\Data\\b.bin"}, {"error", 23}}}}};
  auto& m = Make(scenario);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "a.txt"), "alpha");
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "b.bin"), std::string("\x00\xff\x10", 3));
  EXPECT_TRUE(m.IsDirectory(L"d:\\empty"));
  EXPECT_EQ(m.Access(L"C:\\Data\\locked.ini", 6), 13);
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\FULL.txt", Span("x"), true), err::kAccessDenied);
  EXPECT_EQ(m.AppendFile(L"C:\\Data\\run.log", Span("x")), 112u);
  uint32_t error = 0;
  // The faulty path is matched case-insensitively.
  EXPECT_FALSE(m.ReadFile(L"C:\\data\\B.BIN", &error));
  EXPECT_EQ(error, 23u);
  // A file that is not an executable has no version.
  EXPECT_FALSE(m.FileVersion(L"C:\\Data\\b.bin"));
}

TEST_F(SimFiles, AFullDiskRefusesOnlyWhatDoesNotFit) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["files"] = {{{"path", "C:\\Data\\old.txt"}, {"text", "0123456789"}}};
  // `room` limits what each matching file may hold, in bytes. The .log entry allows nothing and
  // replaces the default error 112 with 39. Scenario files such as the 10-byte old.txt are placed
  // regardless.
  scenario["faults"] = {{"writeErrors", {{{"path", "C:\\Data\\*.txt"}, {"room", 6}},
                                         {{"path", "C:\\Data\\*.log"}, {"room", 0}, {"error", 39}}}}};
  auto& m = Make(scenario);
  // A folder takes no room.
  EXPECT_EQ(m.CreateDirectory(L"C:\\Data\\sub.txt"), 0u);
  // A file created empty fits; its data fit up to the room and no further.
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\new.txt", {}, true), 0u);
  EXPECT_EQ(m.AppendFile(L"C:\\Data\\new.txt", Span("1234")), 0u);
  // 4 + 3 = 7 bytes exceed the room of 6, so the append is refused and none of it is written; 4 +
  // 2 = 6 then fits exactly.
  EXPECT_EQ(m.AppendFile(L"C:\\Data\\new.txt", Span("567")), 112u);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "new.txt"), "1234");
  EXPECT_EQ(m.AppendFile(L"C:\\Data\\new.txt", Span("56")), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "new.txt"), "123456");
  // A file written anew is emptied before its data are refused.
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\old.txt", Span("abcdefg"), false), 112u);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "old.txt"), "");
  // Six bytes fit here although new.txt already holds six, so the room belongs to each file, not
  // to the pattern as a whole.
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\old.txt", Span("abcdef"), false), 0u);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "old.txt"), "abcdef");
  // A file that is there already is refused by CREATE_NEW before its data are looked at.
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\old.txt", Span("abcdefgh"), true), err::kFileExists);
  EXPECT_EQ(ReadHost(root_ / "C" / "Data" / "old.txt"), "abcdef");
  // The error given replaces the default one; other folders have room.
  EXPECT_EQ(m.WriteFile(L"C:\\Data\\run.log", Span("x"), true), 39u);
  // The refused write still leaves the file created, empty.
  EXPECT_EQ(m.Access(L"C:\\Data\\run.log", 0), 0);  // created, empty
  // C:\Data2.txt lies outside C:\Data, so no limit applies.
  EXPECT_EQ(m.WriteFile(L"C:\\Data2.txt", Span("x"), false), 0u);
}

}  // namespace
}  // namespace os::sim
