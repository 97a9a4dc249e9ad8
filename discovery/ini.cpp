#include "discovery/ini.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/chip_family.h"
#include "os/os.h"
#include "platform/hub_utility.h"

namespace {

constexpr uint32_t kIniResourceId = 138;

// One key of the file and the field it fills: a flag or number kept in one
// byte, or a text kept unchanged.
struct Key {
  const wchar_t* name;
  std::variant<uint8_t Ini::*, std::wstring Ini::*> field;
};

const Key kKeys[] = {
    {L"force disable fwupdate", &Ini::m_ucForceDisableFWUpdate},
    {L"check_fw_version", &Ini::m_ucCheckFWVersion},
    {L"check_chip_type", &Ini::m_ucCheckChipType},
    {L"check_U3_only", &Ini::m_ucCheckU3Only},
    {L"check_U2_only", &Ini::m_ucCheckU2Only},
    {L"check_product_string", &Ini::m_ucCheckProductString},
    {L"check_manufacture_string", &Ini::m_ucCheckManufactureString},
    {L"check_vid", &Ini::m_ucCheckVID},
    {L"check_pid", &Ini::m_ucCheckPID},
    {L"check_part_of_fw_version", &Ini::m_ucCheckPartOfFWVersion},
    {L"check_bounding_option", &Ini::m_ucCheckBoundingOption},
    {L"check_minor_byte_of_chip_type_BiggerThen", &Ini::m_ucCheckMinorByteOfChipTypeBiggerThen},
    {L"EnableRelinkToRomCode", &Ini::m_ucEnableRelinkToRomCode},
    {L"EnableRelinkAfterFWUpg", &Ini::m_ucEnableRelinkAfterFWUpg},
    {L"fw_version", &Ini::m_strFWVersion},
    {L"chip_type", &Ini::m_strChipType},
    {L"minor_byte_of_chip_type", &Ini::m_strMinorByteOfChipType},
    {L"manufacture_string", &Ini::m_strManufactureString},
    {L"product_string", &Ini::m_strProductString},
    {L"vid", &Ini::m_strVID},
    {L"pid", &Ini::m_strPID},
    {L"part_of_fw_version", &Ini::m_strPartOfFWVersion},
    {L"bounding_option1", &Ini::m_strBoundingOption1},
    {L"bounding_option2", &Ini::m_strBoundingOption2},
    {L"start_address_of_part_of_fw_version", &Ini::m_ucStartAddressOfPartOfFWVersion},
    {L"part_of_fw_version_length", &Ini::m_ucPartOfFWVersionLength},
    {L"minor_byte_of_chip_type_BiggerThen", &Ini::m_strMinorByteOfChipTypeBiggerThen},
    {L"reg_edit_enable", &Ini::m_ucRegEditEnable},
    {L"reg_edit_subkey", &Ini::m_strRegEditSubkey},
    {L"reg_edit_keyname", &Ini::m_strRegEditKeyname},
    {L"reg_edit_type", &Ini::m_strRegEditType},
    {L"reg_edit_value", &Ini::m_strRegEditValue},
};

const wchar_t* const kSections[] = {L"[fun_item]", L"[chk_item]", L"[chk_value]", L"[regEdit]"};

std::wstring FilePath(const std::wstring& folder) { return folder + L"\\" + Ini::kFileName; }

std::wstring LoadFailure(const std::wstring& itemName, const std::wstring& itemValue) {
  return wtext::WFormat(L"Load Ini File failed, strItemName[%s],strItemValue[%s] ", itemName, itemValue);
}

// Names compare with ASCII letter case ignored (the way wtext::Lower folds
// them), without a folded copy of each.
bool SameName(std::wstring_view a, std::wstring_view b) {
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return std::ranges::equal(a, b, [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

// The file's lines in the ANSI code page, without their line ends.
std::vector<std::wstring> SplitLines(std::span<const uint8_t> bytes) {
  std::vector<std::wstring> lines;
  std::string line;
  auto flush = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(os::Env().FromAnsi(line));
    line.clear();
  };
  for (uint8_t b : bytes) {
    if (b == '\n') {
      flush();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) flush();
  return lines;
}

}  // namespace

uint8_t Ini::nExtractINILib(const std::wstring& folder) {
  constexpr const wchar_t* kLogScope = L"Ini::nExtractINILib";
  auto& env = os::Env();
  auto resource = env.FindResource(L"INI", kIniResourceId);
  if (!resource) {
    LOG_ERR(L"FindResource fail: %d", os::err::kFileNotFound);
    return 255;
  }
  std::wstring path = FilePath(folder);
  if (env.Access(path, 0) == 0) env.DeleteFile(path);
  if (uint32_t error = env.WriteFile(path, *resource, true)) {
    LOG_ERR(L" Load bin file WriteFile Failed, Erroe=%d", error);
    return 255;
  }
  return 0;
}

void Ini::vDeleteINIFile(const std::wstring& folder) {
  auto& env = os::Env();
  std::wstring path = FilePath(folder);
  if (env.Access(path, 0) == 0) env.DeleteFile(path);
}

bool Ini::bStoreItem(const std::wstring& name, const std::wstring& value) {
  for (const wchar_t* section : kSections) {
    if (SameName(name, section)) return true;
  }
  for (const Key& key : kKeys) {
    if (!SameName(name, key.name)) continue;
    if (auto* byte = std::get_if<uint8_t Ini::*>(&key.field)) {
      this->** byte = static_cast<uint8_t>(wtext::Wtoi(value));
    } else {
      this->*std::get<std::wstring Ini::*>(key.field) = value;
    }
    return true;
  }
  return false;
}

bool Ini::vLoadINIFile(const std::wstring& path) {
  uint32_t error = 0;
  m_strLoadFailure.clear();
  auto bytes = os::Env().ReadFile(path, &error);
  if (!bytes) {
    m_strLoadFailure = LoadFailure(L"", L"");  // no line was read
    return false;
  }
  return bLoadINIBytes(*bytes);
}

bool Ini::bLoadINIBytes(std::span<const uint8_t> bytes) {
  m_strLoadFailure.clear();
  bool loaded = true;
  std::wstring itemName;
  std::wstring itemValue;
  for (const std::wstring& line : SplitLines(bytes)) {
    if (line.empty()) continue;
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) {
      itemName = wtext::Trim(line);
      itemValue.clear();
    } else {
      itemName = wtext::Trim(line.substr(0, equals));
      std::wstring value = line.substr(equals + 1);
      itemValue = wtext::Trim(value.substr(0, value.find(L'/')));  // the rest of the line is a comment
    }
    if (!bStoreItem(itemName, itemValue)) loaded = false;
  }
  // The text names the last line read, which need not be the unknown one.
  if (!loaded) m_strLoadFailure = LoadFailure(itemName, itemValue);
  return loaded;
}

void Ini::vApplyDefaults(CHubUtility& utility, const std::wstring& folder) {
  if (m_ucCheckU3Only != 0) utility.m_ucUSBTypeFilter = 2;
  if (m_ucCheckU2Only != 0) utility.m_ucUSBTypeFilter = 1;  // applied last, so it wins
  vDeleteINIFile(folder);
  utility.m_strVID_Indetify = m_ucCheckVID == 1 ? m_strVID : chipfamily::kMakersVendorIdText;
  utility.m_strFW_Indetify.clear();
  utility.m_strPID30_Indetify.clear();
  utility.m_strPID20_Indetify.clear();
  utility.m_strFWCustomerCode_Indetify.clear();
  utility.ucCustomerCodeStart = 0;
  utility.ucCustomerCodeLength = 0;
  if (m_ucCheckFWVersion == 1) utility.m_strFW_Indetify = m_strFWVersion;
  if (m_ucCheckPartOfFWVersion == 1) {
    utility.m_strFWCustomerCode_Indetify = m_strPartOfFWVersion;
    utility.ucCustomerCodeStart = m_ucStartAddressOfPartOfFWVersion;
    utility.ucCustomerCodeLength = m_ucPartOfFWVersionLength;
  }
  if (m_ucCheckManufactureString == 1) {
    utility.m_bChkManuString = 1;
    utility.m_strManuString_Indetify = m_strManufactureString;
  }
}
