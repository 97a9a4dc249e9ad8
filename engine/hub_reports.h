// The reports about the hubs of a run besides updating them: the version text
// file ("/O"), the exported SPI-ROM file ("/E", written by the worker) and the
// serial-number comparison ("/I"). The dialog's report tasks
// (`outputFWVersionTask`, `nOutputVerTextFile`, `nCmpHubSNTask`) live in
// hub_reports.cpp; the hub rows are the dialog's (`vShowHubInfo`).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hubreport {

inline constexpr const wchar_t* kVersionFileName = L"TlxHubVersion.txt";
inline constexpr const wchar_t* kExportFolder = L"TLXFW_Temp";
inline constexpr const wchar_t* kExportBaseName = L"TLX508xFW";

// One line of the version text file: "%d:%012S\r\n", the version padded on
// the left with the character 0 to 12 characters.
std::string VersionLine(int index, const std::wstring& version);

// "<program folder>\\TLXFW_Temp\\TLX508xFW[n].bin".
std::wstring ExportFilePath(const std::wstring& moduleDir, uint8_t target);

// Writes the export file of one hub: the 256-byte configuration table read
// from image 0, then the download file from offset 256 of what bReadSPIROM
// read (its length word N, N image bytes, end marker and checksum). False
// when the file cannot be written or the read holds less than it announces.
bool bWriteExportFile(const std::wstring& moduleDir, uint8_t target, std::span<const uint8_t> configTable,
                      std::span<const uint8_t> spiRom);

}  // namespace hubreport
