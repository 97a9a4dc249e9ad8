// The registry through the real Windows backend, against wine's registry:
// values of every kind written, read back byte for byte and removed, and the
// tool's registry primitive on top of it.
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "os/win32/win_api.h"
#include "platform/hub_utility.h"
#include "tests/win32/win32_fixture.h"

namespace {

// Each test process gets its own key, so parallel test runs do not meet.
class RegistryTest : public win32test::WindowsBackendTest {
 protected:
  // The key name ends in the process id: process 4242 works under SOFTWARE\TLXTest\Run4242. If
  // creating it fails, the test stops before any value is touched.
  void SetUp() override {
    WindowsBackendTest::SetUp();
    key = L"SOFTWARE\\TLXTest\\Run" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(Env().RegCreateKey(key), 0u);
  }
  // The whole per-process tree is removed first. The shared parent is removed only when no other
  // process's key is left under it, so a run in parallel keeps its key.
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    HKEY parent = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TLXTest", 0, KEY_READ, &parent) == ERROR_SUCCESS) {
      // If the query fails, the count stays 0 and the delete is tried anyway. RegDeleteKeyW
      // refuses a key that still has subkeys.
      DWORD subKeys = 0;
      ::RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
      ::RegCloseKey(parent);
      if (subKeys == 0) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TLXTest");
    }
    WindowsBackendTest::TearDown();
  }
  // Produces little-endian UTF-16, low byte first: L"A" gives {0x41, 0x00}. Nulls inside the
  // string become bytes too, which is why the cases build strings with explicit lengths.
  static os::Bytes Utf16(const std::wstring& text) {
    os::Bytes bytes;
    for (wchar_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
  }
  std::wstring key;
};

TEST_F(RegistryTest, ValuesOfEveryKindRoundTrip) {
  struct Case {
    const wchar_t* name;
    os::RegValue value;
  };
  // The lengths count the terminators: 12 letters plus one null make 13 characters, or 26 bytes.
  // The multi-string ends in two nulls, the number is 0x12345678 little-endian, and Empty checks a
  // zero-length value.
  const Case cases[] = {
      {L"Text", {os::RegType::kSz, Utf16(std::wstring(L"vudovezovire\0", 13))}},
      {L"Expand", {os::RegType::kExpandSz, Utf16(std::wstring(L"%TEMP%\\TLX\0", 11))}},
      {L"Filters", {os::RegType::kMultiSz, Utf16(std::wstring(L"usbccgp\0TALXFILTER\0\0", 20))}},
      {L"Number", {os::RegType::kDword, {0x78, 0x56, 0x34, 0x12}}},
      {L"Raw", {os::RegType::kBinary, {0x00, 0xFF, 0x10}}},
      {L"Empty", {os::RegType::kBinary, {}}},
  };
  // All values are written before any is read, so each read also shows that later writes left
  // earlier values alone.
  for (const auto& c : cases) ASSERT_EQ(Env().RegSetValue(key, c.name, c.value), 0u) << c.name;
  for (const auto& c : cases) {
    os::RegValue read;
    ASSERT_EQ(Env().RegQueryValue(key, c.name, &read), 0u) << c.name;
    EXPECT_EQ(read.type, c.value.type) << c.name;
    EXPECT_EQ(read.data, c.value.data) << c.name;
  }
  EXPECT_EQ(Env().RegFlushKey(key), 0u);
  // Deleting a name a second time answers kFileNotFound, the same as querying it.
  EXPECT_EQ(Env().RegDeleteValue(key, L"Number"), 0u);
  os::RegValue gone;
  EXPECT_EQ(Env().RegQueryValue(key, L"Number", &gone), os::err::kFileNotFound);
  EXPECT_EQ(Env().RegDeleteValue(key, L"Number"), os::err::kFileNotFound);
}

TEST_F(RegistryTest, MissingKeysAnswerFileNotFound) {
  const std::wstring missing = key + L"\\Missing";
  os::RegValue value;
  EXPECT_EQ(Env().RegOpenKey(missing, false), os::err::kFileNotFound);
  EXPECT_EQ(Env().RegQueryValue(missing, L"x", &value), os::err::kFileNotFound);
  // A write under a missing key fails instead of creating the key.
  EXPECT_EQ(Env().RegSetValue(missing, L"x", {os::RegType::kDword, {1, 0, 0, 0}}), os::err::kFileNotFound);
  EXPECT_TRUE(Env().RegSubKeys(missing).empty());
  // Opening never creates the key.
  EXPECT_EQ(Env().RegOpenKey(missing, true), os::err::kFileNotFound);
}

TEST_F(RegistryTest, SubKeysAreListed) {
  ASSERT_EQ(Env().RegCreateKey(key + L"\\0000"), 0u);
  // Creating a nested key also makes 0001. The listing gives only direct children, so Deeper is
  // absent, and the listing order is not fixed, hence the sort.
  ASSERT_EQ(Env().RegCreateKey(key + L"\\0001\\Deeper"), 0u);
  auto names = Env().RegSubKeys(key);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"0000", L"0001"}));
  EXPECT_EQ(Env().RegOpenKey(key + L"\\0001", true), 0u);
}

// The tool's primitive: a multi-string arrives joined by blanks, a number as
// two 16-bit halves, and a write changes only a value of a key that exists.
TEST_F(RegistryTest, ToolPrimitiveReadsAndWrites) {
  CHubUtility utility;
  ASSERT_EQ(Env().RegSetValue(key, L"UpperFilters", {os::RegType::kMultiSz, Utf16(std::wstring(L"A\0TALXFILTER\0\0", 15))}),
            0u);
  std::wstring text;
  // The nulls between strings come back as blanks. Only the first 13 characters are compared,
  // since what follows the last string is not fixed.
  ASSERT_TRUE(utility.bRegistryReadWrite(key, L"UpperFilters", text, false, kRegMultiSz));
  EXPECT_EQ(text.substr(0, 13), L"A TALXFILTER ");

  // The number goes in as two 16-bit halves, low first: 1 and 0 make the DWORD 1, stored as {1, 0,
  // 0, 0}.
  std::wstring number{static_cast<wchar_t>(1), 0};
  ASSERT_TRUE(utility.bRegistryReadWrite(key, L"SelectiveSuspendEnabled", number, true, kRegDword));
  std::wstring back;
  ASSERT_TRUE(utility.bRegistryReadWrite(key, L"SelectiveSuspendEnabled", back, false, kRegDword));
  ASSERT_GE(back.size(), 2u);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 0);
  os::RegValue raw;
  ASSERT_EQ(Env().RegQueryValue(key, L"SelectiveSuspendEnabled", &raw), 0u);
  EXPECT_EQ(raw.type, os::RegType::kDword);
  EXPECT_EQ(raw.data, (os::Bytes{1, 0, 0, 0}));

  // A write to a key that does not exist returns false and does not create the key.
  EXPECT_FALSE(utility.bRegistryReadWrite(key + L"\\NotThere", L"Value", number, true, kRegDword));
  EXPECT_EQ(Env().RegOpenKey(key + L"\\NotThere", false), os::err::kFileNotFound);
}

}  // namespace
