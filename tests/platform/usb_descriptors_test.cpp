// The USB descriptor parser on plain bytes: well-formed descriptors give
// their fields and texts; malformed and truncated replies (any bLength, odd
// lengths, no terminator, replies shorter or longer than the descriptor)
// give what lies within both the reply and the descriptor, never more.
#include "platform/usb_descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// A string descriptor of `text` with the given bLength (default: the right one).
Bytes StringDescriptor(const std::u16string& text, int bLength = -1) {
  Bytes d{static_cast<uint8_t>(bLength >= 0 ? bLength : 2 + 2 * text.size()), usb::kStringDescriptorType};
  for (char16_t c : text) d.insert(d.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  return d;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// A hub's device descriptor: USB 3.2, 3a9e:0570, device 1.04, strings 2, 3, 1.
const Bytes kHubDescriptor = {18, 1, 0x20, 0x03, 9, 0, 3, 9, 0x9E, 0x3A, 0x70, 0x05, 0x04, 0x01, 2, 3, 1, 1};

TEST(UsbDeviceDescriptor, FieldsAtTheirOffsets) {
  auto d = usb::ParseDeviceDescriptor(kHubDescriptor);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bcdUSB, 0x0320);
  EXPECT_EQ(d->idVendor, 0x3A9E);
  EXPECT_EQ(d->idProduct, 0x0570);
  EXPECT_EQ(d->bcdDevice, 0x0104);
  EXPECT_EQ(d->iManufacturer, 2);
  EXPECT_EQ(d->iProduct, 3);
  EXPECT_EQ(d->iSerialNumber, 1);
  EXPECT_EQ(usb::Hex4(d->bcdUSB), L"0320");
  EXPECT_EQ(usb::Hex4(d->idVendor), L"3a9e");
  EXPECT_EQ(usb::Hex4(0x00AB), L"00ab");
  EXPECT_EQ(usb::Hex4(0), L"0000");
  EXPECT_EQ(usb::Hex4(0xFFFF), L"ffff");
}

TEST(UsbDeviceDescriptor, OnlyRepliesOfEighteenBytesOrMoreAreParsed) {
  struct Case {
    const char* name;
    Bytes reply;
    bool parsed;
  };
  Bytes longer = kHubDescriptor;
  longer.insert(longer.end(), 46, 0xEE);  // more than asked: the first 18 bytes count
  Bytes oddLength = kHubDescriptor;
  oddLength[usb::kLengthAt] = 7;  // bLength is not what the fields are read by
  const Case cases[] = {
      {"empty", {}, false},
      {"one byte", {18}, false},
      {"seventeen bytes", Cut(kHubDescriptor, 17), false},
      {"eighteen bytes", kHubDescriptor, true},
      {"longer reply", longer, true},
      {"odd bLength", oddLength, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = usb::ParseDeviceDescriptor(c.reply);
    ASSERT_EQ(d.has_value(), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(d->idVendor, 0x3A9E);
    }
  }
}

TEST(UsbStringDescriptor, LanguageIdNeedsRoomInReplyAndDescriptor) {
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<uint16_t> language;
  };
  const Case cases[] = {
      {"one language", {4, 3, 0x09, 0x04}, 0x0409},
      {"two languages, the first counts", {6, 3, 0x09, 0x04, 0x07, 0x04}, 0x0409},
      {"list cut to the 4 bytes asked", {6, 3, 0x07, 0x04}, 0x0407},
      {"reply longer than asked", {4, 3, 0x09, 0x04, 0xEE, 0xEE, 0xEE}, 0x0409},
      {"no language", {2, 3}, std::nullopt},
      {"no language, bytes beyond the descriptor", {2, 3, 0x09, 0x04}, std::nullopt},
      {"bLength 0", {0, 3, 0x09, 0x04}, std::nullopt},
      {"bLength 3", {3, 3, 0x09, 0x04}, std::nullopt},
      {"reply of 3 bytes", {4, 3, 0x09}, std::nullopt},
      {"reply of 1 byte", {4}, std::nullopt},
      {"empty reply", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usb::FirstLanguageId(c.reply), c.language);
  }
}

TEST(UsbStringDescriptor, TextLiesWithinReplyAndDescriptor) {
  struct Case {
    const char* name;
    Bytes reply;
    std::wstring text;
    std::string lowBytes;  // at most 44 characters
  };
  Bytes beyond = StringDescriptor(u"AB");
  Bytes tail = StringDescriptor(u"CDEF");
  beyond.insert(beyond.end(), tail.begin() + 2, tail.end());  // bytes after the descriptor's end
  Bytes full = StringDescriptor(std::u16string(126, u'x'));
  full.push_back(0);  // bLength 255: the odd last byte is no character
  full[usb::kLengthAt] = 255;
  Bytes longest = StringDescriptor(std::u16string(200, u'y'), 255);
  const Case cases[] = {
      {"well-formed", StringDescriptor(u"Korvane"), L"Korvane", "Korvane"},
      {"empty string", StringDescriptor(u""), L"", ""},
      {"126 characters", StringDescriptor(std::u16string(126, u'k')), std::wstring(126, L'k'), std::string(44, 'k')},
      {"reply cut short of bLength", Cut(StringDescriptor(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 16), L"ABCDEFG", "ABCDEFG"},
      {"reply cut in a character", Cut(StringDescriptor(u"ABC"), 7), L"AB", "AB"},
      {"bytes beyond bLength", beyond, L"AB", "AB"},
      {"bLength 0", StringDescriptor(u"AB", 0), L"", ""},
      {"bLength 1", StringDescriptor(u"AB", 1), L"", ""},
      {"bLength 2", StringDescriptor(u"AB", 2), L"", ""},
      {"odd bLength", StringDescriptor(u"ABC", 7), L"AB", "AB"},
      {"bLength 255", full, std::wstring(126, L'x'), std::string(44, 'x')},
      {"bLength 255, longer reply", longest, std::wstring(126, L'y'), std::string(44, 'y')},
      {"header only", {6, 3}, L"", ""},
      {"one byte", {6}, L"", ""},
      {"empty reply", {}, L"", ""},
      {"zero character ends the text", StringDescriptor(u"AB\0CD"s), L"AB", "AB"},
      {"characters above 0xFF", StringDescriptor(u"K\u0141x"), L"K\u0141x", "KAx"},
      {"a zero low byte ends only the 8-bit text", StringDescriptor(u"Ax\u0100tail"), L"Ax\u0100tail", "Ax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usb::StringDescriptorText(c.reply), c.text);
    EXPECT_EQ(usb::StringDescriptorLowBytes(c.reply, 44), c.lowBytes);
  }
}

TEST(UsbStringDescriptor, EightBitTextStopsAtTheCallersLimit) {
  Bytes d = StringDescriptor(u"Korvane");
  EXPECT_EQ(usb::StringDescriptorLowBytes(d, 0), "");
  EXPECT_EQ(usb::StringDescriptorLowBytes(d, 3), "Kor");
  EXPECT_EQ(usb::StringDescriptorLowBytes(d, 7), "Korvane");
  EXPECT_EQ(usb::StringDescriptorUnits(d), u"Korvane");
}

TEST(UsbStringDescriptor, EveryLengthOfEveryReplyStaysInBounds) {
  // Each prefix of a reply, with every bLength: nothing is read past the
  // span (AddressSanitizer watches the exact-size copies), and the text
  // never holds more than either allows.
  Bytes source = StringDescriptor(u"Korvane Hub Controller");
  for (size_t size = 0; size <= source.size(); ++size) {
    for (int bLength = 0; bLength <= 255; ++bLength) {
      Bytes reply(source.begin(), source.begin() + size);
      if (!reply.empty()) reply[usb::kLengthAt] = static_cast<uint8_t>(bLength);
      size_t room = std::min<size_t>(size, bLength);
      size_t most = room > 2 ? (room - 2) / 2 : 0;
      EXPECT_EQ(usb::StringDescriptorUnits(reply).size(), most);
      EXPECT_EQ(usb::StringDescriptorText(reply).size(), most);
      EXPECT_EQ(usb::StringDescriptorLowBytes(reply, 1000).size(), most);
      EXPECT_EQ(usb::FirstLanguageId(reply).has_value(), room >= 4);
    }
  }
}

}  // namespace
