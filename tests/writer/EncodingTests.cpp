// Encoding one subfield value under its format control: the exact bytes of each layout and
// number format, and what the decoder reads back from them.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/values/RealText.h"
#include "support/Codec.h"
#include "support/Fixtures.h"

namespace {

using Data = support::Encoder;
using ISO8211::FieldControl;
using ISO8211::FormatControl;
using ISO8211::FormatControls;
using Bytes = std::vector<std::uint8_t>;

const FieldControl kPlain("1600;&   ");
const FieldControl kUcs2("1600;&%/A");

FormatControl control(const char* format, const FieldControl& fc = kPlain) {
  return FormatControls::ParseControl(format, &fc);
}

Bytes output(const Data& data) {
  return Bytes(data.output().data(), data.output().data() + data.output().size());
}

Bytes typedInt(const char* format, std::int32_t value) {
  Data data;
  data.PutTypedData(control(format), value, 0);
  return output(data);
}

Bytes typedDouble(const char* format, double value) {
  Data data;
  data.PutTypedData(control(format), value, 0);
  return output(data);
}

Bytes fromBytes(const char* format, const Bytes& value, int length,
                const FieldControl& fc = kPlain) {
  Data data;
  data.PutData(control(format, fc), value.data(), length);
  return output(data);
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
std::string str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Bytes kUT = {0x1F};

struct IntCase {
  const char* format;
  std::int32_t value;
  Bytes expected;
};

TEST(Encoding, IntegersLayOutAsTheirControlSays) {
  const IntCase kCases[] = {
      {"I(5)", 42, text("00042")},
      {"I(5)", -42, text("-0042")},
      {"I", -7, text("-7\x1F")},
      {"b14", 0x01020304, {0x04, 0x03, 0x02, 0x01}},
      {"B14", 0x01020304, {0x01, 0x02, 0x03, 0x04}},
      {"b12", 0x1234, {0x34, 0x12}},
      {"B12", 0x1234, {0x12, 0x34}},
      {"b11", 255, {0xFF}},
      {"b21", -128, {0x80}},
      {"b11", 300, {}},  // more than its byte holds: refused, nothing written
      {"b24", -2, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"b28", -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"b18", -1, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},  // 0xFFFFFFFF unsigned
      {"B22", -2, {0xFF, 0xFE}},
      {"b34", 3, {0x03, 0x00, 0x00, 0x00}},
      {"B", 0x1234, {'2', '3', '2', 0x34, 0x12, 0x00, 0x00}},
      {"B(16)", 0x1234, {0x34, 0x12}},
      {"B(12)", 0x1234, {0x34, 0x10}},  // the bits past its width are 0
      {"C(8)", 5, text("00000101")},
      {"C", 5, cat(text("00000101" + std::string(24, '0')), kUT)},
      {"A", 42, text("42\x1F")},    // a number in a character control is its decimal text
      {"A(5)", 42, text("42   ")},  // padded with blanks to its width
  };
  for (const auto& c : kCases)
    EXPECT_EQ(typedInt(c.format, c.value), c.expected) << c.format;
}

TEST(Encoding, FixedPointWritesBothHalvesAndTypedValuesOnlyTheIntegerPart) {
  Data data;
  data.encoder().putFixedPointReal(3, 25, control("b34"));
  EXPECT_EQ(output(data), (Bytes{0x03, 0x00, 0x19, 0x00}));
  EXPECT_EQ(typedDouble("b34", 3.75), (Bytes{0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(typedDouble("B34", -3.75), (Bytes{0xFF, 0xFD, 0x00, 0x00}));
  // An odd byte count keeps its full width.
  EXPECT_EQ(typedInt("b33", 1).size(), 3u);
}

TEST(Encoding, RealsKeepTheirIeeeBytesInEitherOctetOrder) {
  const Bytes b48 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
  EXPECT_EQ(typedDouble("b48", 1.5), b48);
  EXPECT_EQ(typedDouble("B48", 1.5), Bytes(b48.rbegin(), b48.rend()));
  EXPECT_EQ(typedDouble("b44", 1.5), (Bytes{0x00, 0x00, 0xC0, 0x3F}));
  EXPECT_EQ(typedDouble("B44", 1.5), (Bytes{0x3F, 0xC0, 0x00, 0x00}));
  EXPECT_EQ(typedInt("b44", 3), (Bytes{0x00, 0x00, 0x40, 0x40}));
  // A complex value typed with one number gets 0.0 as its imaginary part.
  Bytes complex = {0, 0, 0, 0, 0, 0, 0, 0x40};
  complex.resize(16, 0);
  EXPECT_EQ(typedDouble("b58", 2.0), complex);
  // Beyond 64 bits: the double's 8 bytes and zero bytes after them.
  Bytes wide = b48;
  wide.push_back(0);
  EXPECT_EQ(typedDouble("b49", 1.5), wide);
  // Single precision out of range would be infinite: refused, nothing written. An infinity
  // given is one.
  EXPECT_EQ(typedDouble("b44", 1e300), Bytes{});
  EXPECT_EQ(typedDouble("b44", -1e300), Bytes{});
  EXPECT_EQ(typedDouble("b44", std::numeric_limits<double>::infinity()),
            (Bytes{0x00, 0x00, 0x80, 0x7F}));
  EXPECT_EQ(typedDouble("b44", -std::numeric_limits<double>::infinity()),
            (Bytes{0x00, 0x00, 0x80, 0xFF}));
}

TEST(Encoding, RealTextFollowsTheFixedAndVariableFormats) {
  EXPECT_EQ(typedDouble("R(10)", 3.5), text("3.50000000"));
  EXPECT_EQ(typedDouble("R", 3.5), text("3.5000000000000000\x1F"));
  EXPECT_EQ(typedDouble("R(20)", -3.5), text("-03.5000000000000000"));
  EXPECT_EQ(typedDouble("S", 1234.5), text("1.2345000000000000E+03\x1F"));
  EXPECT_EQ(typedDouble("I(4)", 12.9), text("0012"));  // truncated toward zero
  EXPECT_EQ(typedDouble("I", -12.9), text("-12\x1F"));
  EXPECT_EQ(typedInt("R", 2), text("2.0000000000000000\x1F"));
  EXPECT_EQ(typedDouble("A", 3.5), text("3.5\x1F"));
  EXPECT_EQ(typedDouble("A", 0.1), text("0.1\x1F"));
}

TEST(Encoding, WideWidthsAndLongTextsAreFormattedWhole) {
  // I wider than 31 and R wider than 255 characters: the whole zero-padded text.
  EXPECT_EQ(typedInt("I(40)", 42), text(std::string(38, '0') + "42"));
  const Bytes r300 = typedDouble("R(300)", 1.0);
  EXPECT_EQ(r300, text(std::string(282, '0') + "1.0000000000000000"));
  // A real whose text exceeds 255 characters.
  const Bytes big = typedDouble("R", 1e300);
  ASSERT_EQ(big.size(), 301u + 17u + 1u);
  EXPECT_EQ(big.front(), '1');
  EXPECT_EQ(std::string(big.end() - 18, big.end()), ".0000000000000000\x1F");
  const Bytes s = typedDouble("S(300)", -1e-300);
  EXPECT_EQ(s.size(), 300u);
  EXPECT_EQ(s.front(), '-');
}

// The number formats are those of the standard formatter in the C locale, for every sign,
// magnitude and width, infinities and NaN included, wherever that text reads back as the
// value (else RealTextReadsBackAsTheValueWhereAnExactTextFits).
TEST(Encoding, NumberTextMatchesTheFormatLiteralsOfPrintf) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           3.5,
                           0.1,
                           -2.5e-7,
                           1234.5,
                           1e20,
                           -1e100,
                           1e-320,
                           123456789.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  const int widths[] = {0, 1, 3, 10, 17, 25, 40};
  char expected[512];
  for (double v : values) {
    for (int w : widths) {
      const std::string r = w ? "R(" + std::to_string(w) + ")" : "R";
      const std::string s = w ? "S(" + std::to_string(w) + ")" : "S";
      int n = w ? std::snprintf(expected, sizeof expected, "%0*.16f", w, v)
                : std::snprintf(expected, sizeof expected, "%.16f", v);
      // A fixed width that would cut the digits before the point is refused: nothing.
      std::string want(expected, static_cast<std::size_t>(w ? w : n));
      if (!w) want += '\x1F';
      const char* point = std::strchr(expected, '.');
      if (w && (point ? point - expected : n) > w) want.clear();
      if (w || std::isnan(v) || std::strtod(expected, nullptr) == v) {  // 1e-320 reads 0
        EXPECT_EQ(typedDouble(r.c_str(), v), text(want)) << r << " " << v;
      }
      // S keeps its exponent last: only the whole text fits.
      n = w ? std::snprintf(expected, sizeof expected, "%0*.16E", w, v)
            : std::snprintf(expected, sizeof expected, "%.16E", v);
      want.assign(expected, static_cast<std::size_t>(w ? w : n));
      if (!w) want += '\x1F';
      if (w && n > w) want.clear();
      EXPECT_EQ(typedDouble(s.c_str(), v), text(want)) << s << " " << v;
    }
  }
  const std::int32_t integers[] = {0, 7, -7, 12345, INT32_MAX, INT32_MIN};
  for (std::int32_t v : integers) {
    for (int w : widths) {
      const std::string i = w ? "I(" + std::to_string(w) + ")" : "I";
      const int n = w ? std::snprintf(expected, sizeof expected, "%0*d", w, v)
                      : std::snprintf(expected, sizeof expected, "%d", v);
      std::string want(expected, static_cast<std::size_t>(w ? w : n));
      if (!w) want += '\x1F';
      if (w && n > w) want.clear();
      EXPECT_EQ(typedInt(i.c_str(), v), text(want)) << i << " " << v;
    }
  }
}

TEST(Encoding, DecimalPointStaysAPointUnderAHostLocale) {
  const char* const kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                       "nl_NL.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : kCommaLocales)
    if ((chosen = std::setlocale(LC_NUMERIC, name))) break;
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const Bytes r = typedDouble("R", 3.5);
  const Bytes s = typedDouble("S(22)", 3.5);
  const Bytes a = typedDouble("A", 3.5);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(r, text("3.5000000000000000\x1F"));
  EXPECT_EQ(s, text("3.5000000000000000E+00"));
  EXPECT_EQ(a, text("3.5\x1F"));
}

TEST(Encoding, DoublesConvertToIntegerFormsWithoutUndefinedBehaviour) {
  struct Case {
    const char* format;
    double value;
    Bytes expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A double the form would store as another number is refused: nothing is written.
  const Case kCases[] = {
      {"b14", -1.0, {0xFF, 0xFF, 0xFF, 0xFF}},  // what the integer -1 writes
      {"b14", 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"b14", -2147483648.9, {0x00, 0x00, 0x00, 0x80}},
      {"b14", 4294967296.0, {}},
      {"b14", 1e20, {}},
      {"b14", -1e20, {}},
      {"b14", 3.99, {0x03, 0x00, 0x00, 0x00}},
      {"b14", nan, {}},
      {"b24", 2147483647.5, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"b24", 2147483648.0, {}},
      {"b24", 1e20, {}},
      {"b24", -inf, {}},
      {"b24", -2.5, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"b24", nan, {}},
      {"b34", 1e20, {}},
      {"b34", 32767.5, {0xFF, 0x7F, 0x00, 0x00}},
      {"b34", 32768.0, {}},  // more than its integer half holds
      {"I", 1e20, {}},
      {"I", -inf, {}},
      {"I", nan, {}},
      {"I", -2147483648.0, text("-2147483648\x1F")},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(typedDouble(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(typedDouble("b14", -1.0), typedInt("b14", -1));
}

TEST(Encoding, TextIsCutOrPaddedToItsFixedWidth) {
  EXPECT_EQ(fromBytes("A(3)", text("abcdef"), 6), text("abc"));
  EXPECT_EQ(fromBytes("A(5)", text("ab"), 2), text("ab   "));
  EXPECT_EQ(fromBytes("A", text("ab"), 2), text("ab\x1F"));
  EXPECT_EQ(fromBytes("A", {}, 0), text("\x1F"));
  EXPECT_EQ(fromBytes("I(4)", text("12"), 2), text("12  "));
  // A delimited control ends with its own delimiter, so the value reads back alone.
  EXPECT_EQ(fromBytes("A(,)", text("ab"), 2), text("ab,"));
  // UCS-2 text ends with the two-byte unit terminator.
  EXPECT_EQ(fromBytes("A", {'A', 0, 'B', 0}, 4, kUcs2), (Bytes{'A', 0, 'B', 0, 0x1F, 0x00}));
  EXPECT_EQ(fromBytes("A(4)", {'A', 0, 'B', 0}, 4, kUcs2), (Bytes{'A', 0, 'B', 0}));
  // X lays out like character data, so the values after it stay in place.
  EXPECT_EQ(fromBytes("X(2)", text("zz"), 2), text("zz"));
}

// ---- values that cannot be represented: refused, writing nothing ----

// The output of a put after an A value "xy", and why the put refused its value (kind
// kNone when it stored it).
template <typename Put>
std::pair<Bytes, ISO8211::PutRefusal> afterXy(Put put) {
  Data data;
  data.PutData(control("A"), reinterpret_cast<const std::uint8_t*>("xy"), 2);
  const bool stored = put(data);
  EXPECT_EQ(stored, data.refusal().kind == ISO8211::PutRefusal::kNone);
  return {output(data), data.refusal()};
}

TEST(Encoding, VariableValuesHoldingWhatEndsThemAreRefused) {
  using ISO8211::PutRefusal;
  struct Case {
    const char* format;
    Bytes value;
    PutRefusal::Kind kind;
    int at;
    std::uint16_t unit;
    const FieldControl* fc = &kPlain;
  };
  const Case kCases[] = {
      {"A",
       text("a\x1F"
            "b"),
       PutRefusal::kEndsEarly, 1, 0x1F},
      {"A",
       text("a\x1E"
            "b"),
       PutRefusal::kEndsEarly, 1, 0x1E},
      {"A", text("\x1F"), PutRefusal::kEndsEarly, 0, 0x1F},
      {"A(,)", text("a,b"), PutRefusal::kEndsEarly, 1, ','},
      {"A(,)", text("ab\x1F"), PutRefusal::kEndsEarly, 2, 0x1F},  // the reader would pass it
      {"I",
       text("1\x1E"
            "2"),
       PutRefusal::kEndsEarly, 1, 0x1E},
      {"X", text("\x1F"), PutRefusal::kEndsEarly, 0, 0x1F},
      {"A", {'a', 0, 0x1F, 0}, PutRefusal::kEndsEarly, 2, 0x001F, &kUcs2},
      {"A", {'a', 0, 0x1E, 0}, PutRefusal::kEndsEarly, 2, 0x001E, &kUcs2},
      {"A", {'a', 0, 'b'}, PutRefusal::kNotWholeUnits, 3, 0, &kUcs2},
      // What does not end a value is stored: a fixed width is read by its count, and in
      // UCS-2 text only whole units count.
      {"A(3)",
       text("a\x1F"
            "b"),
       PutRefusal::kNone, 0, 0},
      {"A", {0x1F, 0x01, 0x00, 0x1E}, PutRefusal::kNone, 0, 0, &kUcs2},
      {"A", text("a;b"), PutRefusal::kNone, 0, 0},
  };
  for (const auto& c : kCases) {
    const auto [bytes, result] = afterXy([&](Data& d) {
      return d.PutData(control(c.format, *c.fc), c.value.data(), static_cast<int>(c.value.size()));
    });
    EXPECT_EQ(result.kind, c.kind) << c.format << " " << str(c.value);
    if (c.kind == PutRefusal::kNone) continue;
    EXPECT_EQ(bytes, text("xy\x1F")) << c.format << ": nothing of it is written";
    EXPECT_EQ(result.at, c.at) << c.format;
    EXPECT_EQ(result.unit, c.unit) << c.format;
  }
  // A number's own text in a control delimited by one of its characters.
  const auto [bytes, result] =
      afterXy([](Data& d) { return d.PutTypedData(control("R(.)"), 3.5, 0); });
  EXPECT_EQ(result.kind, PutRefusal::kEndsEarly);
  EXPECT_EQ(bytes, text("xy\x1F"));
  // The reasons in words.
  const auto unitTerminator = afterXy([](Data& d) {
    return d.PutData(control("A"), reinterpret_cast<const std::uint8_t*>("a\x1F"), 2);
  });
  EXPECT_EQ(unitTerminator.second.describe(),
            "holds the unit terminator (0x1F) at byte 1, where a reader would end it");
  const auto comma = afterXy([](Data& d) {
    return d.PutData(control("A(,)"), reinterpret_cast<const std::uint8_t*>("a,"), 2);
  });
  EXPECT_EQ(comma.second.describe(),
            "holds its control's delimiter ',' (0x2C) at byte 1, where a reader would end it");
}

TEST(Encoding, NumbersWhoseTextDoesNotFitAFixedWidthAreRefused) {
  using ISO8211::PutRefusal;
  struct Case {
    const char* format;
    double value;
    bool integer;  // put as std::int32_t
    int needed;    // 0: stored
    const char* stored;
  };
  const Case kCases[] = {
      {"I(3)", 12345, true, 5, nullptr},
      {"I(1)", -5, true, 2, nullptr},
      {"I(3)", 12345.6, false, 5, nullptr},  // clamped to 12345 first, as doubles are
      {"R(4)", 12345.678, false, 5, nullptr},
      {"R(4)", -1e300, false, 302, nullptr},
      {"R(2)", std::numeric_limits<double>::infinity(), false, 3, nullptr},
      {"S(21)", 1234.5, false, 22, nullptr},  // the exponent would be cut off
      {"A(1)", 42, true, 2, nullptr},
      {"A(2)", 3.25, false, 4, nullptr},
      // An R text may lose decimals to its width, never digits before the point.
      {"R(4)", 1234.5678, false, 0, "1234"},
      {"R(3)", -12.5, false, 0, "-12"},
      {"R(5)", 0.125, false, 0, "0.125"},
      {"I(3)", 123, true, 0, "123"},
      {"S(22)", 1234.5, false, 0, "1.2345000000000000E+03"},
  };
  for (const auto& c : kCases) {
    const auto [bytes, result] = afterXy([&](Data& d) {
      return c.integer ? d.PutTypedData(control(c.format), static_cast<std::int32_t>(c.value), 0)
                       : d.PutTypedData(control(c.format), c.value, 0);
    });
    if (c.needed == 0) {
      EXPECT_EQ(result.kind, PutRefusal::kNone) << c.format << " " << c.value;
      EXPECT_EQ(bytes, cat(text("xy\x1F"), text(c.stored))) << c.format << " " << c.value;
      continue;
    }
    EXPECT_EQ(result.kind, PutRefusal::kTooWide) << c.format << " " << c.value;
    EXPECT_EQ(result.at, c.needed) << c.format << " " << c.value;
    EXPECT_EQ(bytes, text("xy\x1F")) << c.format << ": nothing of it is written";
  }
  const auto i3 = afterXy([](Data& d) { return d.PutTypedData(control("I(3)"), 12345, 0); });
  EXPECT_EQ(i3.second.describe(), "needs 5 characters as text, more than its fixed width of 3");
}

TEST(Encoding, BitStringsCopyTheCallersBytesAndPadShortOnes) {
  // Bit counts: the caller gives bits for '5' and '4' controls.
  EXPECT_EQ(fromBytes("B(40)", {1, 2, 3, 4, 5}, 40), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(fromBytes("B(40)", {0xAB, 0xCD}, 16), (Bytes{0xAB, 0xCD, 0, 0, 0}));
  EXPECT_EQ(fromBytes("B(12)", {0xAB, 0xCD, 0xEF}, 24), (Bytes{0xAB, 0xC0}));  // 12 bits
  EXPECT_EQ(fromBytes("B", {0xAB, 0xC0}, 12), (Bytes{'2', '1', '2', 0xAB, 0xC0}));
  EXPECT_EQ(fromBytes("b14", {1, 2}, 16), (Bytes{1, 2, 0, 0}));  // as they lie
  // A complex value given one part gets zero bytes, 0.0, for the other.
  Bytes part(8, 0x11);
  Bytes expected = part;
  expected.resize(16, 0);
  EXPECT_EQ(fromBytes("b58", part, 64), expected);
  // C from packed bits, each byte from its most significant bit.
  EXPECT_EQ(fromBytes("C(4)", {0x50}, 8), text("0101"));
  EXPECT_EQ(fromBytes("C(12)", {0xFF}, 8), text("111111110000"));
  EXPECT_EQ(fromBytes("C", {0xA5}, 8), text("10100101\x1F"));
}

TEST(Encoding, ValuesAccumulateInCallOrder) {
  Data data;
  data.PutTypedData(control("I(2)"), 7, 0);
  data.PutData(control("A"), reinterpret_cast<const std::uint8_t*>("xy"), 2);
  data.PutTypedData(control("b11"), 255, 0);
  EXPECT_EQ(output(data), (Bytes{'0', '7', 'x', 'y', 0x1F, 0xFF}));
}

// ---- read back through the decoder ----

template <typename T>
T decodeTyped(const FormatControl& fc, const Bytes& field) {
  support::Decoder data;
  const std::uint8_t* p = field.data();
  T value{};
  data.GetTypedData(fc, p, field.data() + field.size(), value);
  return value;
}

Bytes withTerminator(Bytes b) {
  b.push_back(0x1E);
  return b;
}

TEST(EncodingRoundTrip, IntegersReadBackEqualWithinTheirForm) {
  struct Case {
    const char* format;
    std::int32_t value;
  };
  const Case kCases[] = {{"I", -123456}, {"I(6)", 123456}, {"I(6)", -12345},     {"b11", 200},
                         {"b12", 65535}, {"B12", 4660},    {"b14", 305419896},   {"B14", -7},
                         {"b21", -100},  {"b22", -30000},  {"B24", -2000000000}, {"b24", INT32_MAX},
                         {"R", -42},     {"S", 123},       {"A", -99},           {"C(8)", 0xA5}};
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    Data data;
    data.PutTypedData(fc, c.value, 0);
    EXPECT_EQ(decodeTyped<std::int32_t>(fc, withTerminator(output(data))), c.value) << c.format;
  }
}

TEST(EncodingRoundTrip, RealsReadBackEqualInTheirForm) {
  struct Case {
    const char* format;
    double value;
  };
  const Case kCases[] = {
      {"R", 3.25},           {"R", -1234.0625},     {"R(12)", 3.5},  {"S", 6.02214076e23},
      {"S", -1.5e-10},       {"b48", 0.1},          {"B48", -1e300}, {"b44", 1.5},
      {"B44", -0.25},        {"b58", 2.75},         {"A", 0.1},      {"A", -2.5e-7},
      {"b14", 4000000000.0}, {"b24", -2147483648.0}};
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    Data data;
    data.PutTypedData(fc, c.value, 0);
    EXPECT_EQ(decodeTyped<double>(fc, withTerminator(output(data))), c.value) << c.format;
  }
}

// Where the "%.16f" text of a real would read back as another number (decimals past its
// 16, or past a fixed width), an R takes the shortest text that reads back, padded as ever,
// where it fits; else a fixed R keeps its cut. A text that reads back is the same as ever.
TEST(EncodingRoundTrip, RealTextReadsBackAsTheValueWhereAnExactTextFits) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
    bool exact;
  };
  const Case kCases[] = {
      {"R", 1e-20, "0.00000000000000000001\x1F", true},
      {"R", 1.2345678901234568e-05, "0.000012345678901234568\x1F", true},
      {"R(7)", 3.14159, "3.14159", true},  // cut from "3.1415899999999999"
      {"R(8)", 3.14159, "03.14159", true},
      {"R(25)", 1e-20, "0000.00000000000000000001", true},
      {"R(5)", 3.14159, "3.141", false},
      {"R", 2.5, "2.5000000000000000\x1F", true},
      {"R(6)", 0.1, "0.1000", true},
      {"R", -0.0, "-0.0000000000000000\x1F", true},
      {"S", 1e-20, "9.9999999999999995E-21\x1F", true},
  };
  for (const auto& c : kCases) {
    const FormatControl fc = control(c.format);
    const Bytes bytes = typedDouble(c.format, c.value);
    EXPECT_EQ(str(bytes), c.expected) << c.format << " " << c.value;
    EXPECT_EQ(ISO8211::realTextOf(c.value, fc).exact, c.exact) << c.format << " " << c.value;
    const double read = decodeTyped<double>(fc, withTerminator(bytes));
    EXPECT_EQ(read == c.value && std::signbit(read) == std::signbit(c.value), c.exact) << c.format;
  }
  // What a fixed width needs for an exact text: the shortest R text, the whole S text.
  EXPECT_EQ(ISO8211::realTextOf(3.14159, control("R(5)")).needed, 7);
  EXPECT_EQ(ISO8211::realTextOf(1234.5, control("S(21)")).needed, 22);
  EXPECT_TRUE(ISO8211::readsBackAs("-0", 2, -0.0));
  EXPECT_FALSE(ISO8211::readsBackAs("0", 1, -0.0));
  EXPECT_TRUE(ISO8211::readsBackAs(" nan", 4, std::numeric_limits<double>::quiet_NaN()));
}

TEST(EncodingRoundTrip, TypedB16ReadsBackInTheOtherByteOrder) {
  const FormatControl fc = control("B(16)");
  Data data;
  data.PutTypedData(fc, 0x1234, 0);
  EXPECT_EQ(decodeTyped<std::int32_t>(fc, withTerminator(output(data))), 0x3412);
}

// Adjacent fixed bit streams are packed, as the reader takes them; any other value starts
// on the next byte, as the reader skips the rest of a partly used one.
TEST(EncodingRoundTrip, AdjacentFixedBitStreamsArePackedAsTheReaderTakesThem) {
  const FormatControl b4 = control("B(4)");
  const FormatControl b12 = control("B(12)");
  const FormatControl b11 = control("b11");
  Data data;
  const Bytes values[] = {{0xA0}, {0x5F}, {0x12, 0x3F}};
  data.PutData(b4, values[0].data(), 8);
  data.PutData(b4, values[1].data(), 8);
  data.PutData(b12, values[2].data(), 16);
  data.PutTypedData(b11, 0x77, 0);
  data.PutData(b4, values[0].data(), 8);
  const Bytes field = withTerminator(output(data));
  EXPECT_EQ(field, (Bytes{0xA5, 0x12, 0x30, 0x77, 0xA0, 0x1E}));
  support::Decoder reader;
  const std::uint8_t* p = field.data();
  const std::uint8_t* end = field.data() + field.size();
  const std::uint8_t* out = nullptr;
  // A value's bits, without those the reader delivers after them in its last byte.
  auto next = [&](const FormatControl& fc) {
    const int n = reader.GetData(fc, p, end, out, true);
    Bytes bits(out, out + n);
    if (fc.width % 8 != 0)
      bits.back() = static_cast<std::uint8_t>(bits.back() & (0xFF << (8 - fc.width % 8)));
    return bits;
  };
  EXPECT_EQ(next(b4), Bytes{0xA0});
  EXPECT_EQ(next(b4), Bytes{0x50});
  EXPECT_EQ(next(b12), (Bytes{0x12, 0x30}));
  EXPECT_EQ(next(b11), Bytes{0x77});
  EXPECT_EQ(next(b4), Bytes{0xA0});
}

TEST(EncodingRoundTrip, FixedPointKeepsItsIntegerPart) {
  const FormatControl fc = control("b34");
  Data data;
  data.PutTypedData(fc, -3.75, 0);
  EXPECT_EQ(decodeTyped<double>(fc, withTerminator(output(data))), -3.0);
}

}  // namespace
