// The built program file read back: the libraries it imports (known DLLs
// only, so none can be planted beside it) and its application manifest. The
// test program carries the same manifest, so the Windows version it is told
// shows the manifest's supportedOS choice at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/win32/win_api.h"
#include "platform/hub_utility.h"
#include "tests/win32/win32_fixture.h"

namespace {

using ProgramImageTest = win32test::WindowsBackendTest;

std::vector<uint8_t> ProgramBytes() {
  std::ifstream file(std::filesystem::path(TLX_USER_PROGRAM), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

template <typename T>
std::optional<T> At(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + sizeof(T) > bytes.size()) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The names of the libraries in the PE32+ file's import directory, upper case.
std::vector<std::string> ImportedLibraries(const std::vector<uint8_t>& bytes, DWORD directory) {
  std::vector<std::string> names;
  auto dos = At<IMAGE_DOS_HEADER>(bytes, 0);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return names;
  auto nt = At<IMAGE_NT_HEADERS64>(bytes, static_cast<size_t>(dos->e_lfanew));
  if (!nt || nt->Signature != IMAGE_NT_SIGNATURE) return names;
  const size_t sections = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                          nt->FileHeader.SizeOfOptionalHeader;
  auto fileOffset = [&](DWORD rva) -> std::optional<size_t> {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      auto section = At<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (!section) return std::nullopt;
      const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
        return rva - section->VirtualAddress + section->PointerToRawData;
    }
    return std::nullopt;
  };
  const IMAGE_DATA_DIRECTORY entry = nt->OptionalHeader.DataDirectory[directory];
  if (entry.VirtualAddress == 0) return names;
  auto at = fileOffset(entry.VirtualAddress);
  // Import and delay-import descriptors both name their library by an RVA:
  // the fourth field of the one, the second of the other.
  const size_t step = directory == IMAGE_DIRECTORY_ENTRY_IMPORT ? sizeof(IMAGE_IMPORT_DESCRIPTOR) : 32;
  const size_t nameField = directory == IMAGE_DIRECTORY_ENTRY_IMPORT ? 12 : 4;
  for (size_t offset = at.value_or(bytes.size());; offset += step) {
    auto nameRva = At<DWORD>(bytes, offset + nameField);
    if (!nameRva || *nameRva == 0) break;
    auto name = fileOffset(*nameRva);
    if (!name) break;
    std::string text(reinterpret_cast<const char*>(bytes.data() + *name));
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    names.push_back(text);
  }
  return names;
}

TEST_F(ProgramImageTest, ImportsOnlyKnownDlls) {
  const auto bytes = ProgramBytes();
  ASSERT_FALSE(bytes.empty());
  const auto imports = ImportedLibraries(bytes, IMAGE_DIRECTORY_ENTRY_IMPORT);
  EXPECT_NE(std::find(imports.begin(), imports.end(), "KERNEL32.DLL"), imports.end());
  // The libraries Windows 7 to 11 list under KnownDLLs (the loader takes
  // them from System32 and nowhere else); msvcrt.dll is one of them.
  const std::set<std::string> known = {"ADVAPI32.DLL", "GDI32.DLL",    "KERNEL32.DLL", "MSVCRT.DLL",
                                       "PSAPI.DLL",    "SETUPAPI.DLL", "SHELL32.DLL",  "USER32.DLL"};
  for (const std::string& name : imports) EXPECT_TRUE(known.count(name)) << name << " could be planted";
  EXPECT_TRUE(ImportedLibraries(bytes, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).empty());
}

TEST_F(ProgramImageTest, ManifestAsksForAdministratorRightsAndNamesTheKnownWindowsVersions) {
  HMODULE image = ::LoadLibraryExW(std::filesystem::path(TLX_USER_PROGRAM).wstring().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string manifest(data, ::SizeofResource(image, found));
  ::FreeLibrary(image);
  for (const char* part : {"level=\"requireAdministrator\"", "uiAccess=\"false\"",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           ">false</dpiAware>",
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}",   // Vista
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"})  // 8.1
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  // Windows 10 is not declared: GetVersionExW would report 10.0, which the
  // program's version table does not know.
  EXPECT_EQ(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST_F(ProgramImageTest, UnderTheManifestWindows10IsToldAs63AndClassifiedAsWindows10) {
  DWORD registryMajor = 0;
  DWORD size = sizeof(registryMajor);
  ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentMajorVersionNumber",
                 RRF_RT_REG_DWORD, nullptr, &registryMajor, &size);
  if (registryMajor != 10) GTEST_SKIP() << "wine is not set up as Windows 10 or later";
  os::WindowsVersion version = Env().GetVersionEx();
  EXPECT_EQ(version.major, 6u);
  EXPECT_EQ(version.minor, 3u);  // 8.1 declared: not 6.2; 10 not declared: not 10.0
  CHubUtility utility;
  EXPECT_EQ(utility.GetOSVersion(), oscode::kWin10);
}

}  // namespace
