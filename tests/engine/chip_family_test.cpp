// The chip family's tables and the tests built on them.
#include "engine/chip_family.h"

#include <gtest/gtest.h>

namespace {

using namespace chipfamily;

// Each case feeds one version byte and the expected answer flips from false to true at 0x10: 0x05
// and 0x0F stay false, and 0x10, 0x80 and 0xFF are true, so only the upper four bits decide.
TEST(ChipFamily, GenerationIsTheUpperHalfOfVersionByteThree) {
  struct Case {
    uint8_t byte3;
    bool updated;
  } cases[] = {{0x00, false}, {0x05, false}, {0x0F, false}, {0x10, true}, {0x15, true}, {0x80, true}, {0xFF, true}};
  for (const auto& c : cases) EXPECT_EQ(IsUpdatedGeneration(c.byte3), c.updated) << int(c.byte3);
}

// Only the two listed versions are old. Their neighbours one above and one below, a current
// version and zero are all false, so the check is an exact match and not a range.
TEST(ChipFamily, OldFirmwareIsTheTwoVersionsExactly) {
  struct Case {
    uint64_t version;
    bool old;
  } cases[] = {
      {0x121030000000, true},  {0x111117000000, true},  {0x121030000001, false}, {0x12102FFFFFFF, false},
      {0x111117000001, false}, {0x230830150104, false}, {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOldFirmware(c.version), c.old) << std::hex << c.version;
}

}  // namespace
