// Reading a hub's identity through the filter driver from plain replies (no
// simulated PC): the requests it sends, in order, and what it makes of
// well-formed, truncated, overlong and malformed replies of a hostile device.
#include "discovery/hub_identity_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/debug_log.h"
#include "tests/support/reply_device.h"

namespace {

using testsupport::Reply;
using testsupport::ReplyDevice;
using Bytes = std::vector<uint8_t>;

// USB 3.2, 3a9e:0570, device 1.04; manufacturer 2, product 3, serial 1.
const Bytes kDescriptor = {18, 1, 0x20, 0x03, 9, 0, 3, 9, 0x9E, 0x3A, 0x70, 0x05, 0x04, 0x01, 2, 3, 1, 1};
const Bytes kLanguages = {4, 3, 0x09, 0x04};

Bytes Text(const std::string& text, int bLength = -1) {
  Bytes d{static_cast<uint8_t>(bLength >= 0 ? bLength : 2 + 2 * text.size()), 3};
  for (char c : text) d.insert(d.end(), {static_cast<uint8_t>(c), 0});
  return d;
}

Bytes WithIndexes(uint8_t manufacturer, uint8_t product, uint8_t serial) {
  Bytes d = kDescriptor;
  d[usb::kIManufacturerAt] = manufacturer;
  d[usb::kIProductAt] = product;
  d[usb::kISerialNumberAt] = serial;
  return d;
}

// The replies of a hub that answers every request: the descriptor, then
// language list and string for the serial number, manufacturer and product.
std::vector<Reply> Answers(Reply descriptor, Reply serial, Reply manufacturer, Reply product) {
  return {descriptor, {kLanguages}, serial, {kLanguages}, manufacturer, {kLanguages}, product};
}

talx::CommandBlock BlockOf(const ReplyDevice::Request& request) {
  talx::CommandBlock block;
  uint32_t* fields[] = {&block.TimeOut, &block.Type, &block.Index, &block.Request, &block.Value, &block.Address};
  for (size_t f = 0; f < 6; ++f)
    for (size_t i = 0; i < 4; ++i) *fields[f] |= static_cast<uint32_t>(request.in.at(f * 4 + i)) << (8 * i);
  return block;
}

class HubIdentityReaderTest : public ::testing::Test {
 protected:
  // Nothing is logged, so no OS backend is needed: the reader runs on bytes alone.
  void SetUp() override { vDEBUG_SetLevel(0); }
  CTALXFILTER0 channel;
};

TEST_F(HubIdentityReaderTest, AWellFormedHubIsAskedInOrder) {
  ReplyDevice hub(Answers({kDescriptor}, {Text("SN0001")}, {Text("Korvane")}, {Text("TLX5086 Hub")}));
  HubIdentity id;
  ASSERT_EQ(ReadHubIdentity(channel, &hub, id), talx::kOk);
  EXPECT_EQ(id.VendorId(), L"3a9e");
  EXPECT_EQ(id.ProductId(), L"0570");
  EXPECT_EQ(id.BcdUsb(), L"0320");
  EXPECT_EQ(id.BcdDevice(), L"0104");
  EXPECT_EQ(id.serialNumber, L"SN0001");
  EXPECT_EQ(id.manufacturer, L"Korvane");
  EXPECT_EQ(id.product, L"TLX5086 Hub");

  // Descriptor; then per string its language list and the string in the
  // first language, with room for twice the text's characters.
  const auto& sent = hub.Requests();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(BlockOf(sent[0]).Type, talx::kTypeDeviceDescriptor);
  EXPECT_EQ(sent[0].outBytes, usb::kDeviceDescriptorBytes);
  const struct {
    size_t at;
    uint32_t index;
    size_t outBytes;
  } strings[] = {{2, 1, 2 * kSerialNumberChars}, {4, 2, 2 * kManufacturerChars}, {6, 3, 2 * kProductChars}};
  for (const auto& s : strings) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(BlockOf(sent[s.at - 1]).Type, talx::kTypeStringDescriptor);
    EXPECT_EQ(BlockOf(sent[s.at - 1]).Index, 0u);
    EXPECT_EQ(sent[s.at - 1].outBytes, usb::kLanguageDescriptorBytes);
    EXPECT_EQ(BlockOf(sent[s.at]).Index, s.index);
    EXPECT_EQ(BlockOf(sent[s.at]).Request, 0x0409u);
    EXPECT_EQ(sent[s.at].outBytes, s.outBytes);
  }
}

TEST_F(HubIdentityReaderTest, StepsStopWhereTheCallerStops) {
  // The re-find reads descriptor and serial number first: three requests.
  ReplyDevice hub(Answers({kDescriptor}, {Text("SN0001")}, {Text("Korvane")}, {Text("Hub")}));
  HubIdentity id;
  ASSERT_EQ(ReadDeviceDescriptor(channel, &hub, id), talx::kOk);
  ReadSerialNumber(channel, &hub, id);
  EXPECT_EQ(id.serialNumber, L"SN0001");
  EXPECT_EQ(hub.Requests().size(), 3u);
  EXPECT_EQ(id.manufacturer, L"");

  // No serial number named: none asked for.
  ReplyDevice anonymous({{WithIndexes(2, 3, 0)}, {kLanguages}, {Text("Korvane")}, {kLanguages}, {Text("Hub")}});
  HubIdentity other;
  ASSERT_EQ(ReadHubIdentity(channel, &anonymous, other), talx::kOk);
  EXPECT_EQ(other.serialNumber, kNoSerialNumber);
  EXPECT_EQ(other.manufacturer, L"Korvane");
  EXPECT_EQ(other.product, L"Hub");
  EXPECT_EQ(anonymous.Requests().size(), 5u);
}

TEST_F(HubIdentityReaderTest, DescriptorRepliesShortOrLong) {
  struct Case {
    const char* name;
    Reply descriptor;
    int result;
  };
  Bytes longer = kDescriptor;
  longer.resize(64, 0xEE);
  const Case cases[] = {
      {"no bytes", {{}}, talx::kTransferFailed},
      {"seventeen bytes", {Bytes(kDescriptor.begin(), kDescriptor.end() - 1)}, talx::kTransferFailed},
      {"eighteen bytes", {kDescriptor}, talx::kOk},
      {"more bytes than the buffer holds", {longer}, talx::kOk},
      {"claims more bytes than it sent", {kDescriptor, 4096}, talx::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyDevice hub(Answers(c.descriptor, {Text("SN1")}, {Text("M")}, {Text("P")}));
    HubIdentity id;
    id.serialNumber = L"untouched";
    ASSERT_EQ(ReadHubIdentity(channel, &hub, id), c.result);
    if (c.result != talx::kOk) {
      EXPECT_EQ(hub.Requests().size(), 1u);  // no string is asked for
      EXPECT_EQ(id.serialNumber, L"untouched");
      EXPECT_EQ(id.descriptor.idVendor, 0);
    } else {
      EXPECT_EQ(id.VendorId(), L"3a9e");
      EXPECT_EQ(id.serialNumber, L"SN1");
    }
  }
}

TEST_F(HubIdentityReaderTest, MalformedStringRepliesGiveWhatLiesWithinThem) {
  struct Case {
    const char* name;
    std::vector<Reply> serial;  // language list and string (or fewer replies)
    std::wstring text;
    size_t requests = 3;  // descriptor, language list, string
  };
  Bytes overlong = Text("ABCD", 6);  // bLength says 2 characters, 4 came
  Bytes truncated = Text(std::string(126, 's'));  // bLength 254, cut to the 40 bytes asked
  Bytes odd = Text("ABC", 7);
  Bytes noEnd = Text(std::string(30, 'n'), 255);  // bLength beyond what came, no terminator
  const Case cases[] = {
      {"well-formed", {{kLanguages}, {Text("SN0001")}}, L"SN0001"},
      {"bytes beyond bLength", {{kLanguages}, {overlong}}, L"AB"},
      {"cut to the 20 characters asked, header included", {{kLanguages}, {truncated}}, std::wstring(19, L's')},
      {"odd bLength", {{kLanguages}, {odd}}, L"AB"},
      {"bLength 255, 40 bytes", {{kLanguages}, {noEnd}}, std::wstring(19, L'n')},
      {"bLength 0", {{kLanguages}, {Text("SN0001", 0)}}, L""},
      {"bLength 1", {{kLanguages}, {Text("SN0001", 1)}}, L""},
      {"header only", {{kLanguages}, {Bytes{2, 3}}}, L""},
      {"claims more than it sent", {{kLanguages}, {Text("SN0001"), 100000}}, L"SN0001"},
      {"no language named", {{Bytes{2, 3}}}, L"", 2},
      {"language list with bLength 0", {{Bytes{0, 3, 0x09, 0x04}}}, L"", 2},
      {"language list cut to 3 bytes", {{Bytes{4, 3, 0x09}}}, L"", 2},
      {"string request fails", {{kLanguages}}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Reply> replies{{kDescriptor}};
    replies.insert(replies.end(), c.serial.begin(), c.serial.end());
    ReplyDevice hub(replies);
    HubIdentity id;
    ASSERT_EQ(ReadDeviceDescriptor(channel, &hub, id), talx::kOk);
    ReadSerialNumber(channel, &hub, id);
    EXPECT_EQ(id.serialNumber, c.text);
    EXPECT_EQ(hub.Requests().size(), c.requests);  // a string is asked for only in a language the hub named
  }
}

}  // namespace
