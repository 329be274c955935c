// S-100 files through the reader: the repeating group of a concatenated field written in
// braces decodes every repetition, as the same description written with parentheses does,
// and integers wider than 31 bits come out exactly through getInt64Data.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/facade/Tamsel.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using namespace std::string_literals;
using fixtures::TempFile;
using ISO8211::Tamsel;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

// Builds files in memory, reads them back through Tamsel and compares what comes out, subfield by
// subfield. For the repeating groups, walk() flattens a whole file into a list of Value, and the
// lists from a DDR written with braces and one written with parentheses must be equal and match
// the known contents. For wide integers, one record of twelve subfields is read twice, once
// through getInt64Data and once through getIntData. le() and be() produce the binary integers in
// the byte order the formats ask for.
const std::string UT(1, fixtures::UT);

// Puts the low byte first and drops whatever does not fit: le(42, 4) gives 2A 00 00 00. A negative
// number cast to unsigned therefore keeps its two's complement form at any width.
std::string le(std::uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>((value >> (8 * i)) & 0xFF);
  return s;
}
// The same bytes reversed, for the formats with a capital B, which store the high byte first.
std::string be(std::uint64_t value, int bytes) {
  std::string s = le(value, bytes);
  return std::string(s.rbegin(), s.rend());
}

// One subfield as the reader delivered it.
struct Value {
  std::u16string field, label;
  // Both are 0 for a subfield outside a repeating group. Inside one, the index counts from 0 and
  // numRepeats is the total.
  int repeatIndex, numRepeats;
  std::int64_t number;
  std::u16string text;
  // Compares every member, so a value that is right but carries the wrong label or repetition
  // still counts as different.
  bool operator==(const Value& o) const {
    return field == o.field && label == o.label && repeatIndex == o.repeatIndex &&
           numRepeats == o.numRepeats && number == o.number && text == o.text;
  }
};

// Lets a failed comparison print readable values. Characters are narrowed to one byte, so text
// outside ASCII may look odd in the message, which does not affect the comparison.
std::ostream& operator<<(std::ostream& os, const Value& v) {
  return os << std::string(v.field.begin(), v.field.end()) << "/"
            << std::string(v.label.begin(), v.label.end()) << "[" << v.repeatIndex << "/"
            << v.numRepeats << "] " << v.number << " " << std::string(v.text.begin(), v.text.end());
}

// Every subfield of every record; text for A, integers for the rest.
std::vector<Value> walk(const std::string& bytes, std::vector<std::u16string>* warnings) {
  TempFile file(bytes);
  Tamsel t;
  // This check does not stop the walk, so a file that fails to open is recorded as a failure here
  // and the function still returns.
  EXPECT_EQ(t.open(file.path16()), 1);
  *warnings = t.getWarnings();
  std::vector<Value> values;
  // The calls nest because each level moves within the current item of the level above: fields of
  // the current record, subfields of the current field.
  while (t.getRecord()) {
    while (t.getField()) {
      while (t.getSubField()) {
        Value v{
            t.getFieldName(), t.getSubfieldName(), t.getRepeatIndex(), t.getNumRepeats(), 0, u""};
        // Type '0' marks character data. A value fills either text or number, and the other keeps
        // its default, so two lists can be compared member by member.
        if (t.getSubfieldType() == '0') {
          v.text = t.getStringData();
        } else {
          v.number = t.getInt64Data();
        }
        values.push_back(v);
      }
    }
  }
  // getRecord returns false at the end of the file and on an error alike. An empty last error
  // shows that the loop really reached the end.
  EXPECT_EQ(t.getLastError(), u"");
  return values;
}

// The three shapes of S-101 cells, with their repeating group in braces or in parentheses.
std::string s101Ddr(bool braces) {
  // Only the brackets around the repeating group differ between the two descriptions, so any
  // difference in the decoded values comes from how they are handled.
  auto group = [braces](const std::string& inside) {
    return braces ? "{" + inside + "}" : "(" + inside + ")";
  };
  return ddr({
      desc("DSID", "1600;&%/G", "Dataset identification",
           "RCNM!RCID!ENSP!ENED!PRSP!PRED!PROF!DSNM!DSTL!DSRD!DSLG!DSAB!DSED\\\\*DSTC",
           "(b11,b14,7A,A(8),3A," + group("b11") + ")"),
      desc("C3IL", "2500;&   ", "3-D integer coordinate list", "VCID\\\\*YCOO!XCOO!ZCOO",
           "(b11," + group("3b24") + ")"),
      desc("INAS", "3600;&%/G", "Information association",
           "RRNM!RRID!NIAC!NARC!IUIN\\\\*NATC!ATIX!PAIX!ATIN!ATVL",
           "(b11,b14,2b12,b11," + group("3b12,b11,A") + ")"),
  });
}

std::string s101Record() {
  // The values have to follow the DSID formats in order: a one-byte and a four-byte integer, seven
  // delimited texts for 7A, eight characters without a terminator for A(8), then three more texts
  // for 3A. The three bytes at the end are the repetitions of DSTC.
  std::string dsid = "\x0a"s + le(1, 4);
  for (const char* text : {"S-100 Part 10a", "5.0", "S-101", "1.0", "1", "101AA00DS0001.000",
                           "Test cell \xc3\xa9t\xc3\xa9"})
    dsid += std::string(text) + UT;
  dsid += "20240101";
  for (const char* text : {"2", "Abstract", "1"})
    dsid += std::string(text) + UT;
  dsid += "\x01\x02\x03"s;
  std::string c3il = "\x07"s;  // VCID
  // The cast and the cut to four bytes give the signed b24 form: -1000 becomes 18 FC FF FF.
  for (std::int64_t coordinate : {-1000, 2000, 30, -4000, 5000, -60, 7000, -8000, 90})
    c3il += le(static_cast<std::uint64_t>(coordinate), 4);
  std::string inas = "\x7d"s + le(42, 4) + le(3, 2) + le(9, 2) + "\x01"s;
  // Two repetitions, with NATC 101 and 102. "\x02" is kept apart from the text because the d that
  // follows is a hex digit and would be read as part of the escape.
  for (int i = 1; i <= 2; ++i)
    inas += le(100 + i, 2) + le(1, 2) + le(i, 2) + "\x02"s + "d\xc3\xa9p\xc3\xb4t " +
            std::to_string(i) + UT;
  return dataRecord({field("DSID", dsid), field("C3IL", c3il), field("INAS", inas)});
}

// Equal lists alone would not prove much, since both could be wrong in the same way, so the values
// are then checked against what s101Record stored.
TEST(S100, BraceGroupsDecodeEveryRepetitionAsParenthesesDo) {
  std::vector<std::u16string> braceWarnings, parenthesisWarnings;
  const std::vector<Value> braces = walk(s101Ddr(true) + s101Record(), &braceWarnings);
  const std::vector<Value> parentheses = walk(s101Ddr(false) + s101Record(), &parenthesisWarnings);
  EXPECT_EQ(braceWarnings, std::vector<std::u16string>{});
  EXPECT_EQ(parenthesisWarnings, std::vector<std::u16string>{});
  EXPECT_EQ(braces, parentheses);

  std::vector<Value> c3il, dsid, inas;
  // Sorts the flat list by field and keeps the order within each one, so the indexes below count
  // subfields of a single field.
  for (const Value& v : braces)
    (v.field == u"C3IL" ? c3il : v.field == u"DSID" ? dsid : inas).push_back(v);
  // Every coordinate of the three soundings, signed.
  ASSERT_EQ(c3il.size(), 10u);
  EXPECT_EQ(c3il[0], (Value{u"C3IL", u"VCID", 0, 0, 7, u""}));
  const std::int64_t coordinates[] = {-1000, 2000, 30, -4000, 5000, -60, 7000, -8000, 90};
  const char16_t* labels[] = {u"YCOO", u"XCOO", u"ZCOO"};
  // i % 3 picks the label and i / 3 the repetition: i = 4 is XCOO of repetition 1, with the value
  // 5000. The + 1 skips VCID, which stands before the group.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c3il[1 + i], (Value{u"C3IL", labels[i % 3], i / 3, 3, coordinates[i], u""}));
  }
  // The dataset name and the repeating topology codes.
  ASSERT_EQ(dsid.size(), 16u);
  EXPECT_EQ(dsid[8].label, u"DSTL");
  EXPECT_EQ(dsid[8].text, u"Test cell \u00e9t\u00e9");
  EXPECT_EQ(dsid[9].text, u"20240101");
  // DSTC starts at index 13, after the thirteen subfields that do not repeat, and its three values
  // give the 16 asserted above.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dsid[13 + i], (Value{u"DSID", u"DSTC", i, 3, i + 1, u""}));
  // Two associated attributes, each with its UTF-8 value.
  ASSERT_EQ(inas.size(), 15u);
  EXPECT_EQ(inas[1].number, 42);
  EXPECT_EQ(inas[5], (Value{u"INAS", u"NATC", 0, 2, 101, u""}));
  EXPECT_EQ(inas[14], (Value{u"INAS", u"ATVL", 1, 2, 0, u"d\u00e9p\u00f4t 2"}));
}

// The values sit at the edges of their types: unsigned and signed, 3 to 8 bytes wide, in both byte
// orders, then integers and a real written as text. Numbers too large for 64 bits must clamp, not
// wrap.
TEST(S100, Int64DataReadsWideIntegersExactly) {
  const std::string head = ddr({
      desc("INTS", "1600;&   ", "Integers", "U4!S4!U8!S8!MU8!MS8!U5!S3!TEXT!LONG!NEG!REAL",
           "(b14,b24,b18,b28,B18,B28,b15,b23,I(18),I(25),I,R)"),
  });
  // The two integers with a width, I(18) and I(25), follow each other without a terminator. The
  // last two have no width and end at a unit terminator.
  const std::string record = dataRecord(
      {field("INTS", le(4294967294u, 4) + le(0x80000000u, 4) + le(0xFFFFFFFFFFFFFFFFull, 8) +
                         le(0x8000000000000000ull, 8) + be(0x0123456789ABCDEFull, 8) +
                         be(0xFEDCBA9876543210ull, 8) + le(0x12345678ABull, 5) + le(0xFFFFFE, 3) +
                         "-12345678901234567" + "9999999999999999999999999" + "-" +
                         std::string(30, '9') + UT + "-3.99e12" + UT)});
  TempFile file(head + record);
  // 0xFFFFFE in three signed bytes is -2, so the sign has to be extended from bit 23. The 25 nines
  // and the minus sign with 30 nines clamp to the two ends of the range.
  const std::int64_t expected64[] = {4294967294LL,
                                     -2147483648LL,
                                     INT64_MAX,  // 2^64 - 1 clamps
                                     INT64_MIN,
                                     0x0123456789ABCDEFLL,
                                     static_cast<std::int64_t>(0xFEDCBA9876543210ull),
                                     0x12345678ABLL,
                                     -2,
                                     -12345678901234567LL,
                                     INT64_MAX,
                                     INT64_MIN,
                                     -3990000000000LL};
  // getIntData keeps what it always gave: the low 32 bits of a binary integer, text and
  // reals clamped.
  const std::int32_t expected32[] = {-2,          INT32_MIN,  -1,         0,
                                     -1985229329, 1985229328, 0x345678AB, -2,
                                     INT32_MIN,   INT32_MAX,  INT32_MIN,  INT32_MIN};
  // A new reader is opened for each accessor, so both passes start from the first record and
  // neither depends on the other.
  for (bool wide : {true, false}) {
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    EXPECT_EQ(t.getWarnings(), std::vector<std::u16string>{});
    ASSERT_TRUE(t.getRecord());
    ASSERT_TRUE(t.getField());
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(t.getSubField());
      if (wide) {
        EXPECT_EQ(t.getInt64Data(), expected64[i]) << i;
      } else {
        EXPECT_EQ(t.getIntData(), expected32[i]) << i;
      }
    }
    // After the twelfth subfield there is no current value, and asking for one gives 0 instead of
    // repeating the last number.
    EXPECT_FALSE(t.getSubField());
    EXPECT_EQ(t.getInt64Data(), 0);  // no current value
  }
}

}  // namespace
