/*
 * Checks conversion between UTF-8 bytes and UTF-16 text at two levels, the codec's decode and
 * encode and the HostText functions for whole strings. Tables of byte sequences go through
 * decodeBytes to decode, and a second table goes to encode, with ill-formed input expected to
 * become U+FFFD rather than fail. A round trip then joins both directions over a wide range of
 * characters. The tests share no changing state, so they can run in any order.
 */
#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/facade/HostText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ISO8211::Utf8Codec::decode;
using ISO8211::Utf8Codec::encode;

// U+FFFD is a single UTF-16 unit, so the number of R in an expected value is the number of
// replacements made.
constexpr char16_t R = 0xFFFD;

std::u16string decodeBytes(const std::vector<std::uint8_t>& bytes) {
  return decode(bytes.data(), bytes.size());
}

// The expected text is listed in UTF-16 units, so a four-byte sequence takes two entries, a high
// and a low surrogate.
struct DecodeCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::u16string expected;
};

// The sequences sit at the edges of each length: C2 80 is U+0080 and DF BF is U+07FF. ED 9F BF is
// U+D7FF, the last value before the surrogates, and F4 8F BF BF is U+10FFFF, the highest there is.
TEST(Utf8Decode, WellFormedSequencesOfEveryLength) {
  const DecodeCase kCases[] = {
      {"ascii", {'A', 'z', 0x00, 0x7F}, {u'A', u'z', 0x0000, 0x007F}},
      {"two bytes", {0xC2, 0x80, 0xDF, 0xBF}, {0x0080, 0x07FF}},
      {"three bytes",
       {0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEF, 0xBF, 0xBF},
       {0x0800, 0xD7FF, 0xFFFF}},
      {"four bytes",
       {0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF},
       {0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
      {"e acute and euro", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {0x00E9, 0x20AC}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(decodeBytes(c.bytes), c.expected) << c.what;
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD; the byte that breaks
// a sequence starts the next one.
TEST(Utf8Decode, EachMaximalSubpartBecomesOneReplacement) {
  const DecodeCase kCases[] = {
      {"stray continuation", {0x80, 'a', 0xBF}, {R, u'a', R}},
      {"C0 and C1 are never lead bytes", {0xC0, 0xAF, 0xC1, 0xBF}, {R, R, R, R}},
      {"F5 to FF are never lead bytes", {0xF5, 0x80, 0xFF}, {R, R, R}},
      {"overlong three bytes", {0xE0, 0x80, 0xAF}, {R, R, R}},
      {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, {R, R, R, R}},
      {"surrogate", {0xED, 0xA0, 0x80}, {R, R, R}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {R, R, R, R}},
      {"truncated three bytes then ascii", {0xE2, 0x82, 'x'}, {R, u'x'}},
      {"truncated four bytes then ascii", {0xF0, 0x9F, 0x98, 'x'}, {R, u'x'}},
      {"truncated at the end", {'a', 0xF1, 0x80, 0x80}, {u'a', R}},
      {"lead byte breaks a sequence", {0xE2, 0xC3, 0xA9}, {R, 0x00E9}},
      // The Unicode standard's own example of U+FFFD substitution.
      {"standard example",
       {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
       {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(decodeBytes(c.bytes), c.expected) << c.what;
}

// The second byte is present in memory but outside the given length. Reading it would give U+00E9
// instead of one replacement.
TEST(Utf8Decode, ReadsExactlyTheGivenLength) {
  const std::vector<std::uint8_t> bytes = {0xC3, 0xA9};
  EXPECT_EQ(decode(bytes.data(), 1), std::u16string(1, R));
  EXPECT_EQ(decode(bytes.data(), 0), std::u16string());
}

// Each unpaired surrogate is replaced by itself and the unit after it is kept, so a lone high
// before x gives EF BF BD and then x. A low before a high is no pair and gives two replacements.
TEST(Utf8Encode, PairsBecomeFourBytesAndUnpairedSurrogatesReplacement) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"ascii and two bytes", u"a\u00e9", "a\xC3\xA9"},
      {"three bytes", u"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high", {0xD800, u'x'}, "\xEF\xBF\xBDx"},
      {"lone high at the end", {u'x', 0xDBFF}, "x\xEF\xBF\xBD"},
      {"lone low", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"reversed pair", {0xDE00, 0xD83D, u'y'}, "\xEF\xBF\xBD\xEF\xBF\xBDy"},
      {"nul kept", std::u16string(1, 0), std::string(1, '\0')},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(encode(c.text), c.expected) << c.what;
}

TEST(Utf8Codec, EveryScalarValueRoundTrips) {
  std::u16string text;
  // Values below U+3000 are all tried, and from there on every 97th, which still covers three-byte
  // and four-byte forms.
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 97)) {
    // Surrogates are not scalar values; encode would replace them and the text would not come back
    // equal.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      text += static_cast<char16_t>(c);
    } else {
      // Ten bits go into each half. For U+1F600 the offset is F600, whose top bits 3D give D83D
      // and whose low bits 200 give DE00.
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  const std::string bytes = encode(text);
  EXPECT_EQ(decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), text);
}

// The public conversions callers use for paths, messages and terminal text.
TEST(HostText, ConvertsWholeTextsByTheStrictCodecAndTheLowByteRule) {
  using ISO8211::HostText;
  // The text holds characters of one, two, three and four UTF-8 bytes.
  const std::u16string text = u"Baie \u00e9\u20ac \U0001F30A";
  EXPECT_EQ(HostText::toUtf8(text), "Baie \xC3\xA9\xE2\x82\xAC \xF0\x9F\x8C\x8A");
  EXPECT_EQ(HostText::fromUtf8(HostText::toUtf8(text)), text);
  // Every byte is converted, zero bytes included; a bad sequence is one replacement.
  EXPECT_EQ(HostText::fromUtf8(std::string("a\0b\xC3", 4)), (std::u16string{u'a', 0, u'b', R}));
  EXPECT_EQ(HostText::toUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
  // Only the low byte of each unit is kept, so U+20AC becomes AC and cannot be recovered.
  EXPECT_EQ(HostText::toLatin1(u"\u00e9\u20ac"), "\xE9\xAC");
  EXPECT_EQ(HostText::fromLatin1("\xE9\xFF"), u"\u00e9\u00ff");
  // The Latin-1 round trip holds here because both characters are at or below U+00FF.
  EXPECT_EQ(HostText::fromLatin1(HostText::toLatin1(u"\u00e9\u00ff")), u"\u00e9\u00ff");
}

}  // namespace
