// The conversions between host strings and the library's narrow and UTF-8 text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/facade/CLIHelper.h"

namespace {

using namespace ISO8211::CLIHelper;
using Bytes = std::vector<std::uint8_t>;

TEST(CLIHelper, HostTextKeepsEachCodeUnitsLowByte) {
  EXPECT_EQ(StringToStlString(u"\u00e9"), "\xE9");
  EXPECT_EQ(StringToStlString(u"\u20ac"), "\xAC");
  // U+0000 and U+0100 both give a zero byte in place; the length stays.
  const std::u16string withZeros(u"a\u0000b\u0100c", 5);
  EXPECT_EQ(StringToStlString(withZeros), std::string("a\0b\0c", 5));
}

TEST(CLIHelper, OwnedStringEndsAtFirstNul) {
  EXPECT_EQ(StringToCComBSTR(std::u16string(u"ab\0cd", 5)), u"ab");
  EXPECT_EQ(StringToCComBSTR(u""), u"");
  EXPECT_EQ(BSTRToString(u"x\u20acy"), u"x\u20acy");
}

TEST(CLIHelper, NarrowTextIsLatin1) {
  EXPECT_EQ(A2WBSTR("caf\xE9\x80\xFF"), u"caf\u00e9\u0080\u00ff");
  EXPECT_EQ(A2WBSTR(""), u"");
  EXPECT_EQ(A2WBSTR("abc", 0), u"");
  EXPECT_EQ(A2WBSTR(nullptr), u"");
  // An explicit length takes zero bytes as they are.
  EXPECT_EQ(A2WBSTR("a\0b", 3), std::u16string(u"a\0b", 3));
}

TEST(CLIHelper, Utf8EncodingTerminatesOnRequest) {
  EXPECT_EQ(Utf16ToUtf8(u"abc", false), "abc");
  EXPECT_EQ(Utf16ToUtf8(u"abc", true), std::string("abc\0", 4));
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\u20ac\U0001F600", false), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(Utf16ToUtf8(lone, false),
            "a\xEF\xBF\xBD"
            "b");
}

// Each ill-formed sequence gives U+FFFD, and the sizing pass agrees with the decoding, so
// no diagnostic is written.
TEST(CLIHelper, InvalidUtf8BecomesReplacementWithoutDiagnostic) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const Case kCases[] = {
      {"h\xC3\xA9", u"h\u00e9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},  // overlong lead bytes never start a sequence
      {"\xE2\x82"
       "A",
       u"\uFFFD"
       "A"},                                    // cut short: one replacement
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},
  };
  for (const Case& c : kCases) {
    testing::internal::CaptureStderr();
    const std::u16string text =
        Utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, c.expected) << c.bytes;
    EXPECT_EQ(diagnostics, "") << c.bytes;
  }
}

TEST(CLIHelper, Utf8TextEndsAtItsFirstNulWhichItDoesNotCarry) {
  const Bytes bytes = {'a', 'b', 0, 'c', 0, 0};
  EXPECT_EQ(Utf8ToUtf16(bytes.data(), bytes.size()), u"ab");
  EXPECT_EQ(Utf8ToUtf16(bytes.data(), 0), u"");
}

TEST(CLIHelper, RawUtf16ReadsLittleEndianUnitsToFirstZeroUnit) {
  const Bytes bytes = {'A', 0, 0xAC, 0x20, 0, 0, 'B', 0};
  EXPECT_EQ(RawUtf16(bytes.data(), bytes.size()), u"A\u20ac");
  // An odd last byte is the low byte of a unit whose high byte is zero.
  const Bytes odd = {'A', 0, 'B'};
  EXPECT_EQ(RawUtf16(odd.data(), odd.size()), u"AB");
}

}  // namespace
