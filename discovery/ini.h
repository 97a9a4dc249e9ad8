// The INI configuration "TLX508xFWUpg.ini". The program carries the file as
// an embedded resource; at every start it is written into the program
// folder, read, applied and deleted again, so the effective configuration is
// always the embedded one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class CHubUtility;

class Ini {
 public:
  static constexpr const wchar_t* kFileName = L"TLX508xFWUpg.ini";

  // Writes the embedded file into `folder`, replacing a file of that name.
  // Answers 0, or 255 when it could not be written.
  uint8_t nExtractINILib(const std::wstring& folder);
  // Reads the file; true when it was read and every item name was known.
  // Unknown names do not stop the reading: every known key takes effect.
  // On failure m_strLoadFailure holds the text the dialog shows (it decides
  // whether a box may be shown, so the loader shows none itself).
  bool vLoadINIFile(const std::wstring& path);
  // The same for the file's bytes, already read.
  bool bLoadINIBytes(std::span<const uint8_t> bytes);
  std::wstring m_strLoadFailure;
  // Deletes the file from `folder` when it is there.
  void vDeleteINIFile(const std::wstring& folder);
  // Applies the configured defaults to the selection criteria, deleting the
  // file on the way (the command line is applied after this).
  void vApplyDefaults(CHubUtility& utility, const std::wstring& folder);

  // [fun_item]
  uint8_t m_ucForceDisableFWUpdate = 0;
  // [chk_item]
  uint8_t m_ucCheckFWVersion = 0;
  uint8_t m_ucCheckChipType = 0;
  uint8_t m_ucCheckU3Only = 0;
  uint8_t m_ucCheckU2Only = 0;
  uint8_t m_ucCheckProductString = 0;
  uint8_t m_ucCheckManufactureString = 0;
  uint8_t m_ucCheckVID = 0;
  uint8_t m_ucCheckPID = 0;
  uint8_t m_ucCheckPartOfFWVersion = 0;
  uint8_t m_ucCheckBoundingOption = 0;
  uint8_t m_ucCheckMinorByteOfChipTypeBiggerThen = 0;
  uint8_t m_ucEnableRelinkToRomCode = 0;
  uint8_t m_ucEnableRelinkAfterFWUpg = 0;
  // [chk_value]
  std::wstring m_strFWVersion;  // may list several versions separated by ";"
  std::wstring m_strChipType;
  std::wstring m_strMinorByteOfChipType;
  std::wstring m_strManufactureString;
  std::wstring m_strProductString;
  std::wstring m_strVID;
  std::wstring m_strPID;
  std::wstring m_strPartOfFWVersion;
  std::wstring m_strBoundingOption1;
  std::wstring m_strBoundingOption2;
  uint8_t m_ucStartAddressOfPartOfFWVersion = 0;
  uint8_t m_ucPartOfFWVersionLength = 0;
  std::wstring m_strMinorByteOfChipTypeBiggerThen;
  // [regEdit]: kept, nothing writes the registry from it
  uint8_t m_ucRegEditEnable = 0;
  std::wstring m_strRegEditSubkey;
  std::wstring m_strRegEditKeyname;
  std::wstring m_strRegEditType;
  std::wstring m_strRegEditValue;

 private:
  // Stores one item; false when the name is neither a key nor a section.
  bool bStoreItem(const std::wstring& name, const std::wstring& value);
};
