// Truncated and hostile values: every decoder stops at the end of the field, allocates no
// more than the bytes present, and leaves the position inside the field.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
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

// Runs the decoder over short and absurd fields and checks what it promises about position and
// length, not the values it decodes. Each row gives a format, the field controls and the bytes; a
// null format stands for the controls from rawControl, which are built without the parser. A row
// is read by GetData, SkipData and two GetTypedData calls, each from the same start, and the last
// three must end at the same place. Two further tests walk a whole list over a damaged field and
// start beyond the end.
struct Case {
  const char* format;
  const char* fieldControls;
  Bytes bytes;  // the whole field, often cut short
};

// Fills the table on the first call and returns a pointer into it, which stays valid because the
// array is static. which must be 0 to 5 and is not checked; the caller's loop keeps to that range.
const FormatControl* rawControl(int which) {
  static FormatControl controls[6];
  static bool made = false;
  if (!made) {
    made = true;
    controls[0].dataType = '5';
    controls[0].binaryType = ISO8211::UInt;
    // INT_MAX bits is a trap for rounding up to bytes: width + 7 would overflow an int.
    controls[0].width = INT_MAX;
    controls[1].dataType = '5';
    controls[1].binaryType = ISO8211::FloatingPointComplex;
    controls[1].width = INT_MAX;
    controls[2].dataType = '5';
    controls[2].binaryType = ISO8211::MSOF;
    controls[2].width = INT_MAX;
    controls[3].dataType = '5';
    controls[3].binaryType = ISO8211::MSOF;
    // -40 is a multiple of 8, so a test for whole bytes alone would let it through; the sign has
    // to be looked at as well.
    controls[3].width = -40;
    controls[4].dataType = '0';
    controls[4].width = -3;
    controls[5].dataType = '5';
    controls[5].binaryType = ISO8211::SInt;
    controls[5].width = -8;
  }
  return &controls[which];
}

// In the rows for B without a width, the first digit tells how many digits of length follow.
// "9999999999" therefore claims 999999999 bits with two bytes behind it, "912" promises nine
// digits and has two, and "2-9" puts a minus sign where a digit belongs.
const Case kCases[] = {
    {"A(100)", "1600;&   ", text("ab")},
    {"A", "1600;&   ", text("abc")},  // no terminator at all
    {"I(50)", "1600;&   ", text("12")},
    {"R", "1600;&   ", text("1.5e")},
    {"A", "1600;&%/A", Bytes{'a', 0, 'b'}},  // odd length, no terminator
    {"A", "1600;&%/A", Bytes{'a'}},
    {"A(,)", "1600;&%/A", Bytes{'a', 0, ','}},
    {"b14", "1600;&   ", Bytes{0x01, 0x02}},
    {"b24", "1600;&   ", Bytes{0xFF}},
    {"b34", "1600;&   ", Bytes{0x03}},
    {"b48", "1600;&   ", Bytes{0x00, 0x00, 0xF8}},
    {"b44", "1600;&   ", Bytes{}},
    {"b58", "1600;&   ", Bytes(9, 0x40)},
    {"B", "1600;&   ", text("9999999999") + Bytes{0xAB, 0xCD}},  // a billion bits claimed
    {"B", "1600;&   ", text("5")},
    {"B", "1600;&   ", text("912")},
    {"B", "1600;&   ", text(":12345678901")},  // not a digit: no digits
    {"B", "1600;&   ", text("2-9") + Bytes{1, 2, 3}},
    {"B", "1600;&   ", text("3-99") + Bytes(20, 7)},
    {"B", "1600;&   ", Bytes{}},
    {"B(999999999)", "1600;&   ", Bytes{1, 2, 3}},
    {"B(2147483647)", "1600;&   ", Bytes{1}},
    {"C(1000)", "1600;&   ", text("10101")},
    {"C", "1600;&   ", text("1111111111111111111111111111111111111111111111111111111111111111111")},
    {"X(99)", "1600;&   ", text("x")},
    {"b(9)", "1600;&   ", Bytes{0x11}},
    {"b99", "1600;&   ", Bytes{1, 2, 3}},
    {"b91", "1600;&   ", Bytes{1, 2, 3}},
    {"", "1600;&   ", Bytes{1, 2}},
    {nullptr, nullptr, Bytes{1, 2, 3}},  // raw controls below
};

TEST(HostileValues, EveryDecoderStopsAtTheFieldEnd) {
  for (const auto& c : kCases) {
    // The 6 must match the size of the array in rawControl, which does not check its index.
    const int raws = c.format == nullptr ? 6 : 1;
    for (int r = 0; r < raws; ++r) {
      const FieldControl fc(c.fieldControls ? c.fieldControls : "");
      const FormatControl control =
          c.format ? FormatControls::ParseControl(c.format, &fc) : *rawControl(r);
      const std::string name = c.format ? c.format : "raw " + std::to_string(r);
      const std::size_t size = c.bytes.size();
      const Field field(c.bytes);
      const std::uint8_t* begin = field.p;
      const std::uint8_t* end = field.end;

      // Starts once on a byte boundary and once inside a byte, because bit fields can leave the
      // next value at an offset. The empty rows are also tried with offset 5, where there is no
      // byte for it to lie in.
      for (int bitOffset : {0, 5}) {
        for (bool msof : {true, false}) {
          Data data;
          data.m_bitOffset = bitOffset;
          const std::uint8_t* pos = begin;
          const std::uint8_t* out = nullptr;
          const int n = data.GetData(control, pos, end, out, msof);
          EXPECT_GE(n, 0) << name;
          EXPECT_LE(static_cast<std::size_t>(n), size) << name;  // never more than is there
          EXPECT_NE(out, nullptr) << name;
          // volatile keeps the compiler from dropping the loop, so each delivered byte is really
          // read and the address sanitizer can notice one outside its buffer.
          volatile std::uint8_t sink = 0;
          for (int i = 0; i < n; ++i)
            sink = sink + out[i];  // every delivered byte is real
          EXPECT_GE(pos, begin) << name;
          EXPECT_LE(pos, end) << name;
          // At the end no byte is left for a bit offset to point into, so it has to be back at 0.
          if (pos == end) {
            EXPECT_EQ(data.m_bitOffset, 0) << name;
          }
          EXPECT_GE(data.m_bitOffset, 0) << name;
        }
        // Each of the three has its own decoder, since the bit offset is state that one call would
        // otherwise pass on to the next.
        Data skip, asInt, asDouble;
        skip.m_bitOffset = asInt.m_bitOffset = asDouble.m_bitOffset = bitOffset;
        const std::uint8_t *ps = begin, *pi = begin, *pd = begin;
        skip.SkipData(control, ps, end);
        std::int32_t i = 0;
        double d = 0;
        asInt.GetTypedData(control, pi, end, i);
        asDouble.GetTypedData(control, pd, end, d);
        EXPECT_LE(ps, end) << name;
        // The position after a value must not depend on the type asked for, or on whether the
        // value was read or skipped; otherwise the values after it would be read from the wrong
        // place.
        EXPECT_EQ(pi, ps) << name;
        EXPECT_EQ(pd, ps) << name;
      }
    }
  }
}

TEST(HostileValues, AWalkOverADamagedFieldAlwaysEnds) {
  // Decoding every control of a list in turn, over and over, must reach the end.
  const FieldControl fc("1600;&   ");
  FormatControls controls;
  controls.Parse(&fc, "(A,B(3),b14,B,I(7),C,b58,B(13),R)", 100);
  const Bytes field = text("ab\x1f") + Bytes{0xFF, 0x01} + text("9\x30");
  // One decoder serves the whole walk, so a bit offset left by B(3) or B(13) carries over into the
  // next control.
  Data data;
  const std::uint8_t* pos = field.data();
  const std::uint8_t* end = pos + field.size();
  int steps = 0;
  // The cap of 1000 rounds turns a walk that makes no progress into a failed check instead of a
  // test that hangs. The field has only 7 bytes, so a walk that advances ends long before that.
  while (pos < end && steps < 1000) {
    for (const auto& c : controls.getControls())
      data.SkipData(c, pos, end);
    ++steps;
  }
  EXPECT_LE(pos, end);
  EXPECT_LT(steps, 1000);
}

TEST(HostileValues, APositionPastTheEndStaysPut) {
  const Bytes field = text("abc");
  // Here end - pos is -1, which would turn into a huge length if it were converted to an unsigned
  // size. Both pointers stay inside the three bytes of field, so comparing them is well defined.
  const std::uint8_t* end = field.data() + 1;
  const std::uint8_t* pos = field.data() + 2;  // caller error: already beyond the end
  Data data;
  const std::uint8_t* out = nullptr;
  for (const char* format : {"A", "A(3)", "b14", "B", "B(8)", "C"}) {
    const FormatControl c = FormatControls::ParseControl(format, nullptr);
    EXPECT_EQ(data.GetData(c, pos, end, out, true), 0) << format;
    data.SkipData(c, pos, end);
    // The position is not pulled back to end either; it stays where the caller put it.
    EXPECT_EQ(pos, field.data() + 2) << format;
  }
}

}  // namespace
