// Payloads read back from the test program's real PE resources (the same
// resource script as the tool's): every payload byte for byte with its type
// name, number and language 1028, and no filter driver package unless the
// build was given the chip maker's.
#include <gtest/gtest.h>

#include "os/win32/win_api.h"
#include "resources/embedded.h"
#include "tests/win32/win32_fixture.h"

namespace {

using ResourcesTest = win32test::WindowsBackendTest;

bool IsDriverPackagePayload(const std::wstring& type, uint32_t id) {
  return type == L"SYS" || type == L"CAT" || (type == L"INF" && id == 157);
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
    EXPECT_EQ(*found, os::Bytes(r.data, r.data + r.size)) << r.id;
    // Stored under the language the tool's resources have.
    EXPECT_NE(::FindResourceExW(nullptr, r.type, MAKEINTRESOURCEW(r.id), 1028), nullptr) << r.id;
    ++checked;
  }
  EXPECT_GE(checked, 8);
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
