/*
 * Checks how registry values are encoded and parsed, and how the simulated machine's registry
 * behaves: keys and value names that ignore case, typed round trips, flush counting, version
 * values taken from the scenario's Windows version, scenario overrides, the installed filter added
 * to the upper filters, and keys denied for writing. The free-function tests need no machine. The
 * others build one through the fixture from a changed default scenario.
 */
#include <gtest/gtest.h>

#include "os/sim/sim_registry.h"
#include "os/sim/sim_text.h"
#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::SimMachineTest;
using SimRegistry = SimMachineTest;

const wchar_t kClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// Gives UTF-16LE bytes with no terminator, so the tests append the terminators themselves.
Bytes Utf16(const std::wstring& text) { return text::ToUtf16le(text); }

TEST(RegistryValues, TextKindsAreStoredWithWindowsTerminators) {
  Bytes sz = Utf16(L"Hub");
  sz.insert(sz.end(), {0, 0});
  EXPECT_EQ(RegSz(L"Hub").data, sz);
  Bytes multi = Utf16(L"a");
  multi.insert(multi.end(), {0, 0});
  auto b = Utf16(L"TALXFILTER");
  multi.insert(multi.end(), b.begin(), b.end());
  // REG_MULTI_SZ ends each string with a null and the list with one more, hence four zero bytes
  // after the last string.
  multi.insert(multi.end(), {0, 0, 0, 0});
  EXPECT_EQ(RegMultiSz({L"a", L"TALXFILTER"}).data, multi);
  EXPECT_EQ(MultiSzStrings(RegMultiSz({L"a", L"TALXFILTER"})), (std::vector<std::wstring>{L"a", L"TALXFILTER"}));
  // DWORD data is little-endian: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(RegDword(0x01020304).data, (Bytes{4, 3, 2, 1}));
}

TEST(RegistryValues, ScenarioFormsParse) {
  struct Case {
    nlohmann::json json;
    RegValue expected;
  };
  // A bare string, number or array takes its type from its JSON kind. An object names the type by
  // name or number and gives its data as value or hex, so type 4 with hex 01000000 equals the
  // DWORD 1.
  const Case cases[] = {
      {"text", RegSz(L"text")},
      {7, RegDword(7)},
      {nlohmann::json::array({"x", "y"}), RegMultiSz({L"x", L"y"})},
      {{{"type", "REG_DWORD"}, {"value", 4294967295}}, RegDword(0xFFFFFFFF)},
      {{{"type", "REG_EXPAND_SZ"}, {"value", "%TEMP%"}}, RegValue{RegType::kExpandSz, RegSz(L"%TEMP%").data}},
      {{{"type", "REG_BINARY"}, {"hex", "0102"}}, RegValue{RegType::kBinary, {1, 2}}},
      {{{"type", 4}, {"hex", "01000000"}}, RegDword(1)},
  };
  for (const auto& c : cases) {
    RegValue v = ParseRegValue(c.json);
    EXPECT_EQ(v.type, c.expected.type) << c.json.dump();
    EXPECT_EQ(v.data, c.expected.data) << c.json.dump();
  }
  // A value that does not fit its type, or an unknown type name, is refused with invalid_argument.
  EXPECT_THROW(ParseRegValue({{"type", "REG_DWORD"}, {"value", "x"}}), std::invalid_argument);
  EXPECT_THROW(ParseRegValue({{"type", "REG_WHAT"}, {"value", 1}}), std::invalid_argument);
}

TEST_F(SimRegistry, TypedValuesRoundTripIgnoringCase) {
  auto& m = Make();
  const std::wstring key = L"SOFTWARE\\Korvane\\Hubs\\VID_3A9E&PID_0570\\X\\Device Parameters";
  // Before the key exists, both opening it and setting a value in it fail; setting a value does
  // not create the key.
  EXPECT_EQ(m.RegOpenKey(key, false), err::kFileNotFound);
  EXPECT_EQ(m.RegSetValue(key, L"EnableSelectiveSuspend", RegDword(0)), err::kFileNotFound);
  ASSERT_EQ(m.RegCreateKey(key), 0u);
  const RegValue values[] = {RegDword(0x12345678), RegSz(L"Korvane"), RegMultiSz({L"A", L"B"}),
                             RegValue{RegType::kBinary, {9, 8, 7}}};
  for (const auto& v : values) {
    ASSERT_EQ(m.RegSetValue(key, L"Value", v), 0u);
    RegValue back;
    // The key path and value name differ in case from how they were written and still find the
    // value.
    ASSERT_EQ(m.RegQueryValue(L"software\\KORVANE\\hubs\\vid_3a9e&pid_0570\\x\\DEVICE PARAMETERS",
                              L"VALUE", &back),
              0u);
    EXPECT_EQ(back.type, v.type);
    EXPECT_EQ(back.data, v.data);
  }
  EXPECT_EQ(m.RegDeleteValue(key, L"value"), 0u);
  EXPECT_EQ(m.RegQueryValue(key, L"Value", nullptr), err::kFileNotFound);
  EXPECT_EQ(m.RegDeleteValue(key, L"Value"), err::kFileNotFound);
  EXPECT_EQ(m.RegFlushKey(key), 0u);
  EXPECT_EQ(m.RegFlushKey(key), 0u);
  // Each flush is counted, even with no change between the two.
  EXPECT_EQ(m.RegFlushCount(key), 2);
  // Only the direct child of the given key is listed, not the deeper path beneath it.
  EXPECT_EQ(m.RegSubKeys(L"SOFTWARE\\Korvane\\Hubs"), (std::vector<std::wstring>{L"VID_3A9E&PID_0570"}));
}

TEST_F(SimRegistry, WindowsVersionValuesComeFromTheMachine) {
  struct Case {
    int major, minor, build;
    bool hasMajorValue;
  };
  // In these cases CurrentMajorVersionNumber exists for major 10 and not for 6.3 or 6.1, while
  // CurrentBuildNumber is present each time as REG_SZ decimal text.
  for (const Case c : {Case{10, 0, 19045, true}, Case{6, 3, 9600, false}, Case{6, 1, 7601, false}}) {
    auto scenario = SimMachine::DefaultScenario();
    scenario["windows"] = {{"major", c.major}, {"minor", c.minor}, {"build", c.build}};
    auto& m = Make(scenario);
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    RegValue v;
    EXPECT_EQ(m.RegQueryValue(key, L"CurrentMajorVersionNumber", &v) == 0, c.hasMajorValue);
    if (c.hasMajorValue) {
      EXPECT_EQ(v.data, RegDword(c.major).data);
    }
    ASSERT_EQ(m.RegQueryValue(key, L"CurrentBuildNumber", &v), 0u);
    EXPECT_EQ(v.type, RegType::kSz);
    EXPECT_EQ(v.data, RegSz(std::to_wstring(c.build)).data);
  }
}

TEST_F(SimRegistry, ScenarioValuesOverrideTheVersionValues) {
  auto scenario = SimMachine::DefaultScenario();
  // A scenario value under the same key replaces the one the machine derives from its version.
  scenario["registry"]["SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"] = {{"CurrentBuildNumber", "22631"}};
  auto& m = Make(scenario);
  RegValue v;
  ASSERT_EQ(m.RegQueryValue(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber", &v), 0u);
  EXPECT_EQ(v.data, RegSz(L"22631").data);
}

TEST_F(SimRegistry, InstalledFilterIsAppendedToTheUpperFilters) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["registry"][text::ToUtf8(kClassKey)]["UpperFilters"] = nlohmann::json::array({"OtherFilter"});
  scenario["filterDriver"] = {{"installed", true}, {"version", "1.0.6.0"}};
  auto& m = Make(scenario);
  RegValue v;
  ASSERT_EQ(m.RegQueryValue(kClassKey, L"UpperFilters", &v), 0u);
  EXPECT_EQ(v.type, RegType::kMultiSz);
  // The filter's name goes after the entries the scenario already had.
  EXPECT_EQ(MultiSzStrings(v), (std::vector<std::wstring>{L"OtherFilter", L"TALXFILTER"}));
  m.DisableFsRedirection();
  // With redirection off, this path reaches System32, which holds the driver file with the version
  // the scenario gave as 1.0.6.0.
  auto version = m.FileVersion(L"C:\\Windows\\System32\\drivers\\vudovezovire.sys");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (std::array<uint16_t, 4>{1, 0, 6, 0}));
  m.RevertFsRedirection();
  EXPECT_FALSE(m.FileVersion(L"C:\\Windows\\System32\\drivers\\vudovezovire.sys"));  // SysWOW64 has none
}

TEST_F(SimRegistry, DeniedKeysRefuseWritesButNotReads) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["registry"]["SYSTEM\\CurrentControlSet\\Enum\\USB\\Hub\\Device Parameters"] = {{"X", 1}};
  // The denied entry is a prefix of the key in different case, and it also covers the Device
  // Parameters key below it.
  scenario["faults"] = {{"registryWriteDenied", {"system\\currentcontrolset\\enum\\usb\\HUB"}}};
  auto& m = Make(scenario);
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\Hub\\Device Parameters";
  EXPECT_EQ(m.RegOpenKey(key, false), 0u);
  EXPECT_EQ(m.RegOpenKey(key, true), err::kAccessDenied);
  EXPECT_EQ(m.RegSetValue(key, L"X", RegDword(0)), err::kAccessDenied);
  EXPECT_EQ(m.RegDeleteValue(key, L"X"), err::kAccessDenied);
  RegValue v;
  ASSERT_EQ(m.RegQueryValue(key, L"X", &v), 0u);
  EXPECT_EQ(v.data, RegDword(1).data);
  EXPECT_EQ(m.RegOpenKey(L"SYSTEM\\CurrentControlSet\\Enum\\USB", true), 0u);  // the parent stays writable
}

}  // namespace
}  // namespace os::sim
