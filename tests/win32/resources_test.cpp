// Payloads read back from the test program's real PE resources (the same
// resource script as the tool's): every payload byte for byte with its type
// name, number and language 1028, our built device console programs in
// place of the simulated PC's stand-ins, and no filter driver package unless
// the build was given the chip maker's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/win32/win_api.h"
#include "resources/embedded.h"
#include "tests/win32/win32_fixture.h"

namespace {

using ResourcesTest = win32test::WindowsBackendTest;

bool IsDriverPackagePayload(const std::wstring& type, uint32_t id) {
  return type == L"SYS" || type == L"CAT" || (type == L"INF" && id == 157);
}

// The built device console program carried under this payload, if any.
std::optional<std::wstring> BuiltProgram(const std::wstring& type, uint32_t id) {
  if (type != L"EXE") return std::nullopt;
  if (id == 152) return L"devcon_amd64.exe";
  if (id == 158) return L"devcon_i386.exe";
  return std::nullopt;
}

TEST_F(ResourcesTest, PayloadsComeOutByteForByte) {
  int checked = 0;
  for (const auto& r : resources::All()) {
    auto found = Env().FindResource(r.type, r.id);
    if (IsDriverPackagePayload(r.type, r.id)) {
      // Built without the maker's package: the stand-ins are not carried.
      EXPECT_FALSE(found.has_value()) << r.id;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << r.id;
    if (auto program = BuiltProgram(r.type, r.id)) {
      auto built = Env().ReadFile(ProgramFolder() + *program, nullptr);
      ASSERT_TRUE(built.has_value()) << r.id;
      EXPECT_EQ(*found, *built) << r.id;
      EXPECT_NE(*found, os::Bytes(r.data, r.data + r.size)) << r.id << " still carries the stand-in";
    } else {
      EXPECT_EQ(*found, os::Bytes(r.data, r.data + r.size)) << r.id;
    }
    // Stored under the language the tool's resources have.
    EXPECT_NE(::FindResourceExW(nullptr, r.type, MAKEINTRESOURCEW(r.id), 1028), nullptr) << r.id;
    ++checked;
  }
  EXPECT_EQ(checked, 8);  // INI 138, 167, BIN 166, DLL 147, 148, BAT 164, EXE 152, 158
  EXPECT_TRUE(Env().FindResource(L"ini", 138).has_value());  // type names ignore case
  EXPECT_FALSE(Env().FindResource(L"INI", 999).has_value());
  EXPECT_FALSE(Env().FindResource(L"BIN", 138).has_value());
}

// The built tool carries its version resource.
TEST_F(ResourcesTest, ProgramVersion) {
  auto version = Env().FileVersion(ProgramFolder() + L"7316FWUpgradeTool.exe");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, (std::array<uint16_t, 4>{3, 0, 0, 3}));
}

}  // namespace
