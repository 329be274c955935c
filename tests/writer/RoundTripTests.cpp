// Round trips: a file written with ISO8211Writer and read back with Tamsel gives every
// value back unchanged wherever its layout carries it unchanged.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "WriterSupport.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"

namespace {

using fixtures::TempFile;
using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;
using Bytes = std::vector<std::uint8_t>;
using Value = std::variant<std::int32_t, double, std::u16string, Bytes>;

// The alternative held in value, not the format, decides which setter put calls and which getter
// expectValue calls. ASI has the text format A but holds an int32, so it goes in through
// setIntSubfield and comes out through getIntData.
struct Cell {
  const char16_t* label;
  const char16_t* format;
  Value value;
};

// One vector field holding every kind of subfield, values within what each layout holds.
std::vector<Cell> cellsOf(int r) {
  // NAME and CODE add r to u'0', which gives a digit only for r from 0 to 9.
  const auto i = static_cast<std::int32_t>(r);
  // Labels, formats and order do not depend on r, so cellsOf(0) can define the subfields and
  // cellsOf(r) can fill and check them. Many values sit near the limits of their layout: for r =
  // 4, U8 is 251, U16 is 65531 and S32 is INT32_MIN + 4. F32 uses multiples of 1.5 because a
  // 4-byte real holds these exactly, while multiples of 0.1 need the 8 bytes of F64 to come back
  // equal. CODE and WID fill their widths of 4 and 6 characters.
  return {
      {u"NAME", u"A", std::u16string(u"name \u00e9") + static_cast<char16_t>(u'0' + r)},
      {u"CODE", u"A(4)", std::u16string(u"C") + static_cast<char16_t>(u'0' + r) + u"xy"},
      {u"CNT", u"I", -1000000 * i - 7},
      {u"WID", u"I(6)", 123450 + i},
      {u"RAT", u"R", 3.25 + i},
      {u"RFX", u"R(12)", -2.5 * i},
      {u"SCL", u"S", 6.02214076e23 * (r + 1)},
      {u"U8", u"b11", 255 - i},
      {u"U16", u"b12", 65535 - i},
      {u"U32", u"B14", 2000000000 + i},
      {u"S8", u"b21", -128 + i},
      {u"S16", u"B22", -32768 + i},
      {u"S32", u"b24", INT32_MIN + i},
      {u"F32", u"b44", 1.5 * (r + 1)},
      {u"F64", u"B48", 0.1 * (r + 1)},
      {u"BIG", u"b48", -DBL_MAX},
      {u"CPX", u"b58", -2.75},
      {u"BITS", u"B(24)", Bytes{1, 2, static_cast<std::uint8_t>(r)}},
      {u"BARE", u"B", Bytes{0xAB, 0xCD, static_cast<std::uint8_t>(r)}},
      {u"CHR", u"C(8)", Bytes{static_cast<std::uint8_t>(0xA5 ^ r)}},
      {u"ASI", u"A", 42 + i},  // a number written as text, read back as a number
      {u"ASD", u"A", 0.3 + i},
  };
}

// get_if gives null for the alternatives not held, so just one of the four lines calls a setter.
// result starts at 0, the value of a refusal, so a cell that matched none would fail the check at
// the end.
void put(ISO8211Writer& w, const Cell& c) {
  std::int32_t result = 0;
  if (auto* i = std::get_if<std::int32_t>(&c.value)) result = w.setIntSubfield(c.label, 0, *i);
  if (auto* d = std::get_if<double>(&c.value)) result = w.setFloatSubfield(c.label, 0, *d);
  if (auto* s = std::get_if<std::u16string>(&c.value)) result = w.setStringSubfield(c.label, 0, *s);
  if (auto* b = std::get_if<Bytes>(&c.value)) result = w.setBinarySubfield(c.label, 0, *b);
  const std::u16string label = c.label;
  EXPECT_EQ(result, 1) << std::string(label.begin(), label.end());
}

// Checks the subfield the reader stands on, so getSubField must have succeeded just before.
// Doubles are compared without tolerance: a difference in the last bit is a failure.
void expectValue(Tamsel& t, const Cell& c) {
  const std::u16string label = c.label;
  EXPECT_EQ(t.getSubfieldName(), label);
  const std::string name(label.begin(), label.end());
  if (auto* i = std::get_if<std::int32_t>(&c.value)) {
    EXPECT_EQ(t.getIntData(), *i) << name;
  } else if (auto* d = std::get_if<double>(&c.value)) {
    EXPECT_EQ(t.getFloatData(), *d) << name;
  } else if (auto* s = std::get_if<std::u16string>(&c.value)) {
    EXPECT_EQ(t.getStringData(), *s) << name;
  } else if (auto* b = std::get_if<Bytes>(&c.value)) {
    EXPECT_EQ(t.getBinaryStringData(), *b) << name;
  }
}

TEST(RoundTrip, EveryKindOfValueReadsBackEqual) {
  TempFile file;
  const int kRecords = 5;
  {
    // The writer lives in its own block, so it is closed and destroyed before the reader opens the
    // same file.
    ISO8211Writer w;
    // An elementary field has no structure or subfields; its layout is given here as the last
    // argument instead. Its value is later put with setIntField, which takes no label.
    w.createField(u"0001", u"Record identifier", u"", u"elementary", u"bit_string", u"", u"(b14)");
    w.createField(u"ALLK", u"All kinds", u"", u"vector", u"mixed_data", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    // Only the labels and formats of these cells are used; the values follow record by record. The
    // order set here is the order in which getSubField must return them.
    for (const Cell& c : cellsOf(0))
      w.createSubfield(c.label, c.format);
    w.createField(u"COOR", u"Coordinates", u"", u"array", u"bit_string", u"", u"");
    w.createStructure();
    // One dimension with the extent * makes the pair YCOO, XCOO repeat with no fixed count, which
    // the records need because record r holds r pairs.
    w.setNumDimensions(1);
    w.setExtent(0, u"*");
    w.createSubfield(u"YCOO", u"b24");
    w.createSubfield(u"XCOO", u"b24");
    // The escape sequence %/G marks the text of this field as UTF-8, so characters beyond one byte
    // can be stored.
    w.createField(u"UTF8", u"Unicode text", u"", u"vector", u"char_string", u"%/G", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"TXT", u"A");
    w.createSubfield(u"TXW", u"A");
    ASSERT_EQ(w.create(file.path16()), 1);

    for (int r = 0; r < kRecords; ++r) {
      w.addRecord();
      w.addField(u"0001");
      // The layout b14 is unsigned, yet a negative int32 is accepted and its 32 bits are kept, as
      // the byte check on the reading side shows.
      ASSERT_EQ(w.setIntField(-r), 1);
      w.addField(u"ALLK");
      for (const Cell& c : cellsOf(r))
        put(w, c);
      w.addField(u"COOR");
      // Record 0 runs this loop zero times and so covers a field that is present but holds no
      // repetition.
      for (int k = 0; k < r; ++k) {
        // The index k picks the repetition. Record, row and axis each change the number, so a
        // value from a wrong place is noticed: for r = 3 and k = 2, YCOO is -2003 and XCOO is
        // 2003.
        ASSERT_EQ(w.setIntSubfield(u"YCOO", k, -k * 1000 - r), 1);
        ASSERT_EQ(w.setIntSubfield(u"XCOO", k, k * 1000 + r), 1);
      }
      w.addField(u"UTF8");
      // The characters take 2, 3 and 4 bytes in UTF-8, and the last is a surrogate pair in the
      // UTF-16 string. The next line uses the W setter on the same kind of field, and both must
      // read back through getStringData.
      ASSERT_EQ(w.setStringSubfield(u"TXT", 0, u"\u00e9t\u00e9 \u20ac \U0001F600"), 1);
      ASSERT_EQ(w.setStringSubfieldW(u"TXW", 0, u"\u4e2d\u6587"), 1);
      ASSERT_EQ(w.writeRecord(), 1);
    }
    w.close();
  }

  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  for (int r = 0; r < kRecords; ++r) {
    ASSERT_TRUE(t.getRecord()) << r;
    ASSERT_TRUE(t.getField());
    EXPECT_EQ(t.getFieldName(), u"0001");
    const Bytes id = t.getFieldData();
    // Conversion to unsigned wraps modulo 2^32, so r = 3 gives 0xFFFFFFFD. The low byte comes
    // first in the file: FD FF FF FF. The field data holds these four bytes without the field
    // terminator.
    const auto minus = static_cast<std::uint32_t>(-r);
    EXPECT_EQ(id, (Bytes{static_cast<std::uint8_t>(minus), static_cast<std::uint8_t>(minus >> 8),
                         static_cast<std::uint8_t>(minus >> 16),
                         static_cast<std::uint8_t>(minus >> 24)}));

    ASSERT_TRUE(t.getField());
    EXPECT_EQ(t.getFieldDescription(), u"All kinds");
    for (const Cell& c : cellsOf(r)) {
      ASSERT_TRUE(t.getSubField());
      expectValue(t, c);
    }
    // After the last cell the field must be used up; a surplus subfield would mean that the reader
    // split a value in two.
    EXPECT_FALSE(t.getSubField());

    ASSERT_TRUE(t.getField());
    EXPECT_EQ(t.getFieldName(), u"COOR");
    for (int k = 0; k < r; ++k) {
      ASSERT_TRUE(t.getSubField());
      // getNumRepeats gives the count for the whole field, even at the first pair, while
      // getRepeatIndex counts from 0 up to r - 1.
      EXPECT_EQ(t.getNumRepeats(), r);
      EXPECT_EQ(t.getRepeatIndex(), k);
      EXPECT_EQ(t.getIntData(), -k * 1000 - r);
      ASSERT_TRUE(t.getSubField());
      EXPECT_EQ(t.getIntData(), k * 1000 + r);
    }
    EXPECT_FALSE(t.getSubField());

    ASSERT_TRUE(t.getField());
    ASSERT_TRUE(t.getSubField());
    EXPECT_EQ(t.getStringData(), u"\u00e9t\u00e9 \u20ac \U0001F600");
    ASSERT_TRUE(t.getSubField());
    EXPECT_EQ(t.getStringData(), u"\u4e2d\u6587");  // the UTF-8 and its zero byte
    EXPECT_FALSE(t.getField());
  }
  // getRecord returns false both here and on a failure, so the empty error text is what shows that
  // the file simply ended.
  EXPECT_FALSE(t.getRecord());
  EXPECT_TRUE(t.getLastError().empty());
}

// Text longer than its width is cut and the setter still returns 1, unlike a number too long for
// its width, which the next test expects to be refused.
TEST(RoundTrip, FixedWidthsCutTextAndFixedPointKeepsItsIntegerPart) {
  TempFile file;
  {
    ISO8211Writer w;
    w.createField(u"CUTS", u"Cuts", u"", u"vector", u"mixed_data", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"TXT", u"A(3)");
    w.createSubfield(u"NUM", u"I(2)");
    w.createSubfield(u"BYT", u"b11");
    // Only this form loses part of a number here: 3.75 is accepted and comes back as 3.0.
    w.createSubfield(u"FIX", u"b34");
    ASSERT_EQ(w.create(file.path16()), 1);
    w.addRecord();
    w.addField(u"CUTS");
    EXPECT_EQ(w.setStringSubfield(u"TXT", 0, u"abcdef"), 1);
    EXPECT_EQ(w.setIntSubfield(u"NUM", 0, 12), 1);
    EXPECT_EQ(w.setIntSubfield(u"BYT", 0, 0xFF), 1);
    EXPECT_EQ(w.setFloatSubfield(u"FIX", 0, 3.75), 1);
    ASSERT_EQ(w.writeRecord(), 1);
    w.close();
  }
  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  ASSERT_TRUE(t.getRecord());
  ASSERT_TRUE(t.getField());
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getStringData(), u"abc");
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getIntData(), 12);
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getIntData(), 0xFF);
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getFloatData(), 3.0);  // a fixed-point value keeps its integer part
}

// The case the format cannot represent: a value whose delimiters would shift the values
// after it, or a number that a fixed width would cut into another. The set... call
// returns 0 naming the label and the cause, and the record is not written; the next one
// is.
TEST(RoundTrip, ValuesThatWouldReadBackOtherwiseAreRefusedAndTheirRecordIsNotWritten) {
  // named is a fragment that getLastError must contain after put returns 0. label is searched for
  // in the same message, within quotes, and also decides which field the record gets.
  struct Case {
    const char* label;
    std::function<std::int32_t(ISO8211Writer&)> put;
    const char16_t* named;
  };
  // The numbers separate two causes. For I(3), -1e10 is outside the int32 range, while -2147483648
  // is inside it but takes 11 characters. For R(4) it is the integer part that must fit: 12345.678
  // needs 5 characters, and -1e300 needs a sign and 301 digits, 302 in all. In contrast, 12.5
  // fills the width of 4 and is stored below.
  const Case kCases[] = {
      {"TXT",
       [](ISO8211Writer& w) {
         // The literal is split because b is a hexadecimal digit: written in one piece, the escape
         // would run on and swallow it.
         return w.setStringSubfield(u"TXT", 0,
                                    u"a\x1F"
                                    u"b");
       },
       u"the unit terminator (0x1F) at byte 1"},
      {"TXT", [](ISO8211Writer& w) { return w.setStringSubfield(u"TXT", 0, u"a\x1E"); },
       u"the field terminator (0x1E)"},
      {"TXT",
       [](ISO8211Writer& w) {
         return w.setBinarySubfield(u"TXT", 0, {'a', 0x1F});
       },
       u"the unit terminator"},
      {"DLM", [](ISO8211Writer& w) { return w.setStringSubfield(u"DLM", 0, u"a,b"); },
       u"its control's delimiter ','"},
      {"WID", [](ISO8211Writer& w) { return w.setStringSubfieldW(u"WID", 0, u"a\x1F"); },
       u"U+001F"},
      {"NUM", [](ISO8211Writer& w) { return w.setIntSubfield(u"NUM", 0, 12345); },
       u"needs 5 characters as text, more than its fixed width of 3"},
      {"NUM", [](ISO8211Writer& w) { return w.setFloatSubfield(u"NUM", 0, -1e10); },
       u"which an integer text (I(3)) cannot hold"},
      {"NUM", [](ISO8211Writer& w) { return w.setFloatSubfield(u"NUM", 0, -2147483648.0); },
       u"needs 11 characters"},
      {"REA", [](ISO8211Writer& w) { return w.setFloatSubfield(u"REA", 0, 12345.678); },
       u"needs 5 characters"},
      {"REA", [](ISO8211Writer& w) { return w.setFloatSubfield(u"REA", 0, -1e300); },
       u"needs 302 characters"},
  };
  for (const auto& c : kCases) {
    TempFile file;
    ISO8211Writer w;
    w.createField(u"VALS", u"Values", u"", u"vector", u"mixed_data", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    for (const auto& [label, format] : {std::pair{u"TXT", u"A"},
                                        {u"DLM", u"A(,)"},
                                        {u"NUM", u"I(3)"},
                                        {u"REA", u"R(4)"},
                                        {u"AFT", u"I"}})
      w.createSubfield(label, format);
    w.createField(u"WIDE", u"Wide", u"", u"vector", u"char_string", u"%/A", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"WID", u"A");
    ASSERT_EQ(w.create(file.path16()), 1);
    w.addRecord();
    // WID belongs to the field WIDE, whose escape %/A selects two-byte text; the other labels are
    // subfields of VALS.
    w.addField(std::string(c.label) == "WID" ? u"WIDE" : u"VALS");
    EXPECT_EQ(c.put(w), 0) << c.label;
    const std::u16string error = w.getLastError();
    EXPECT_NE(error.find(writertests::u16(std::string("\"") + c.label + "\"")),
              std::u16string::npos)
        << writertests::str(writertests::Bytes(error.begin(), error.end()));
    EXPECT_NE(error.find(c.named), std::u16string::npos)
        << writertests::str(writertests::Bytes(error.begin(), error.end()));
    // A value after the refused one is still accepted, but it does not make the record complete:
    // writeRecord must return 0 all the same. WIDE has no AFT, so the step is left out there.
    if (std::string(c.label) != "WID") {
      EXPECT_EQ(w.setIntSubfield(u"AFT", 0, 7), 1);
    }
    EXPECT_EQ(w.writeRecord(), 0) << c.label << ": the record lacks the value";
    EXPECT_NE(w.getLastError().find(u"not written"), std::u16string::npos);
    // addRecord starts afresh, so the earlier refusal does not block this record.
    w.addRecord();
    w.addField(u"VALS");
    EXPECT_EQ(w.setStringSubfield(u"TXT", 0, u"ab"), 1);
    EXPECT_EQ(w.setStringSubfield(u"DLM", 0, u"cd"), 1);
    EXPECT_EQ(w.setIntSubfield(u"NUM", 0, 123), 1);
    EXPECT_EQ(w.setFloatSubfield(u"REA", 0, 12.5), 1);
    EXPECT_EQ(w.setIntSubfield(u"AFT", 0, 7), 1);
    EXPECT_EQ(w.writeRecord(), 1);
    w.close();

    const auto records = writertests::dataRecords(file.path());
    ASSERT_EQ(records.size(), 1u) << c.label << ": only the record after it";
    // Unit terminators follow the two undelimited forms, A and I, and the comma follows the A(,)
    // value. NUM and REA have fixed widths and so stand side by side as 12312.5. The literal is
    // split so that c and d are not read as part of the hexadecimal escape.
    EXPECT_EQ(records[0][0].bytes,
              "ab\x1F"
              "cd,12312.57\x1F\x1E");
    // The DDR carries the comma of A(,), so the value reads back whole.
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    ASSERT_TRUE(t.getRecord() && t.getField());
    std::vector<std::u16string> values;
    while (t.getSubField())
      values.push_back(t.getStringData());
    EXPECT_EQ(values, (std::vector<std::u16string>{u"ab", u"cd", u"123", u"12.5", u"7"}));
  }
}

// Adjacent fixed bit strings go in packed, as readers take them. Readers begin each
// structure afresh and count a repeating structure's repetitions in whole bytes, so a
// structure cannot begin inside a byte a bit string left partly used, and a repeating
// structure takes only bit strings of whole bytes.
TEST(RoundTrip, FixedBitStringsArePackedAndNoStructureBeginsInsideAByte) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"BITS", u"Bits", u"", u"concatenated", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  // HALF and REST together make 16 bits, so the repeating structure after them begins on a whole
  // byte.
  w.createSubfield(u"HALF", u"B(4)");
  w.createSubfield(u"REST", u"B(12)");
  w.createStructure();
  w.setNumDimensions(1);
  w.createSubfield(u"BYTE", u"B(8)");
  w.createField(u"NIBS", u"Nibbles", u"", u"vector", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(1);
  w.createSubfield(u"NIB", u"B(4)");
  w.createField(u"ODDS", u"Odd", u"", u"concatenated", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"HALF", u"B(4)");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"TEXT", u"A");
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"ODDS");
  EXPECT_EQ(w.setBinarySubfield(u"HALF", 0, {0xA0}), 1);
  // HALF leaves four bits of its byte unused, and TEXT would open the second structure there, so
  // this call is the one refused, not the one before it.
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"x"), 0);
  EXPECT_NE(w.getLastError().find(u"inside the byte"), std::u16string::npos);
  EXPECT_EQ(w.writeRecord(), 0);
  w.addRecord();
  w.addField(u"NIBS");
  EXPECT_EQ(w.setBinarySubfield(u"NIB", 0, {0x10}), 0);
  EXPECT_NE(w.getLastError().find(u"in whole bytes"), std::u16string::npos);
  EXPECT_EQ(w.writeRecord(), 0);
  w.addRecord();
  w.addField(u"BITS");
  EXPECT_EQ(w.setBinarySubfield(u"HALF", 0, {0xA0}), 1);
  EXPECT_EQ(w.setBinarySubfield(u"REST", 0, {0xBC, 0xD7}), 1);  // 12 bits: 0xBCD
  // The index stays 0 although the values differ: each call adds one more repetition, as the bytes
  // 12 34 56 below show.
  for (const std::uint8_t byte : {0x12, 0x34, 0x56})
    EXPECT_EQ(w.setBinarySubfield(u"BYTE", 0, {byte}), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  // The upper half of 0xA0 is followed by the first 12 bits of BC D7, giving AB CD; the final 7
  // lies beyond the 12 bits and is dropped.
  EXPECT_EQ(records[0][0].bytes, "\xAB\xCD\x12\x34\x56\x1E");
  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  ASSERT_TRUE(t.getRecord() && t.getField());
  std::vector<Bytes> values;
  while (t.getSubField())
    values.push_back(t.getBinaryStringData());
  ASSERT_EQ(values.size(), 5u);
  // HALF has four bits, so the mask compares just those and leaves the rest of the byte open. The
  // same holds for the second byte of REST.
  EXPECT_EQ(values[0].at(0) & 0xF0, 0xA0);
  EXPECT_EQ(values[1].at(0), 0xBC);
  EXPECT_EQ(values[1].at(1) & 0xF0, 0xD0);
  EXPECT_EQ(values[2], Bytes{0x12});
  EXPECT_EQ(values[4], Bytes{0x56});
}

}  // namespace
