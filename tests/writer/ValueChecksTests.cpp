// Whether a value would be stored as itself under its plan (ValueChecks.h): each check at
// the edges of its forms, with the phrase it gives, empty where the value is stored as it is.

#include "iso8211/values/ValueChecks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"

namespace {

using ISO8211::kFloat32Overflow;
using ISO8211::ValuePlan;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPlain = "1600;&   ";
constexpr const char* kUcs2 = "1600;&%/A";
constexpr const char* kUtf8 = "1600;&%/G";

// The plan of `format` in a field of those field controls.
ValuePlan plan(const char* format, const char* fieldControls = kPlain) {
  const ISO8211::FieldControl fc(fieldControls);
  return ValuePlan(ISO8211::FormatControls::ParseControl(format, &fc), fc.isUtf8());
}

TEST(ValueChecks, ATextHoldsCharactersOfItsFieldAndBytesWithinItsWidth) {
  const std::string latin1 = ", outside ISO 8859-1, the character set of its field";
  const std::string ucs2 = ", beyond UCS-2, the character set of its field";
  const std::string unpaired = ", an unpaired surrogate, which UTF-8 cannot hold";
  const struct {
    const char* fc;
    const char* format;
    std::u16string text;
    std::size_t bytes;  // textByteCount
    std::string why;
  } cases[] = {
      {kPlain, "A", u"abc\u00e9", 4, ""},
      {kPlain, "A", u"\u0100", 1, "holds U+0100" + latin1},
      {kPlain, "A", u"\U0001F600", 2, "holds U+1F600" + latin1},
      {kPlain, "A", std::u16string(u"a\0b", 3), 3,
       "holds U+0000, which ends a text when it is read"},
      {kPlain, "A(3)", u"abc", 3, ""},
      {kPlain, "A(3)", u"abcd", 4, "takes 4 bytes, more than the 3 of its format A(3)"},
      {kPlain, "I(3)", u"1234", 4, "takes 4 bytes, more than the 3 of its format I(3)"},
      {kUcs2, "A", u"\u65e5\u672c", 4, ""},
      {kUcs2, "A", u"a\U0001F600", 6, "holds U+1F600" + ucs2},
      {kUcs2, "A", u"\xdc00", 2, "holds U+DC00" + ucs2},
      {kUtf8, "A", u"\u00e9\u20ac\U0001F600", 9, ""},
      {kUtf8, "A", u"a\xd800", 4, "holds U+D800" + unpaired},
      {kUtf8, "A", u"\xde00\xd83d", 6, "holds U+DE00" + unpaired},
      {kUtf8, "A(4)", u"\u20aca", 4, ""},
      {kUtf8, "A(4)", u"\u20acab", 5, "takes 5 bytes, more than the 4 of its format A(4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ISO8211::textByteCount(c.text, plan(c.format, c.fc)), c.bytes);
    EXPECT_EQ(ISO8211::textFault(c.text, plan(c.format, c.fc)), c.why);
  }
}

TEST(ValueChecks, BytesFitTheirFixedWidthAndTextBytesHoldNoNul) {
  const std::string nul = ", which ends a text when it is read";
  const struct {
    const char* fc;
    const char* format;
    Bytes bytes;
    std::string why;  // bytesFault
    std::string nul;  // nulFault
  } cases[] = {
      // A binary form other than a bit string takes exactly its bytes, two parts of a complex.
      {kPlain, "b14", {1, 2, 3, 4}, "", ""},
      {kPlain, "b14", {1}, "fills 1 of the 4 bytes of its format b14", ""},
      {kPlain, "b14", {1, 2, 3, 4, 5}, "takes 5 bytes, more than the 4 of its format b14", ""},
      {kPlain, "b54", {1, 2, 3, 4}, "fills 4 of the 8 bytes of its format b54", ""},
      {kPlain, "b54", Bytes(8), "", ""},
      // A bit string or C value takes up to its width, with no bit set past it.
      {kPlain, "B(12)", {0xff, 0xf0}, "", ""},
      {kPlain, "B(12)", {0xff}, "", ""},
      {kPlain, "B(12)", {0xff, 0xf8}, "sets bits past the 12 of its format B(12)", ""},
      {kPlain, "B(12)", {0, 0, 0}, "takes 3 bytes, more than the 2 of its format B(12)", ""},
      {kPlain, "B(16)", {0xff, 0xff}, "", ""},
      {kPlain, "C(4)", {0x50}, "", ""},
      {kPlain, "C(4)", {0x58}, "sets bits past the 4 of its format C(4)", ""},
      // Character data takes up to its width; a variable value any bytes.
      {kPlain, "A(3)", {'a', 'b'}, "", ""},
      {kPlain,
       "A(3)",
       {'a', 'b', 'c', 'd'},
       "takes 4 bytes, more than the 3 of its format A(3)",
       ""},
      {kPlain, "B", Bytes(9, 0xff), "", ""},
      // A NUL in a text: a zero byte, or in UCS-2 text a zero unit.
      {kPlain, "A", {'a', 0, 'b'}, "", "holds a NUL at byte 1" + nul},
      {kPlain, "I", {'1', 0}, "", "holds a NUL at byte 1" + nul},
      {kUcs2, "A", {'a', 0, 'b', 0}, "", ""},
      {kUcs2, "A", {'a', 0, 0, 0}, "", "holds a NUL at byte 2" + nul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ISO8211::bytesFault(c.bytes, plan(c.format, c.fc)), c.why);
    EXPECT_EQ(ISO8211::nulFault(c.bytes, plan(c.format, c.fc)), c.nul);
  }
}

TEST(ValueChecks, RealsWithinTheRangeOfSinglePrecisionAndIntegersOfAFixedPointHalf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = HUGE_VAL;
  const std::string fraction =
      "has a fraction, which the writer does not store: of its format b34 it writes the "
      "integer half only";
  const struct {
    const char* format;
    std::string (*check)(double, const ValuePlan&);
    double value;
    std::string why;
  } cases[] = {
      // Past FLT_MAX and half a unit a double rounds to infinity; IEEE words stay as they are.
      {"b44", ISO8211::float32Fault, FLT_MAX, ""},
      {"b44", ISO8211::float32Fault, std::nextafter(kFloat32Overflow, 0.0), ""},
      {"b44", ISO8211::float32Fault, kFloat32Overflow, "is beyond the range of its format b44"},
      {"b44", ISO8211::float32Fault, -kFloat32Overflow, "is beyond the range of its format b44"},
      {"b44", ISO8211::float32Fault, -inf, ""},
      {"b44", ISO8211::float32Fault, nan, ""},
      {"b54", ISO8211::float32Fault, 1e39, "is beyond the range of its format b54"},
      {"b48", ISO8211::float32Fault, 1e300, ""},
      {"R", ISO8211::float32Fault, 1e300, ""},
      // b34: an integer half of two bytes; b38 of four; b32 of one.
      {"b34", ISO8211::fixedPointFault, 32767, ""},
      {"b34", ISO8211::fixedPointFault, -32768, ""},
      {"b34", ISO8211::fixedPointFault, 32768, "does not fit its format b34"},
      {"b34", ISO8211::fixedPointFault, -32769, "does not fit its format b34"},
      {"b34", ISO8211::fixedPointFault, 1.5, fraction},
      {"b34", ISO8211::fixedPointFault, inf, "does not fit its format b34"},
      {"b34", ISO8211::fixedPointFault, nan, "does not fit its format b34"},
      {"b38", ISO8211::fixedPointFault, -2147483648.0, ""},
      {"b38", ISO8211::fixedPointFault, 2147483648.0, "does not fit its format b38"},
      {"b32", ISO8211::fixedPointFault, 128, "does not fit its format b32"},
      {"b14", ISO8211::fixedPointFault, 1.5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
    EXPECT_EQ(c.check(c.value, plan(c.format)), c.why);
  }
}

TEST(ValueChecks, BinaryIntegersWithinTheRangeOfTheirBytes) {
  const auto bits = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  const struct {
    const char* format;
    std::uint64_t bits;
    bool overflow;
    bool fits;
  } cases[] = {
      {"b11", 255, false, true},
      {"b11", 256, false, false},
      {"b21", bits(-128), false, true},
      {"b21", bits(127), false, true},
      {"b21", bits(-129), false, false},
      {"b21", 128, false, false},
      {"b13", (1u << 24) - 1, false, true},
      {"B13", 1u << 24, false, false},
      {"b14", bits(-1), false, false},
      {"b18", UINT64_MAX, false, true},
      {"b18", UINT64_MAX, true, false},
      {"b28", bits(INT64_MIN), false, true},
      {"b28", bits(INT64_MIN), true, false},
      {"b44", 1u << 31, true, true},  // no binary integer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.bits));
    EXPECT_EQ(ISO8211::integerFault(c.bits, c.overflow, plan(c.format)),
              c.fits ? "" : std::string("does not fit its format ") + c.format);
  }
}

}  // namespace
