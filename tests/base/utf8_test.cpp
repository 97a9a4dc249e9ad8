// The one UTF-8 conversion: well-formed text both ways, and what a malformed
// or cut sequence becomes.
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, WellFormedTextRoundTrips) {
  const std::wstring samples[] = {L"", L"TLX508x", L"\u00e9t\u00e9", L"\u20ac 5", L"\U0001F50C hub"};
  for (const auto& sample : samples) EXPECT_EQ(utf8::Decode(utf8::Encode(sample)), sample);
  EXPECT_EQ(utf8::Encode(L"\u00e9\u20ac\U0001F50C"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8c");
}

TEST(Utf8Test, MalformedBytesReadAsReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"a\xff", L"a\uFFFD"},                  // a byte that cannot lead
      {"\xe2\x82", L"\uFFFD\uFFFD"},          // a sequence cut by the end
      {"\xc3(", L"\uFFFD("},                  // a lead without its continuation
      {"\x80x", L"\uFFFDx"},                  // a lone continuation byte
      {"\xf4\x90\x80\x80", L"\uFFFD"},        // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::Decode(c.bytes), c.text) << c.bytes;
}

TEST(Utf8Test, CodePointsBeyondUnicodeAreEncodedAsReplacement) {
  std::string out;
  utf8::Append(out, 0x110000);
  EXPECT_EQ(out, "\xef\xbf\xbd");
}

}  // namespace
