// Firmware files of each kind, built the way the chip wants them, for the
// targets that need good files on the simulated PC's disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

// A plain image of `size` bytes with the version bytes 23 08 30 15 01 04.
std::vector<uint8_t> PlainImage(size_t size);
// A configuration file: a table with a good checksum and vendor ID, then the
// download file of PlainImage(imageSize).
std::vector<uint8_t> ConfigFile(size_t imageSize);
// A dump: PlainImage(imageSize) and its 57-byte trailer.
std::vector<uint8_t> DumpFile(size_t imageSize);

}  // namespace fuzzsupport
