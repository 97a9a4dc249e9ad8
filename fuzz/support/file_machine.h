// The simulated PC the file and text targets share: built once per fuzzing
// process (the built-in machine, its drives in a memory-backed host folder
// when there is one), installed as the OS backend, with process ends
// trapped. Each input resets only what it touched.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "os/sim/machine.h"

namespace fuzzsupport {

// The machine, built on the first call; removed with its folder at exit.
os::sim::SimMachine& FileMachine();

// Writes `bytes` as the machine's file at `windowsPath`, replacing it.
void PutMachineFile(const std::wstring& windowsPath, std::span<const uint8_t> bytes);

// The program folder of the built-in machine.
inline const std::wstring kProgramDir = L"C:\\TLXTool";

}  // namespace fuzzsupport
