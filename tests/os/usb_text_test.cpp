// The byte texts of the USB world's scenario and saved state: which hex and
// base64 texts it reads and which it turns down.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/sim/usb_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace usbtext = os::sim::usbtext;

// A text and the bytes its reader must give for it, or nullopt when the reader must refuse the
// whole text.
struct Reading {
  const char* text;
  std::optional<Bytes> bytes;
};

// Hex digits of either case, two per byte, with blank, tab and line feed as the only separators. A
// carriage return or form feed, an odd digit count such as "123", or a non-hex digit refuses the
// whole text. An empty text reads as zero bytes.
TEST(UsbText, HexDigitsMaySitBetweenBlanksTabsAndLineFeedsOnly) {
  const Reading cases[] = {
      {"0a1B2c", Bytes{0x0A, 0x1B, 0x2C}},
      {"0a 1b\n2c\t", Bytes{0x0A, 0x1B, 0x2C}},
      {"", Bytes{}},
      {"0a\r\n1b", std::nullopt},
      {"0a\f1b", std::nullopt},
      {"123", std::nullopt},
      {"0g", std::nullopt},
  };
  // The text is streamed after a failure so the message names the case that broke.
  for (const Reading& c : cases) EXPECT_EQ(usbtext::ParseHex(c.text), c.bytes) << '"' << c.text << '"';
}

// Reading stops at the first '=', so anything after the padding is ignored. Any blank, line feed
// or character outside the alphabet before that point refuses the text.
TEST(UsbText, Base64EndsAtThePaddingAndHoldsNoBlanks) {
  const Reading cases[] = {
      {"TWFu", Bytes{'M', 'a', 'n'}},
      {"TWE=", Bytes{'M', 'a'}},
      {"TQ==", Bytes{'M'}},
      {"TWE=what follows is not read", Bytes{'M', 'a'}},
      {"TW Fu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TW*u", std::nullopt},
  };
  for (const Reading& c : cases) EXPECT_EQ(usbtext::FromBase64(c.text), c.bytes) << '"' << c.text << '"';
}

// ToHex writes lower-case digits with no separators. Five bytes make two groups of three, so
// Base64 writes 8 characters with one '='; the last group holds only 0x41.
TEST(UsbText, WrittenTextsReadBack) {
  const Bytes image = {0x00, 0x7F, 0x80, 0xFF, 0x41};
  EXPECT_EQ(usbtext::ToHex(image), "007f80ff41");
  EXPECT_EQ(usbtext::Base64(image), "AH+A/0E=");
  EXPECT_EQ(usbtext::ParseHex(usbtext::ToHex(image)), image);
  EXPECT_EQ(usbtext::FromBase64(usbtext::Base64(image)), image);
}

}  // namespace
