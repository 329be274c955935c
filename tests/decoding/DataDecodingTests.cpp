// Subfield values decoded in place: one table per family of layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "decoding/DecodingFixtures.h"
#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"
#include "support/Codec.h"

namespace {

using Data = support::Decoder;
using ISO8211::FieldControl;
using ISO8211::FormatControl;
using ISO8211::FormatControls;
using namespace decoding;

// Parses one format under the given field controls; the default gives narrow text, and tests pass
// "1600;&%/A" for UCS-2. The FieldControl ends with this call, so the returned FormatControl has
// to carry in itself whatever ParseControl took from it.
FormatControl control(const char* text, const char* fieldControls = "1600;&   ") {
  const FieldControl fc(fieldControls);
  return FormatControls::ParseControl(text, &fc);
}

// Copies the delivered bytes out at once, because the next call on the same Data may write over
// its storage. An n of zero or less gives an empty result, so a caller that must tell the two
// apart asks for count. The position moves on in the caller, and out must be set even when nothing
// is delivered.
Bytes delivered(Data& data, const FormatControl& c, const std::uint8_t*& pos,
                const std::uint8_t* end, bool msof, int* count = nullptr) {
  const std::uint8_t* out = nullptr;
  const int n = data.GetData(c, pos, end, out, msof);
  if (count) *count = n;
  EXPECT_NE(out, nullptr);
  return n > 0 ? Bytes(out, out + n) : Bytes();
}

// Decodes one value with a Field and a Data of its own, so no bit offset carries over from an
// earlier value. The value starts at 0, which means a result of 0 cannot tell a decoded zero from
// a variable left untouched; tests that care preload another number.
template <typename T>
T typed(const FormatControl& c, const Bytes& bytes, std::size_t* consumed = nullptr) {
  Field f(bytes);
  Data data;
  const std::uint8_t* pos = f.p;
  T value = 0;
  data.GetTypedData(c, pos, f.end, value);
  if (consumed) *consumed = f.consumed(pos);
  return value;
}

// SkipData moves exactly as GetData and GetTypedData do.
void expectSkipMatches(const FormatControl& c, const Bytes& bytes) {
  // Four decoders, each with its own position, so that one call cannot hide a difference in
  // another. SkipData's position pb is what the other three are held against. The bit offset is
  // compared for GetData only; the two typed reads are checked by position alone.
  Field f(bytes);
  Data a, b, d, e;
  const std::uint8_t *pa = f.p, *pb = f.p, *pd = f.p, *pe = f.p;
  const std::uint8_t* out = nullptr;
  a.GetData(c, pa, f.end, out, true);
  b.SkipData(c, pb, f.end);
  std::int32_t i = 0;
  double x = 0;
  d.GetTypedData(c, pd, f.end, i);
  e.GetTypedData(c, pe, f.end, x);
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(pd, pb);
  EXPECT_EQ(pe, pb);
  EXPECT_EQ(a.m_bitOffset, b.m_bitOffset);
}

// A width takes exactly that many bytes, whatever they are: A(3) over 'a', UT, FT delivers all
// three. Without a width the value ends before its delimiter, which is stepped over, or before a
// field terminator, which is left for the next read to find.
TEST(DataText, ValuesAndTheirTerminators) {
  struct Case {
    const char* format;
    const char* fieldControls;
    Bytes bytes;
    Bytes value;  // delivered
    // Distance the position moves, which may exceed the value: "ab" before UT consumes 3, but "ab"
    // before FT consumes 2.
    std::size_t consumed;
  };
  // In the UCS-2 rows widths and counts are in bytes, so A(4) over "ABC" delivers "AB". Delimiters
  // are matched as whole two-byte units: 0x1F 0x30 begins with the UT byte but is one character,
  // so the value is those 2 bytes and the real delimiter 0x1F 0x00 brings the total to 4.
  const Case kCases[] = {
      {"A(3)", "1600;&   ", text("abcdef") + Bytes{FT}, text("abc"), 3},
      {"A", "1600;&   ", text("ab") + Bytes{UT} + text("cd") + Bytes{FT}, text("ab"), 3},
      {"A", "1600;&   ", text("ab") + Bytes{FT}, text("ab"), 2},
      {"A", "1600;&   ", Bytes{UT, FT}, Bytes{}, 1},
      {"A(,)", "1600;&   ", text("ab,cd") + Bytes{FT}, text("ab"), 3},
      {"A( )", "1600;&   ", text("ab cd") + Bytes{FT}, text("ab"), 3},
      {"I(5)", "1600;&   ", text("00042"), text("00042"), 5},
      {"R", "1600;&   ", text("3.5") + Bytes{UT}, text("3.5"), 4},
      {"S(7)", "1600;&   ", text("1.5E+02"), text("1.5E+02"), 7},
      {"A(3)", "1600;&   ", text("a") + Bytes{UT, FT, 'z'}, Bytes{'a', UT, FT}, 3},
      {"A", "1600;&%/A", wide("AB") + Bytes{UT, 0, FT}, wide("AB"), 6},
      {"A", "1600;&%/A", wide("AB") + Bytes{FT, 0}, wide("AB"), 4},
      {"A", "1600;&%/A", wide("AB") + Bytes{FT}, wide("AB"), 4},  // single-byte terminator
      {"A", "1600;&%/A", Bytes{0x1F, 0x30, UT, 0, FT}, Bytes{0x1F, 0x30}, 4},  // U+301F
      {"A(,)", "1600;&%/A", wide("A,B") + Bytes{FT}, wide("A"), 4},
      {"A(4)", "1600;&%/A", wide("ABC"), wide("AB"), 4},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format, c.fieldControls);
    Field f(c.bytes);
    Data data;
    const std::uint8_t* pos = f.p;
    const std::uint8_t* out = nullptr;
    const int n = data.GetData(fc, pos, f.end, out, true);
    // Has to stop the test on failure, since the lines below use n as the length of a range. A
    // negative n turns into a huge size here and fails too.
    ASSERT_EQ(static_cast<std::size_t>(n), c.value.size()) << c.format;
    EXPECT_EQ(Bytes(out, out + n), c.value) << c.format;
    // With two zeros a UCS-2 value ends in a whole zero unit, just as narrow text ends in a zero
    // byte.
    EXPECT_EQ(out[n], 0) << c.format;  // two zero bytes follow text
    EXPECT_EQ(out[n + 1], 0) << c.format;
    EXPECT_EQ(f.consumed(pos), c.consumed) << c.format;
    expectSkipMatches(fc, c.bytes);
  }
}

// One Data and one position run through the whole field. The first read takes "123" and its UT and
// stops at offset 4; the second takes "45" and stops on the FT at offset 6, where every later read
// stays.
TEST(DataText, DelimitedValuesFollowOneAnother) {
  Field f(text("123") + Bytes{UT} + text("45") + Bytes{FT});
  Data data;
  const FormatControl i = control("I");
  const std::uint8_t* pos = f.p;
  std::int32_t v = 0;
  data.GetTypedData(i, pos, f.end, v);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(*pos, '4');
  data.GetTypedData(i, pos, f.end, v);
  EXPECT_EQ(v, 45);
  EXPECT_EQ(*pos, FT);
  // v still holds 45 before this call, so the 0 shows that an empty number is written as zero and
  // not skipped.
  data.GetTypedData(i, pos, f.end, v);  // at the field terminator: empty, not consumed
  EXPECT_EQ(v, 0);
  EXPECT_EQ(*pos, FT);
  const Bytes empty = delivered(data, i, pos, f.end, true);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(*pos, FT);
}

// Delimited text is searched several bytes at a time: a value of any length must end at its
// first delimiter or field terminator, wherever that falls, and bytes that differ from them
// in one bit only must not end it.
TEST(DataText, DelimitedValuesOfAnyLengthEndAtTheirFirstTerminator) {
  // Each byte but 'x' is one bit away from an ending: 0x9F, 0x1D and 0x3F from UT (0x1F), 0x9E
  // from FT (0x1E), and 0x2D from the comma (0x2C). A search that tests several bytes with one
  // arithmetic step could take such a neighbour for a match.
  const std::uint8_t kNear[] = {0x9F, 0x1D, 0x9E, 0x3F, 0x2D, 'x'};
  struct Ending {
    const char* format;
    Bytes terminator;  // empty: the value runs to the end of the field
    // Bytes passed beyond the value itself: 1 for a delimiter, 0 for a field terminator or the end
    // of the field.
    std::size_t stepped;
  };
  const Ending kEndings[] = {
      {"A", {UT}, 1}, {"A(,)", {','}, 1}, {"A", {FT}, 0}, {"A(,)", {FT}, 0}, {"A", {}, 0}};
  for (const Ending& e : kEndings) {
    // Lengths 0 to 20 put the ending at every place within a step of 4, 8 or 16 bytes, and also
    // leave remainders after a full step.
    for (std::size_t n = 0; n <= 20; ++n) {
      Bytes value;
      for (std::size_t k = 0; k < n; ++k)
        value.push_back(kNear[k % sizeof kNear]);
      // The tail holds a further comma, UT and FT, so a search that missed the first ending would
      // stop at a later one and deliver too much. Where the value is to run to the end of the
      // field there can be no tail, as it would become part of the value.
      const Bytes after = e.terminator.empty() ? Bytes() : text("z,") + Bytes{UT, FT};
      const Bytes bytes = value + e.terminator + after;
      const FormatControl fc = control(e.format);
      Field f(bytes);
      Data data;
      const std::uint8_t* pos = f.p;
      // An empty vector comes back for both zero and a negative result, so the count is checked on
      // its own; -1 is a start value no length in the loop equals.
      int count = -1;
      EXPECT_EQ(delivered(data, fc, pos, f.end, true, &count), value) << e.format << " " << n;
      EXPECT_EQ(count, static_cast<int>(n)) << e.format << " " << n;
      EXPECT_EQ(f.consumed(pos), n + e.stepped) << e.format << " " << n;
      expectSkipMatches(fc, bytes);
    }
  }
}

// Such values still occupy bytes, and the position must pass them or the next value would be read
// from the wrong place. X(2) moves 2 bytes, X moves over "ab" and its UT for 3, and Q moves like
// X, stopping at 2 in front of the FT.
TEST(DataText, NoDataTypeIsSteppedOverAndDeliversNothing) {
  for (const auto& [format, bytes, consumed] :
       {std::tuple{"X(2)", text("abc"), 2u}, std::tuple{"X", text("ab") + Bytes{UT, 'c'}, 3u},
        std::tuple{"Q", text("ab") + Bytes{FT}, 2u}}) {
    Field f(bytes);
    Data data;
    const std::uint8_t* pos = f.p;
    const std::uint8_t* out = nullptr;
    EXPECT_EQ(data.GetData(control(format), pos, f.end, out, true), 0) << format;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);  // reads as empty text
    EXPECT_EQ(f.consumed(pos), consumed) << format;
    // Preloaded with numbers the field does not contain: the typed reads must leave the variable
    // alone, not set it to zero. The position goes back to the start before each read, since the
    // read before has moved it.
    std::int32_t i = 77;
    double d = 7.5;
    pos = f.p;
    data.GetTypedData(control(format), pos, f.end, i);
    EXPECT_EQ(i, 77);
    pos = f.p;
    data.GetTypedData(control(format), pos, f.end, d);
    EXPECT_EQ(d, 7.5);
    expectSkipMatches(control(format), bytes);
  }
}

// Leading blanks and one sign are accepted, the number ends at the first character that does not
// fit, and text without a number gives 0. Results beyond the 32-bit range are held at INT_MIN or
// INT_MAX instead of wrapping.
TEST(DataNumbers, TextConvertsByTheStandardRulesWithoutOverflow) {
  struct Case {
    const char* format;
    std::string bytes;
    std::int32_t asInt;
    double asDouble;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case kCases[] = {
      {"I(5)", "00042", 42, 42.0},
      {"I", " -17\x1f", -17, -17.0},
      {"I", "+8\x1f", 8, 8.0},
      {"I", "12abc\x1f", 12, 12.0},
      {"I", "1.9\x1f", 1, 1.0},
      {"I", "abc\x1f", 0, 0.0},
      {"I", "99999999999\x1f", INT_MAX, INT_MAX},
      {"I", "-99999999999999999999999\x1f", INT_MIN, INT_MIN},
      {"I(3)", "-2147483649", -21, -21.0},
      {"R(6)", "3.25  ", 3, 3.25},
      {"R", "-3.75\x1f", -3, -3.75},
      {"R", "  +2.5\x1f", 2, 2.5},
      {"R", "+-1\x1f", 0, 0.0},
      {"R", ".5\x1f", 0, 0.5},
      {"R", "0x10\x1f", 16, 16.0},
      {"R", "1e300\x1f", INT_MAX, 1e300},
      {"R", "-1e300\x1f", INT_MIN, -1e300},
      {"R", "1e999\x1f", INT_MAX, inf},
      {"R", "-1e999\x1f", INT_MIN, -inf},
      {"R", "123456789e99999\x1f", INT_MAX, inf},
      {"R", "1e-999\x1f", 0, 0.0},
      {"R", "0.000001e-400\x1f", 0, 0.0},
      {"R", "2147483647.9\x1f", INT_MAX, 2147483647.9},
      {"R", "-2147483648.9\x1f", INT_MIN, -2147483648.9},
      {"R", "inf\x1f", INT_MAX, inf},
      {"S", "1.5E+02\x1f", 150, 150.0},
      {"S", "-2.5e-1\x1f", 0, -0.25},
      {"A", "12.5\x1f", 12, 12.5},
      {"A(4)", " 7xx", 7, 7.0},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    const Bytes bytes = text(c.bytes) + Bytes{FT};
    EXPECT_EQ(typed<std::int32_t>(fc, bytes), c.asInt) << c.format << " " << c.bytes;
    EXPECT_EQ(typed<double>(fc, bytes), c.asDouble) << c.format << " " << c.bytes;
    expectSkipMatches(fc, bytes);
  }
  // NaN is not equal to itself, so it would fail the table's equality check and is tested apart.
  // As an integer it gives 0.
  const Bytes nan = text("nan") + Bytes{UT, FT};
  EXPECT_EQ(typed<std::int32_t>(control("R"), nan), 0);
  EXPECT_TRUE(std::isnan(typed<double>(control("R"), nan)));
}

// Each character takes two bytes, and so does the delimiter: "-42" consumes 6 + 2 = 8 and "1.25"
// consumes 8 + 2 = 10. In the last check the unit 0x33 0x30 has the digit '3' as its low byte;
// dropping the high byte would read 1234 where 12 is expected.
TEST(DataNumbers, Ucs2DigitsConvertAsAWholeNumber) {
  const char* ucs2 = "1600;&%/A";
  std::size_t consumed = 0;
  const Bytes fortyTwo = wide("-42") + Bytes{UT, 0, FT};
  EXPECT_EQ(typed<std::int32_t>(control("A", ucs2), fortyTwo, &consumed), -42);
  EXPECT_EQ(consumed, 8u);
  EXPECT_EQ(typed<double>(control("A", ucs2), wide("1.25") + Bytes{UT, 0}, &consumed), 1.25);
  EXPECT_EQ(consumed, 10u);
  // A unit outside ISO 8859-1 ends the number.
  EXPECT_EQ(typed<std::int32_t>(control("A", ucs2), wide("12") + Bytes{'3', 0x30} + wide("4")), 12);
}

// Equal pointers mean that each value overwrites the one before, so a caller must copy what it
// wants to keep before the next read. The third value is shorter on purpose: without a fresh zero
// after it, "ij" would be followed by the "gh" of the second.
TEST(DataNumbers, RepeatedValuesReuseTheScratchStorage) {
  Field f(text("abcd") + Bytes{UT} + text("efgh") + Bytes{UT} + text("ij") + Bytes{FT});
  Data data;
  const FormatControl a = control("A");
  const std::uint8_t* pos = f.p;
  const std::uint8_t *first = nullptr, *second = nullptr, *third = nullptr;
  data.GetData(a, pos, f.end, first, true);
  data.GetData(a, pos, f.end, second, true);
  data.GetData(a, pos, f.end, third, true);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_STREQ(reinterpret_cast<const char*>(third), "ij");
}

// Lower-case b stores the least significant byte first and upper-case B the most significant. The
// first digit is 1 for unsigned and 2 for signed, the second is the width in bytes: FE FF is 65534
// as b12 and -2 as b22.
TEST(DataBinary, IntegersInBothOctetOrders) {
  struct Case {
    const char* format;
    Bytes bytes;
    std::int32_t asInt;
    double asDouble;
  };
  // A full 32-bit unsigned value keeps its bits in an integer and its size in a double: FF FF FF
  // FF is -1 and 4294967295. Three signed bytes are extended from bit 23, so 0x830201 becomes
  // 0x830201 - 0x1000000 = -0x7CFDFF. Of eight bytes only the low 32 bits count, for both targets:
  // the first four of b18, the last four of B18, though all eight are consumed.
  const Case kCases[] = {
      {"b14", {0x01, 0x02, 0x03, 0x04}, 0x04030201, 0x04030201},
      {"B14", {0x01, 0x02, 0x03, 0x04}, 0x01020304, 0x01020304},
      {"b21", {0xFF}, -1, -1},
      {"b11", {0xFF}, 255, 255},
      {"b12", {0xFE, 0xFF}, 65534, 65534},
      {"b22", {0xFE, 0xFF}, -2, -2},
      {"B22", {0xFF, 0xFE}, -2, -2},
      {"b24", {0xFE, 0xFF, 0xFF, 0xFF}, -2, -2},
      {"B24", {0x80, 0x00, 0x00, 0x00}, INT_MIN, INT_MIN},
      {"b14", {0xFF, 0xFF, 0xFF, 0xFF}, -1, 4294967295.0},
      {"b13", {0x01, 0x02, 0x83}, 0x830201, 0x830201},
      {"b23", {0x01, 0x02, 0x83}, -0x7CFDFF, -0x7CFDFF},
      {"b18", {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x04030201},
      {"B18", {1, 2, 3, 4, 5, 6, 7, 8}, 0x05060708, 0x05060708},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    // A non-zero byte follows the value, so reading one byte too many would change the result and
    // not pass unseen.
    const Bytes bytes = c.bytes + Bytes{0x55, FT};
    std::size_t consumed = 0;
    EXPECT_EQ(typed<std::int32_t>(fc, bytes, &consumed), c.asInt) << c.format;
    EXPECT_EQ(consumed, c.bytes.size()) << c.format;
    EXPECT_EQ(typed<double>(fc, bytes), c.asDouble) << c.format;
    expectSkipMatches(fc, bytes);
  }
}

// Whole-byte integers, as their plan marks them, take the decoder's inline path; the general
// path takes any value. Both must agree on value and position, also where the inline path
// has to decline: a value cut short by the field end, or after a partly used byte.
TEST(DataBinary, MarkedIntegersDecodeAsTheGeneralPathDoes) {
  const char* const kFormats[] = {"b11", "b12", "b13", "b14", "b21", "b22", "b23", "b24",
                                  "B11", "B12", "B13", "B14", "B21", "B22", "B23", "B24"};
  // The fields hold 5, 3, 1 and 0 bytes, so a four-byte format fits only in the first and a
  // one-byte format in all but the last. The high bit is set in the first byte of each field that
  // has one, which makes sign extension show.
  const Bytes kFields[] = {{0x81, 0xF2, 0x03, 0xE4, FT}, {0xFE, 0xFF, FT}, {0x80}, {}};
  for (const char* format : kFormats) {
    const FormatControl fc = control(format);
    // If the plan did not mark the format, the inline path would not be the one under test and the
    // comparisons below would say nothing about it.
    ASSERT_NE(ISO8211::ValuePlan(fc, false).getIntegerBytes(), 0) << format;
    for (const Bytes& bytes : kFields) {
      for (int bitOffset : {0, 3}) {
        // Returns value, bytes consumed and bit offset together, so one comparison covers all
        // three. The type of the argument picks the overload, and its starting 7 shows whether a
        // path wrote the value at all: both have to write it or both have to leave it.
        auto read = [&](bool general, auto value) {
          Field f(bytes);
          Data data;
          data.m_bitOffset = bitOffset;
          const std::uint8_t* pos = f.p;
          if (general) {
            data.GetTypedDataGeneral(fc, pos, f.end, value);
          } else {
            data.GetTypedData(fc, pos, f.end, value);
          }
          return std::make_tuple(value, f.consumed(pos), data.m_bitOffset);
        };
        EXPECT_EQ(read(false, std::int32_t{7}), read(true, std::int32_t{7}))
            << format << " of " << bytes.size() << " bytes, bit offset " << bitOffset;
        EXPECT_EQ(read(false, 7.0), read(true, 7.0))
            << format << " of " << bytes.size() << " bytes, bit offset " << bitOffset;
        EXPECT_EQ(read(false, std::int64_t{7}), read(true, std::int64_t{7}))
            << format << " of " << bytes.size() << " bytes, bit offset " << bitOffset;
      }
    }
  }
}

// The reader delivers text and bytes from the file where they lie as delivered; every
// other value is copied as GetData copies it. Either way: the same bytes, count and position.
TEST(DataDelivery, InPlaceGivesWhatGetDataGives) {
  struct Case {
    const char* format;
    const char* fieldControls;
    Bytes bytes;
  };
  // Ten bytes with the FT: enough for an eight-byte real, too few for the sixteen of B58, which
  // makes that row a value cut short. Behind the prefix "16" they hold a bit string of 6 bits,
  // whose length is written with 1 digit.
  const Bytes someBytes = {0x81, 0x02, 0xF3, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, FT};
  const Case kCases[] = {
      {"A", "1600;&   ", text("abc") + Bytes{UT, 'd', FT}},
      {"A(2)", "1600;&   ", text("abc") + Bytes{FT}},
      {"I", "1600;&   ", text("12") + Bytes{FT}},
      {"R(,)", "1600;&   ", text("1.5,2") + Bytes{FT}},
      {"A", "1600;&   ", Bytes{UT, FT}},
      {"A", "1600;&%/A", wide("ab") + Bytes{UT, 0, FT}},
      {"B(40)", "1600;&   ", someBytes},
      {"B(12)", "1600;&   ", someBytes},
      {"B", "1600;&   ", text("16") + someBytes},
      {"b14", "1600;&   ", someBytes},
      {"B14", "1600;&   ", someBytes},
      {"B24", "1600;&   ", someBytes},
      {"B48", "1600;&   ", someBytes},
      {"B58", "1600;&   ", someBytes},
      {"B14", "1600;&   ", Bytes{0x01, 0x02}},
      {"C", "1600;&   ", text("1011") + Bytes{UT, FT}},
      {"X", "1600;&   ", text("xy") + Bytes{UT, FT}},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format, c.fieldControls);
    // At offset 4 the byte at the position is partly used. A bit string goes on inside it and
    // cannot lie in the field as delivered, while other values begin at the next whole byte.
    for (int bitOffset : {0, 4}) {
      Field f(c.bytes);
      Data copying, inPlace;
      copying.m_bitOffset = inPlace.m_bitOffset = bitOffset;
      const std::uint8_t* a = f.p;
      const std::uint8_t* b = f.p;
      const std::uint8_t* outA = nullptr;
      const std::uint8_t* outB = nullptr;
      // GetDataInPlace takes no octet order, and its result is held against the most significant
      // first order, asked for by the true here.
      const int n = copying.GetData(fc, a, f.end, outA, true);
      EXPECT_EQ(inPlace.GetDataInPlace(fc, b, f.end, outB), n) << c.format << " " << bitOffset;
      ASSERT_NE(outB, nullptr);
      // With n at zero or below there is no range to build, so only count, position and bit offset
      // are compared.
      if (n > 0) {
        EXPECT_EQ(Bytes(outB, outB + n), Bytes(outA, outA + n)) << c.format << " " << bitOffset;
      }
      EXPECT_EQ(b, a) << c.format << " " << bitOffset;
      EXPECT_EQ(inPlace.m_bitOffset, copying.m_bitOffset) << c.format << " " << bitOffset;
    }
  }
}

// The inline text step of GetDataInPlace against GetDataInPlaceGeneral, which reads text
// by its own loop, and against GetData's copy: every cut of every fixture, from every
// position in it, so values end at the delimiter, at the field terminator, at the cut, or
// in the last bytes of the field (read there without passing its end).
TEST(DataDelivery, InlineTextGivesWhatTheGeneralPathGives) {
  // Value lengths of 7, 8 and 16 lie at and next to the edge of an eight-byte step, 1 and 2 are
  // shorter than one, and 28 takes several. Neighbouring UTs give empty values, and the comma in
  // "de,f" is an ending for A(,) and plain text for A.
  const Bytes kFixtures[] = {
      text("1") + Bytes{UT} + text("22") + Bytes{UT, FT},
      text("Chesapeake Bay Bridge-Tunnel") + Bytes{UT, FT},
      text("abcdefg") + Bytes{UT} + text("abcdefgh") + Bytes{UT} + text("abcdefghijklmnop") +
          Bytes{UT, FT},
      Bytes{UT, UT, FT, UT},
      text("abc") + Bytes{FT} + text("de,f") + Bytes{UT},
      text("no terminator at all"),
      // Bytes next to the terminators, and with the high bit of one set.
      Bytes{0x9F, 0x9E, 0x1D, 0x20, 0x00, 0xFF, 0x80, 0x01, 0x3F, 0x1F, 0x1E},
      Bytes{0x20, 0x1E, 0x1F, 0x00, 0x9F, 0x80, 0x2C, 0x00, 0x00, 0x1F},
      wide("ab") + Bytes{UT, 0, FT, 0},
  };
  std::vector<FormatControl> controls;
  for (const char* format : {"A", "I", "R", "S", "A(,)", "A(3)", "R(8)", "A(1)"}) {
    controls.push_back(control(format));
  }
  controls.push_back(control("A", "1600;&%/A"));  // UCS-2
  // Three delimiters that need care: 0x1E is the field terminator as well, so it is open to two
  // readings; zero can also be plain data or half of a UCS-2 unit; and 0x80 is a negative char
  // where char is signed, which equals the field's byte only once converted to unsigned.
  for (const char delimiter : {'\x1E', '\0', '\x80'}) {
    FormatControl c = control("A");
    c.delimiter = delimiter;  // made by hand
    controls.push_back(c);
  }
  for (const Bytes& fixture : kFixtures) {
    // Each cut gets its own Field of exactly that length, so the end of the heap block is the end
    // of the field and an overlong read is caught. The six bytes of the first fixture give 28
    // pairs of cut and start, and with 12 controls and 2 bit offsets 672 comparisons.
    for (std::size_t cut = 0; cut <= fixture.size(); ++cut) {
      const Field f(Bytes(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(cut)));
      for (std::size_t start = 0; start <= cut; ++start) {
        for (std::size_t k = 0; k < controls.size(); ++k) {
          for (const int bitOffset : {0, 5}) {
            const FormatControl& fc = controls[k];
            // Three decoders, since each result may lie in its decoder's own storage and must stay
            // there until all three are compared.
            Data inlined, general, copying;
            inlined.m_bitOffset = general.m_bitOffset = copying.m_bitOffset = bitOffset;
            const std::uint8_t* a = f.p + start;
            const std::uint8_t* b = a;
            const std::uint8_t* c = a;
            const std::uint8_t* outA = nullptr;
            const std::uint8_t* outB = nullptr;
            const std::uint8_t* outC = nullptr;
            const int n = inlined.GetDataInPlace(fc, a, f.end, outA);
            const std::string where = "control " + std::to_string(k) + " cut " +
                                      std::to_string(cut) + " start " + std::to_string(start) +
                                      " bit offset " + std::to_string(bitOffset);
            ASSERT_EQ(n, general.GetDataInPlaceGeneral(fc, b, f.end, outB)) << where;
            // Text in place or nothing: the same pointer; a copy lies in each Data's storage.
            const bool inPlace = (outB >= f.p && outB < f.end) || outB == Data::kNothing;
            // Copies lie at different addresses in the two decoders, so for them only the bytes
            // can agree. An empty value whose pointer equals f.end falls in neither branch; count
            // and position still cover it.
            if (inPlace) {
              EXPECT_EQ(outA, outB) << where;
            } else if (n > 0) {
              EXPECT_EQ(Bytes(outA, outA + n), Bytes(outB, outB + n)) << where;
            }
            EXPECT_EQ(a, b) << where;
            EXPECT_EQ(inlined.m_bitOffset, general.m_bitOffset) << where;
            ASSERT_EQ(n, copying.GetData(fc, c, f.end, outC, true)) << where;
            EXPECT_EQ(a, c) << where;
            if (n > 0) {
              EXPECT_EQ(Bytes(outA, outA + n), Bytes(outC, outC + n)) << where;
            }
          }
        }
      }
    }
  }
}

// The bytes are reversed just when the stored order, told by the letter, differs from the order
// asked for by msof. 01 02 03 04 as b14 with msof true comes out as 04 03 02 01, and as B14
// unchanged. The format's type plays no part in this, so even a two-byte float is delivered.
TEST(DataBinary, DeliveredOctetOrderIsTheOneAskedFor) {
  const Bytes stored{0x01, 0x02, 0x03, 0x04, FT};
  struct Case {
    const char* format;
    bool msof;
    Bytes value;
  };
  const Case kCases[] = {
      {"b14", true, {0x04, 0x03, 0x02, 0x01}},
      {"B14", true, {0x01, 0x02, 0x03, 0x04}},
      {"b14", false, {0x01, 0x02, 0x03, 0x04}},
      {"B14", false, {0x04, 0x03, 0x02, 0x01}},
      {"b12", true, {0x02, 0x01}},
      {"b11", false, {0x01}},
      {"b42", true, {0x02, 0x01}},  // float of an unusual width: bytes still delivered
  };
  for (const auto& c : kCases) {
    Field f(stored);
    Data data;
    const std::uint8_t* pos = f.p;
    EXPECT_EQ(delivered(data, control(c.format), pos, f.end, c.msof), c.value) << c.format;
    EXPECT_EQ(f.consumed(pos), c.value.size()) << c.format;
  }
}

// The first half of the bytes is a signed whole part. The second half is an unsigned number whose
// decimal digits stand behind the point: 3 and 25 make 3.25.
TEST(DataBinary, FixedPointReals) {
  struct Case {
    const char* format;
    Bytes bytes;
    double value;
  };
  // The fraction moves the value away from zero, so -3 and 25 give -3.25 and not -2.75. Leading
  // zeros of a fraction cannot be stored: 5 and 50 both mean one half. In the b33 row the halves
  // are 0x532 = 1330 and 0x053 = 83. In the b38 row the fraction is 0x80000000 = 2147483648, which
  // would be negative if read as signed.
  const Case kCases[] = {
      {"b34", {0x03, 0x00, 0x19, 0x00}, 3.25},
      {"b34", {0xFD, 0xFF, 0x19, 0x00}, -3.25},
      {"B34", {0x00, 0x03, 0x00, 0x19}, 3.25},
      {"b34", {0x03, 0x00, 0x05, 0x00}, 3.5},
      {"b34", {0x03, 0x00, 0x32, 0x00}, 3.5},  // 50: one digit per division
      {"b34", {0x03, 0x00, 0x00, 0x00}, 3.0},
      {"b32", {0x02, 0x05}, 2.5},
      {"b32", {0xFF, 0x05}, -1.5},
      // Halves of 12 bits, each read through its own reversed window: 0x532 and 0x053.
      {"b33", {0x21, 0x53, 0x00}, 1330.83},
      // 64 bits whose fraction half has its top bit set: the fraction is unsigned.
      {"b38", {1, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}, 1.2147483648},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    const Bytes bytes = c.bytes + Bytes{FT};
    std::size_t consumed = 0;
    // Compares within a few units in the last place, because a decimal fraction such as .83 has no
    // exact binary form and its last bits depend on how it was computed.
    EXPECT_DOUBLE_EQ(typed<double>(fc, bytes, &consumed), c.value) << c.format;
    EXPECT_EQ(consumed, c.bytes.size()) << c.format;
    // The integer drops the fraction towards zero, so -3.25 becomes -3.
    EXPECT_EQ(typed<std::int32_t>(fc, bytes), static_cast<std::int32_t>(c.value)) << c.format;
  }
}

// Gives the bytes of a real as a file would store them. Shifting the bits out from the low end
// makes the order the same on any host, and the reversal then yields most significant first. With
// single set the value is rounded to float before its bits are taken.
Bytes ieee(double d, bool single, bool msof) {
  Bytes b;
  if (single) {
    const float f = static_cast<float>(d);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k)
      b.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
  } else {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int k = 0; k < 8; ++k)
      b.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
  }
  if (msof) std::reverse(b.begin(), b.end());
  return b;
}

// A first digit of 4 is one real and 5 is a complex number, whose width counts for each part: b58
// takes 16 bytes and B54 takes 8. A typed read gives the real part and still steps over the
// imaginary one, or the next value would start inside it.
TEST(DataBinary, FloatingPointAndComplexReals) {
  struct Case {
    const char* format;
    Bytes bytes;
    double asDouble;
    std::int32_t asInt;
    std::size_t consumed;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integers are limited to the 32-bit range here too, and NaN becomes 0. Widths of 2 and 3 give 0
  // but consume their bytes, which keeps the values after them in place.
  const Case kCases[] = {
      {"b44", ieee(1.5, true, false), 1.5, 1, 4},
      {"B44", ieee(-1.5, true, true), -1.5, -1, 4},
      {"b48", ieee(1.5, false, false), 1.5, 1, 8},
      {"B48", ieee(-2.75, false, true), -2.75, -2, 8},
      {"b48", ieee(1e300, false, false), 1e300, INT_MAX, 8},
      {"b48", ieee(-1e300, false, false), -1e300, INT_MIN, 8},
      {"b48", ieee(nan, false, false), nan, 0, 8},
      {"b44", ieee(3e9, true, false), static_cast<float>(3e9), INT_MAX, 4},
      {"b58", ieee(2.0, false, false) + ieee(7.0, false, false), 2.0, 2, 16},
      {"B54", ieee(2.5, true, true) + ieee(7.0, true, true), 2.5, 2, 8},
      {"b42", {0x00, 0x3C}, 0.0, 0, 2},  // no 16-bit IEEE form here
      {"b43", {0x00, 0x00, 0x3C}, 0.0, 0, 3},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    const Bytes bytes = c.bytes + Bytes{FT};
    std::size_t consumed = 0;
    const double d = typed<double>(fc, bytes, &consumed);
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(d)) << c.format;
    } else {
      EXPECT_EQ(d, c.asDouble) << c.format;
    }
    EXPECT_EQ(consumed, c.consumed) << c.format;
    EXPECT_EQ(typed<std::int32_t>(fc, bytes), c.asInt) << c.format;
    expectSkipMatches(fc, bytes);
  }
}

// The eight bytes are reversed as one block, not part by part. With msof true the imaginary part
// therefore comes first, in bytes 0 to 3, and the real part follows in bytes 4 to 7; a caller has
// to pick the parts accordingly.
TEST(DataBinary, ComplexPartsChangePlacesWhenTheBlockIsReversed) {
  const Bytes re = ieee(2.5, true, false), im = ieee(7.0, true, false);
  Field f(re + im + Bytes{FT});
  Data data;
  const std::uint8_t* pos = f.p;
  const Bytes out = delivered(data, control("b54"), pos, f.end, true);
  Bytes expected = re + im;
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(f.consumed(pos), 8u);
  pos = f.p;
  EXPECT_EQ(delivered(data, control("b54"), pos, f.end, false), re + im);
}

// A B with a count is packed: the next value starts at the very next bit. A B without one carries
// its length in front: a digit that says how many digits follow, then those digits as a number of
// bits. It ends on a whole byte, so '1', '4', 0xF0 takes three bytes for four bits.
TEST(DataBitStrings, FixedRunsPackedOrPrefixed) {
  struct Case {
    std::vector<const char*> formats;
    Bytes bytes;
    std::vector<std::int32_t> values;
    std::size_t consumed;
  };
  // A value is read as whole bytes from its first bit, and bits beyond its length are not cleared.
  // In A5 3C the first B(4) gives 0xA5; the second starts at bit 4 and takes 5 and 3, giving 0x53.
  // At bit 3 of AC 5A the bits are 01100 and 010, which is 0x62. After '2', "12" come 12 bits in
  // two bytes, so 5 bytes are consumed.
  const Case kCases[] = {
      {{"B(16)"}, {0x12, 0x34}, {0x1234}, 2},
      {{"B(4)", "B(4)"}, {0xA5, 0x3C}, {0xA5, 0x53}, 1},
      {{"B(4)", "B(12)"}, {0xA5, 0x3C, 0x7E}, {0xA5, 0x53C7}, 2},
      {{"B(12)", "I"}, {0xAB, 0xC0, '7', UT}, {0xABC0, 7}, 4},  // the I skips the used byte
      {{"B(3)", "B(3)", "B(2)", "B(8)"}, {0b10101100, 0x5A}, {0xAC, 0x62, 0x16, 0x5A}, 2},
      {{"B(40)"}, {1, 2, 3, 4, 5}, {0x01020304}, 5},  // at most 32 bits for an integer
      {{"B"}, {'2', '1', '2', 0xAB, 0xC0}, {0xABC0}, 5},
      {{"B"}, {'1', '8', 0x7F, 'x'}, {0x7F}, 3},
      {{"B", "B"}, {'1', '4', 0xF0, '1', '4', 0x30}, {0xF0, 0x30}, 6},
      {{"B"}, {'0', 0x11}, {0}, 1},
      {{"B"}, {'3', '0', '3', '2', 1, 2, 3, 4}, {0x01020304}, 8},
  };
  for (const auto& c : kCases) {
    const Bytes bytes = c.bytes + Bytes{FT};
    Field f(bytes);
    // One decoder serves all the values of a row, since the bit offset left by one value is where
    // the next begins. Skipping has to carry the same offset, which is why it has a decoder of its
    // own.
    Data typedData, skipData;
    const std::uint8_t *pos = f.p, *skip = f.p;
    for (std::size_t i = 0; i < c.formats.size(); ++i) {
      const FormatControl fc = control(c.formats[i]);
      std::int32_t v = 0;
      typedData.GetTypedData(fc, pos, f.end, v);
      EXPECT_EQ(v, c.values[i]) << c.formats[0] << " value " << i;
      skipData.SkipData(fc, skip, f.end);
      EXPECT_EQ(skip, pos) << c.formats[0] << " value " << i;
    }
    EXPECT_EQ(f.consumed(pos), c.consumed) << c.formats[0];
  }
}

// Whole bytes are delivered here as well: 12 bits of AB CD come with the unused low half of CD.
// Only one byte is consumed then, as the position stays on the partly used byte, whereas the
// length-prefixed form moves past it.
TEST(DataBitStrings, DeliveredBytes) {
  struct Case {
    const char* format;
    Bytes bytes;
    bool msof;
    Bytes value;
    std::size_t consumed;
  };
  const Case kCases[] = {
      {"B(16)", {0x12, 0x34}, true, {0x12, 0x34}, 2},
      {"B(16)", {0x12, 0x34}, false, {0x34, 0x12}, 2},
      {"B(12)", {0xAB, 0xCD}, true, {0xAB, 0xCD}, 1},  // the byte is partly used
      {"B", {'2', '1', '2', 0xAB, 0xC0}, true, {0xAB, 0xC0}, 5},
      {"B", {'2', '1', '2', 0xAB, 0xC0}, false, {0xC0, 0xAB}, 5},
      {"B(40)", {1, 2, 3, 4, 5}, true, {1, 2, 3, 4, 5}, 5},
  };
  for (const auto& c : kCases) {
    Field f(c.bytes + Bytes{FT});
    Data data;
    const std::uint8_t* pos = f.p;
    EXPECT_EQ(delivered(data, control(c.format), pos, f.end, c.msof), c.value) << c.format;
    EXPECT_EQ(f.consumed(pos), c.consumed) << c.format;
  }
}

// The prefix reads as 4 digits, then 2400 bits, which is 300 bytes, so 5 + 300 = 305 are consumed.
// Since 7 is odd, i * 7 modulo 256 takes every byte value within 256 steps; the payload thus
// contains UT and FT, which must not end a run of known length.
TEST(DataBitStrings, LongRunsAreDeliveredWhole) {
  Bytes payload(300);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i * 7);
  Field f(text("42400") + payload + Bytes{FT});
  Data data;
  const std::uint8_t* pos = f.p;
  int n = 0;
  EXPECT_EQ(delivered(data, control("B"), pos, f.end, true, &n), payload);
  EXPECT_EQ(n, 300);
  EXPECT_EQ(f.consumed(pos), 305u);
}

// Each '0' or '1' becomes one bit, highest bit first, and the last byte is filled with zeros on
// the right: "0101" gives 0x50 and "101" gives 0xA0. An integer takes at most the first 32 bits,
// so C(40) yields 0xFF000000.
TEST(DataBitStrings, CharacterModeBits) {
  struct Case {
    const char* format;
    std::string chars;
    std::int32_t asInt;
    Bytes packed;
  };
  const Case kCases[] = {
      {"C(8)", "00000101", 5, {0x05}},
      {"C(4)", "0101", 0x50, {0x50}},
      {"C", "101\x1f", 0xA0, {0xA0}},
      {"C(12)", "000100100011", 0x1230, {0x12, 0x30}},
      {"C(40)",
       std::string(8, '1') + std::string(32, '0'),
       static_cast<std::int32_t>(0xFF000000),
       {0xFF, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    const Bytes bytes = text(c.chars) + Bytes{FT};
    EXPECT_EQ(typed<std::int32_t>(control(c.format), bytes), c.asInt) << c.format;
    Field f(bytes);
    Data data;
    const std::uint8_t* pos = f.p;
    EXPECT_EQ(delivered(data, control(c.format), pos, f.end, true), c.packed) << c.format;
    EXPECT_EQ(f.consumed(pos), c.chars.size()) << c.format;
    expectSkipMatches(control(c.format), bytes);
  }
  // For a double the bits are taken as its stored pattern, not as a number. The expected value is
  // the tiny double whose 64 bits equal 5, not 5.0.
  EXPECT_EQ(typed<double>(control("C(8)"), text("00000101")), [] {
    double d = 0;
    std::uint64_t bits = 5;
    std::memcpy(&d, &bits, 8);
    return d;
  }());
}

// After B(4) the position still points at 0xA5 and only the bit offset shows that half of it is
// used. The text read must drop the rest of that byte first and clear the offset; otherwise 0xA5
// would become the first character.
TEST(DataBitStrings, FlushSkipsThePartlyUsedByte) {
  Field f(Bytes{0xA5, 'A', 'B', UT, FT});
  Data data;
  const std::uint8_t* pos = f.p;
  std::int32_t v = 0;
  data.GetTypedData(control("B(4)"), pos, f.end, v);
  EXPECT_EQ(data.m_bitOffset, 4);
  EXPECT_EQ(f.consumed(pos), 0u);
  EXPECT_EQ(delivered(data, control("A"), pos, f.end, true), text("AB"));
  EXPECT_EQ(data.m_bitOffset, 0);
  EXPECT_EQ(*pos, FT);
}

// getLength counts the value's own bytes without its ending, and a width is no promise that the
// bytes exist: A(9) at the end of the field gives 0.
TEST(DataHelpers, LengthsPredicatesAndConversions) {
  Field f(text("abc") + Bytes{UT} + text("d") + Bytes{FT});
  Data data;
  EXPECT_EQ(data.getLength(f.p, f.end, control("A")), 3);
  EXPECT_EQ(data.getLength(f.p, f.end, control("A(2)")), 2);
  EXPECT_EQ(data.getLength(f.p + 4, f.end, control("A")), 1);
  EXPECT_EQ(data.getLength(f.end, f.end, control("A(9)")), 0);
  // Only a B with a count of its own is a fixed bit stream.
  EXPECT_TRUE(ISO8211::ValuePlan(control("B(3)"), false).isFixedBitStream());
  for (const char* format : {"B", "b(3)", "B14", "C(8)"})
    EXPECT_FALSE(ISO8211::ValuePlan(control(format), false).isFixedBitStream()) << format;
  EXPECT_STREQ(reinterpret_cast<const char*>(data.CopyString(f.p, 3)), "abc");
  // Nine characters need two bytes: 11000000 is 0xC0, and the single 1 left over goes to the top
  // of the second byte, 0x80.
  const std::uint8_t* packed =
      data.CharacterToBinaryBitStream(reinterpret_cast<const std::uint8_t*>("110000001"), 9);
  EXPECT_EQ(packed[0], 0xC0);
  EXPECT_EQ(packed[1], 0x80);
  // The length of 3 stops the conversion after "2.5", although the text goes on; reading on
  // through the exponent would give 2500.
  EXPECT_EQ(data.getExplicitPoint(reinterpret_cast<const std::uint8_t*>("2.5e3"), 3), 2.5);
}

// The offset counts bits from where the position stood at the call: the three prefix characters
// make 24. The position itself moves past prefix and data, 3 + 2 = 5 bytes, so the caller must
// keep the old one to apply the offset to.
TEST(DataHelpers, BitStringOffsetAndLength) {
  Field f(Bytes{'2', '1', '2', 0xAB, 0xC0, FT});
  Data data;
  const std::uint8_t* pos = f.p;
  int offset = -1;
  EXPECT_EQ(data.getBitStreamOffsetAndLength(pos, f.end, control("B"), offset), 12);
  EXPECT_EQ(offset, 24);
  EXPECT_EQ(f.consumed(pos), 5u);
  pos = f.p;
  // A counted B only moves the bit offset: 3 + 10 = 13, while the position stays. The offset may
  // thus pass 7, and turning it into whole bytes is left to the caller.
  data.m_bitOffset = 3;
  EXPECT_EQ(data.getBitStreamOffsetAndLength(pos, f.end, control("B(10)"), offset), 10);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(data.m_bitOffset, 13);
  EXPECT_EQ(pos, f.p);
}

}  // namespace
