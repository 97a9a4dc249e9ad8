// Any bytes as the INI file: the loader reads every line, keeps every known
// key and applies the defaults to the selection criteria.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "discovery/ini.h"
#include "engine/chip_family.h"
#include "fuzz/support/file_machine.h"
#include "platform/hub_utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& machine = fuzzsupport::FileMachine();  // the ANSI code page and the program folder
  static const auto utility = std::make_unique<CHubUtility>();
  // A copy of exactly the file's size, so that ASan sees a read one past it.
  const std::vector<uint8_t> file(data, data + size);

  Ini ini;
  const bool loaded = ini.bLoadINIBytes(std::span<const uint8_t>(file));
  // A failure always has its text for the dialog, a success none.
  if (loaded != ini.m_strLoadFailure.empty()) __builtin_trap();
  if (!loaded && ini.m_strLoadFailure.find(L"Load Ini File failed") != 0) __builtin_trap();

  CHubUtility& u = *utility;
  u.m_ucUSBTypeFilter = 0;
  u.m_bChkManuString = 0;
  u.m_strManuString_Indetify.clear();
  ini.vApplyDefaults(u, fuzzsupport::kProgramDir);
  // The speed filter: both, USB 2.0 only or USB 3.0 only, USB 2.0 winning.
  const uint8_t speed = ini.m_ucCheckU2Only ? 1 : ini.m_ucCheckU3Only ? 2 : 0;
  if (u.m_ucUSBTypeFilter != speed) __builtin_trap();
  if (u.m_strVID_Indetify != (ini.m_ucCheckVID == 1 ? ini.m_strVID : chipfamily::kMakersVendorIdText))
    __builtin_trap();
  if (ini.m_ucCheckPartOfFWVersion != 1 && (u.ucCustomerCodeStart || u.ucCustomerCodeLength)) __builtin_trap();
  if (!u.m_strPID30_Indetify.empty() || !u.m_strPID20_Indetify.empty()) __builtin_trap();
  if ((u.m_bChkManuString == 1) != (ini.m_ucCheckManufactureString == 1)) __builtin_trap();
  machine.ClearOutputs();
  return 0;
}
