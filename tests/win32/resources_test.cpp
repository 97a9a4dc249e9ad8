// Payloads through the real Windows backend: the configuration and the
// carried image come out byte for byte; the filter driver package's
// stand-ins never do, so a real machine never gets them installed.
#include <gtest/gtest.h>

#include "os/win32/windows_surface_impl.h"
#include "resources/embedded.h"
#include "tests/win32/win32_fixture.h"

namespace {

using ResourcesTest = win32test::WindowsBackendTest;

TEST_F(ResourcesTest, PayloadsOtherThanTheDriverPackageComeOutWhole) {
  int checked = 0;
  for (const auto& r : resources::All()) {
    auto found = Env().FindResource(r.type, r.id);
    if (os::win32::IsDriverPackagePayload(r.type, r.id)) {
      EXPECT_FALSE(found.has_value()) << r.id;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << r.id;
    EXPECT_EQ(*found, os::Bytes(r.data, r.data + r.size)) << r.id;
    ++checked;
  }
  EXPECT_GE(checked, 3);  // at least the two INI payloads and the image
  EXPECT_TRUE(Env().FindResource(L"ini", 138).has_value());  // type names ignore case
  EXPECT_FALSE(Env().FindResource(L"INI", 999).has_value());
}

TEST(DriverPackagePayloadTest, WhatCountsAsPackage) {
  struct Case {
    const wchar_t* type;
    uint32_t id;
    bool package;
  };
  const Case cases[] = {{L"INF", 157, true},  {L"CAT", 156, true},  {L"SYS", 154, true}, {L"sys", 165, true},
                        {L"SYS", 155, true},  {L"INI", 138, false}, {L"BAT", 164, false}, {L"EXE", 152, false},
                        {L"BIN", 166, false}, {L"DLL", 147, false}};
  for (const auto& c : cases) EXPECT_EQ(os::win32::IsDriverPackagePayload(c.type, c.id), c.package) << c.type << c.id;
}

}  // namespace
