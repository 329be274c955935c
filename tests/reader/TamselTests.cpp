// The reader cursor over files built in the test: records, fields, structures,
// repetitions and subfields, the value getters, and calls made out of order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "iso8211/facade/Tamsel.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using namespace std::string_literals;
using fixtures::TempFile;
using ISO8211::Tamsel;
using readerfixtures::commonDescriptions;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

// Drives one reader through its nested cursor: getRecord, then getField, then getSubField, then a
// value getter or skipSubfield, each level ending with false when it has no more. The fixture
// writes a file from one common DDR plus the data records of the test and opens it; tests on
// damage or on a change of DDR write their own bytes. Expected positions are compared as Step
// lists and values by the getter that suits the format. The last tests check the life cycle, in
// which close must be followed by init before the reader opens a file again.
const std::string UT(1, fixtures::UT);

// The DDR counts as record 1, so the first data record here is number 2. An empty list leaves a
// file with nothing but the DDR.
std::string commonFile(const std::vector<std::string>& records) {
  std::string file = ddr(commonDescriptions());
  for (const auto& r : records)
    file += r;
  return file;
}

// Where the cursor stands at each subfield of the current field.
struct Step {
  std::u16string label;
  // Counts from 0. A structure that does not repeat reports 0 here and 0 repetitions below, not
  // one, which tells it apart from a repeating structure that occurs once (0 and 1).
  int repeatIndex;
  int numRepeats;
  bool operator==(const Step& o) const {
    return label == o.label && repeatIndex == o.repeatIndex && numRepeats == o.numRepeats;
  }
};

// Lets GoogleTest print a mismatch readably, for example as VAL[1/3] for the second of three
// repetitions.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << std::string(s.label.begin(), s.label.end()) << "[" << s.repeatIndex << "/"
            << s.numRepeats << "]";
}

// Walks the rest of the current field, reading every value as text.
std::vector<Step> walk(Tamsel& t, std::vector<std::u16string>* values = nullptr) {
  std::vector<Step> steps;
  while (t.getSubField()) {
    steps.push_back({t.getSubfieldName(), t.getRepeatIndex(), t.getNumRepeats()});
    // The value is read even if the caller wants none, so both kinds of call take the reader
    // through the same steps.
    std::u16string value = t.getStringData();
    // Values are appended and never cleared, so one vector can gather the fields of several
    // records.
    if (values != nullptr) values->push_back(value);
  }
  return steps;
}

// GoogleTest builds a new object for each test, so no reader state passes from one to the next.
// The reader is declared after the file and is therefore destroyed before it.
class TamselTest : public testing::Test {
 protected:
  // Opens a file of the common DDR and the given data records.
  void openWith(const std::vector<std::string>& records) {
    // An ASSERT in a helper leaves only the helper, not the test that called it. A caller that
    // goes on after a failed open is stopped by its own ASSERT on getRecord.
    m_file.write(commonFile(records));
    ASSERT_EQ(m_reader.open(m_file.path16()), 1)
        << std::string(m_reader.getLastError().begin(), m_reader.getLastError().end());
  }
  // Opens a file holding one data record with the given field, and moves onto it.
  void openField(const std::string& tag, const std::string& bytes) {
    openWith({dataRecord({field(tag, bytes)})});
    ASSERT_TRUE(m_reader.getRecord());
    ASSERT_TRUE(m_reader.getField());
  }

  TempFile m_file;
  Tamsel m_reader;
};

TEST_F(TamselTest, OpenOfMissingFileReturnsZeroAndSaysWhyThenAnotherOpenWorks) {
  EXPECT_EQ(m_reader.open(u"/nonexistent/dir/chart.000"), 0);
  const std::u16string error = m_reader.getLastError();
  EXPECT_EQ(error.rfind(u"Cannot open /nonexistent/dir/chart.000: ", 0), 0u)
      << std::string(error.begin(), error.end());
  // The message is the path, a colon, the reason and a full stop. The reason is left unchecked
  // here.
  EXPECT_EQ(error.back(), u'.');
  EXPECT_FALSE(m_reader.getRecord());

  // A failed open needs no close or init: the same reader takes the next file, and success clears
  // the error.
  m_file.write(commonFile({dataRecord({field("0001", "\x01\x00"s)})}));
  EXPECT_EQ(m_reader.open(m_file.path16()), 1);
  EXPECT_EQ(m_reader.getLastError(), u"");
  EXPECT_TRUE(m_reader.getRecord());
}

TEST_F(TamselTest, RecordsComeInOrderAndTheEndStays) {
  const std::string first = dataRecord({field("0001", "\x01\x00"s), field("NAME", "007abc" + UT)});
  const std::string second = dataRecord({field("0001", "\x02\x00"s)});
  openWith({first, second});

  ASSERT_TRUE(m_reader.getRecord());
  EXPECT_EQ(m_reader.getRecordNumber(), 2u);
  EXPECT_EQ(m_reader.getRecordOffset(), ddr(commonDescriptions()).size());
  EXPECT_EQ(m_reader.getLeaderIdentifier(), 'D');
  // The reported length leaves out the 24 bytes of the leader, so it is 24 less than the size of
  // the record in the file.
  EXPECT_EQ(m_reader.getRecordLength(), static_cast<int>(first.size()) - 24);
  ASSERT_TRUE(m_reader.getField());
  EXPECT_EQ(m_reader.getFieldName(), u"0001");
  EXPECT_EQ(m_reader.getFieldDescription(), u"Record identifier");
  ASSERT_TRUE(m_reader.getField());
  EXPECT_EQ(m_reader.getFieldName(), u"NAME");
  EXPECT_FALSE(m_reader.getField());
  // Asked a second time, since the end of a record must hold and not start its fields again.
  EXPECT_FALSE(m_reader.getField());

  ASSERT_TRUE(m_reader.getRecord());
  EXPECT_EQ(m_reader.getRecordLength(), static_cast<int>(second.size()) - 24);
  ASSERT_TRUE(m_reader.getField());
  // The raw field data is the two bytes handed to field(), with no terminator at the end.
  EXPECT_EQ(m_reader.getFieldData(), (std::vector<std::uint8_t>{0x02, 0x00}));

  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(m_reader.getRecord());
  EXPECT_EQ(m_reader.getLastError(), u"");
}

TEST_F(TamselTest, ElementaryFieldHasNoSubfieldsButGivesItsBytes) {
  openField("0001", "\x2A\x01"s);
  EXPECT_FALSE(m_reader.getSubField());
  EXPECT_FALSE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getFieldData(), (std::vector<std::uint8_t>{0x2A, 0x01}));
  // The bytes would make a number, but without a current subfield there is no format to read them
  // by, so the getter gives 0.
  EXPECT_EQ(m_reader.getIntData(), 0);
  EXPECT_EQ(m_reader.getSubfieldName(), u"");
}

TEST_F(TamselTest, NonRepeatingStructureGivesEachSubfieldOnce) {
  // CODE takes a fixed three characters and needs no terminator, while TEXT runs up to the unit
  // terminator, which is not part of its value.
  openField("NAME", "042Harbour" + UT);
  std::vector<std::u16string> values;
  EXPECT_EQ(walk(m_reader, &values), (std::vector<Step>{{u"CODE", 0, 0}, {u"TEXT", 0, 0}}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"042", u"Harbour"}));
  EXPECT_FALSE(m_reader.getSubField());
}

TEST_F(TamselTest, RepeatingStructureGivesEveryRepetitionInTurn) {
  openField("PAIR", "\x01one" + UT + "\x02two" + UT + "\x03three" + UT);
  std::vector<int> keys;
  std::vector<std::u16string> vals;
  std::vector<Step> steps;
  // walk() is not used here because it reads text, and KEY is a binary byte that needs getIntData.
  while (m_reader.getSubField()) {
    steps.push_back(
        {m_reader.getSubfieldName(), m_reader.getRepeatIndex(), m_reader.getNumRepeats()});
    if (m_reader.getSubfieldName() == u"KEY") {
      keys.push_back(m_reader.getIntData());
    } else {
      vals.push_back(m_reader.getStringData());
    }
  }
  EXPECT_EQ(steps, (std::vector<Step>{{u"KEY", 0, 3},
                                      {u"VAL", 0, 3},
                                      {u"KEY", 1, 3},
                                      {u"VAL", 1, 3},
                                      {u"KEY", 2, 3},
                                      {u"VAL", 2, 3}}));
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(vals, (std::vector<std::u16string>{u"one", u"two", u"three"}));
  // Past the end the repeat index counts on, one a call.
  EXPECT_EQ(m_reader.getRepeatIndex(), 3);
  EXPECT_FALSE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getRepeatIndex(), 4);
}

TEST_F(TamselTest, RepeatingStructureWithoutDataGivesNoSubfield) {
  openField("PAIR", "");
  // The count is worked out from the field's bytes and can be asked before the first getSubField.
  // No bytes means zero repetitions, not one empty one.
  EXPECT_EQ(m_reader.getNumRepeats(), 0);
  EXPECT_FALSE(m_reader.getSubField());
}

TEST_F(TamselTest, StoredOnceStructureComesBeforeTheRepetitions) {
  // The first two values form the structure stored once; what is left, a two-byte KEY and a
  // terminated VALUE twice over, gives the count of 2. The bytes of the first part must not enter
  // into that count.
  openField("MIXD", "buoy" + UT + "red" + UT + "\x05\x00"s + "a" + UT + "\x06\x00"s + "b" + UT);
  std::vector<std::u16string> values;
  std::vector<Step> steps;
  while (m_reader.getSubField()) {
    steps.push_back(
        {m_reader.getSubfieldName(), m_reader.getRepeatIndex(), m_reader.getNumRepeats()});
    // KEY is turned into a digit so that one list holds both kinds of value: 5 becomes "5". This
    // works for keys from 0 to 9 only.
    values.push_back(m_reader.getSubfieldName() == u"KEY"
                         ? std::u16string(1, static_cast<char16_t>('0' + m_reader.getIntData()))
                         : m_reader.getStringData());
  }
  EXPECT_EQ(steps, (std::vector<Step>{{u"NAME", 0, 0},
                                      {u"KIND", 0, 0},
                                      {u"KEY", 0, 2},
                                      {u"VALUE", 0, 2},
                                      {u"KEY", 1, 2},
                                      {u"VALUE", 1, 2}}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"buoy", u"red", u"5", u"a", u"6", u"b"}));
}

TEST_F(TamselTest, RepeatingStructureEndsTheField) {
  // Every byte counts as a repetition of the one-character KEY; NOTE is never reached.
  openField("TAIL", "12x");
  std::vector<std::u16string> values;
  EXPECT_EQ(walk(m_reader, &values),
            (std::vector<Step>{{u"KEY", 0, 3}, {u"KEY", 1, 3}, {u"KEY", 2, 3}}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"1", u"2", u"x"}));
  EXPECT_FALSE(m_reader.getSubField());
}

TEST_F(TamselTest, ValueGettersDecodeByFormat) {
  // Of these values only "1.5E2" has no width, so it alone carries a terminator. Integers are
  // stored with the low byte first: 01 02 03 04 reads as 0x04030201, and FE FF FF FF as -2. The 12
  // bits take two bytes, AB C0, with the last four bits zero, and TEXT begins at the next whole
  // byte.
  const std::string bytes = "0042"s + "3.250" + "1.5E2" + UT + "\x01\x02\x03\x04"s +
                            "\xFE\xFF\xFF\xFF"s + "\xAB\xC0"s + "xyz";
  openField("NUMS", bytes);

  // Each subfield read by the getter its format calls for.
  struct Expect {
    const char16_t* label;
    const char16_t* format;
    int type;
    // A function for each row, because the getters return different types.
    std::function<void(Tamsel&)> check;
  };
  const Expect kExpect[] = {
      {u"INT", u"I(4)", '1', [](Tamsel& t) { EXPECT_EQ(t.getIntData(), 42); }},
      {u"REAL", u"R(5)", '2', [](Tamsel& t) { EXPECT_DOUBLE_EQ(t.getFloatData(), 3.25); }},
      {u"SREAL", u"S", '3', [](Tamsel& t) { EXPECT_DOUBLE_EQ(t.getFloatData(), 150.0); }},
      {u"UINT", u"b14", '5', [](Tamsel& t) { EXPECT_EQ(t.getIntData(), 0x04030201); }},
      {u"SINT", u"b24", '5', [](Tamsel& t) { EXPECT_EQ(t.getIntData(), -2); }},
      {u"BITS", u"B(12)", '5',
       [](Tamsel& t) {
         EXPECT_EQ(t.getBinaryStringData(), (std::vector<std::uint8_t>{0xAB, 0xC0}));
       }},
      {u"TEXT", u"A(3)", '0', [](Tamsel& t) { EXPECT_EQ(t.getStringData(), u"xyz"); }},
  };
  // The rows must stand in the order of the DDR, since the cursor only moves forward. Each check
  // also has to read its value, which brings the reader to the next one.
  for (const Expect& e : kExpect) {
    ASSERT_TRUE(m_reader.getSubField());
    EXPECT_EQ(m_reader.getSubfieldName(), e.label);
    EXPECT_EQ(m_reader.getFormatString(), e.format);
    EXPECT_EQ(m_reader.getSubfieldType(), e.type);
    e.check(m_reader);
  }
  EXPECT_FALSE(m_reader.getSubField());
}

TEST_F(TamselTest, BinaryBytesComeMostSignificantOctetFirst) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x07a" would be
  // the single byte 0x7A.
  openField("PAIR",
            "\x07"
            "a" +
                UT);
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getBinaryStringData(), (std::vector<std::uint8_t>{0x07}));
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getBinaryStringData(), (std::vector<std::uint8_t>{'a'}));
}

TEST_F(TamselTest, SkipSubfieldPassesOverTheValue) {
  openField("NAME", "042Harbour" + UT);
  ASSERT_TRUE(m_reader.getSubField());
  // Stands in for a value getter: "042" is passed over undecoded, and TEXT must still start at
  // "H".
  m_reader.skipSubfield();
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getStringData(), u"Harbour");
}

// The same bytes under "%/G" and under blanks: UTF-8 in one, ISO 8859-1 in the other.
TEST_F(TamselTest, StringDataIsUtf8OnlyInFieldsMarkedSo) {
  struct Case {
    std::string bytes;
    // For the first row the six bytes are three characters as UTF-8 but six as ISO 8859-1, one a
    // byte. An invalid byte such as FF becomes U+FFFD in UTF-8 and stays U+00FF in the other.
    std::u16string utf8;
    std::u16string latin1;
  };
  const Case kCases[] = {
      {"h\xC3\xA9\xE2\x82\xAC", u"h\u00e9\u20ac", u"h\u00c3\u00a9\u00e2\u0082\u00ac"},
      {"a\xFF"
       "b",
       u"a\uFFFDb", u"a\u00ffb"},
      {"ab\0cd"s, u"ab", u"ab"},  // the text ends at its first NUL, which it does not carry
      {"", u"", u""},
  };
  for (const Case& c : kCases) {
    for (const std::string tag : {"UTF8", "LATN"}) {
      // The second value, "z", is there to show where the reader stands after the first.
      TempFile file(commonFile({dataRecord({field(tag, c.bytes + UT + "z" + UT)})}));
      Tamsel reader;
      ASSERT_EQ(reader.open(file.path16()), 1);
      ASSERT_TRUE(reader.getRecord());
      ASSERT_TRUE(reader.getField());
      ASSERT_TRUE(reader.getSubField());
      EXPECT_EQ(reader.getStringData(), tag == "UTF8" ? c.utf8 : c.latin1) << tag << c.bytes;
      ASSERT_TRUE(reader.getSubField());
      // Matters most for the text with a NUL: only "ab" is returned, yet all five bytes and the
      // terminator must be used up, or this would read part of "cd".
      EXPECT_EQ(reader.getStringData(), u"z");
    }
  }
}

TEST_F(TamselTest, WideStringDataReadsUcs2Text) {
  // Each character is two bytes, low byte first, so AC 20 is U+20AC, and the terminator is
  // likewise two bytes, 1F 00. A single 1F would put the second value out of step.
  openField("WIDE", "A\0\xAC\x20"s + "\x1F\x00"s + "B\0"s + "\x1F\x00"s);
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getStringDataW(), u"A\u20ac");
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getStringDataW(), u"B");
  EXPECT_FALSE(m_reader.getSubField());
}

// Bits run on from one repetition to the next, but a new field and a new structure start
// over at bit 0 of the read position.
TEST_F(TamselTest, BitOffsetResetsAtEachFieldAndStructureButNotRepetition) {
  // In A5 3C the value 0x53 is the eight bits from bit 4 on: the low half of A5 and the high half
  // of 3C. The A5 before it comes from bit 0 again. The 0xC1 named below would be the low half of
  // 3C with the high half of the field terminator 1E.
  openWith(
      {dataRecord({field("BITS", "\xA5\x3C"s), field("HALF", "\xA5"s), field("HALF", "\x3C"s)})});
  ASSERT_TRUE(m_reader.getRecord());
  std::vector<std::vector<int>> values;
  while (m_reader.getField()) {
    // One inner list for each field, added before anything is read, so a field that gave no value
    // would still show up as an empty entry.
    values.emplace_back();
    while (m_reader.getSubField())
      values.back().push_back(m_reader.getIntData());
  }
  // The second HALF would read 0xC1 (the bits from the middle of its byte) without the
  // reset, which the first HALF's half-used byte would otherwise carry over.
  EXPECT_EQ(values, (std::vector<std::vector<int>>{{0xA5, 0xA5, 0x53}, {0xA5}, {0x3C}}));
}

TEST_F(TamselTest, FieldWithoutDescriptionIsDeliveredBare) {
  // A tag the DDR does not describe is no error. The field comes first so that the test also shows
  // the next, described field being read as usual.
  openWith({dataRecord({field("ZZZZ", "raw"), field("NAME", "001x" + UT)})});
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  EXPECT_EQ(m_reader.getFieldName(), u"ZZZZ");
  EXPECT_EQ(m_reader.getFieldDescription(), u"");
  // Callers must check this pointer before using it, as it is null for such a field.
  EXPECT_EQ(m_reader.getCurrentDescription(), nullptr);
  EXPECT_FALSE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getStringData(), u"");
  EXPECT_EQ(m_reader.getFieldData(), (std::vector<std::uint8_t>{'r', 'a', 'w'}));
  ASSERT_TRUE(m_reader.getField());
  EXPECT_EQ(walk(m_reader).size(), 2u);
}

TEST_F(TamselTest, LaterDdrReplacesDescriptionsAndIsPassedOver) {
  const std::string first = ddr({desc("NAME", "1600;&   ", "Names", "CODE!TEXT", "(I(3),A)")});
  // Labels and formats change places together, so "two" and "002" can be read properly only under
  // this DDR; the old one would take "two" as a three-digit CODE.
  const std::string second = ddr({desc("NAME", "1600;&   ", "Renamed", "TEXT!CODE", "(A,I(3))")});
  m_file.write(first + dataRecord({field("NAME", "001one" + UT)}) + second +
               dataRecord({field("NAME", "two" + UT + "002")}));
  ASSERT_EQ(m_reader.open(m_file.path16()), 1);

  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  std::vector<std::u16string> values;
  EXPECT_EQ(walk(m_reader, &values), (std::vector<Step>{{u"CODE", 0, 0}, {u"TEXT", 0, 0}}));

  ASSERT_TRUE(m_reader.getRecord());
  // The second DDR is never delivered but still counts: it is record 3, which makes the data
  // record after it number 4.
  EXPECT_EQ(m_reader.getRecordNumber(), 4u);
  ASSERT_TRUE(m_reader.getField());
  EXPECT_EQ(m_reader.getFieldDescription(), u"Renamed");
  // Appends to the list filled from the first record, so the check below covers both records in
  // order.
  EXPECT_EQ(walk(m_reader, &values), (std::vector<Step>{{u"TEXT", 0, 0}, {u"CODE", 0, 0}}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"001", u"one", u"two", u"002"}));
  EXPECT_FALSE(m_reader.getRecord());
}

TEST_F(TamselTest, DamagedRecordEndsReadingWithRecordAndOffset) {
  const std::string good = dataRecord({field("0001", "\x01\x00"s)});
  std::string damaged = dataRecord({field("0001", "\x02\x00"s)});
  damaged[2] = 'x';  // the record length is no number
  openWith({good, damaged});
  ASSERT_TRUE(m_reader.getRecord());
  // Damage is reported only when the reader gets to it; the sound record before it comes with no
  // error.
  EXPECT_EQ(m_reader.getLastError(), u"");
  EXPECT_FALSE(m_reader.getRecord());
  EXPECT_FALSE(m_reader.getField());
  const std::u16string error = m_reader.getLastError();
  // The expected offset is where the damaged record begins, not the position of the bad byte
  // inside it.
  const std::string offset = std::to_string(ddr(commonDescriptions()).size() + good.size());
  EXPECT_NE(error.find(u"record 3"), std::u16string::npos);
  EXPECT_NE(error.find(std::u16string(offset.begin(), offset.end())), std::u16string::npos);
  EXPECT_FALSE(m_reader.getRecord());
}

TEST_F(TamselTest, DamagedDdrStillOpensButGivesNoRecord) {
  std::string file = commonFile({dataRecord({field("0001", "\x01\x00"s)})});
  file[13] = '?';  // the DDR's base address of field area
  m_file.write(file);
  // A return of 1 does not promise a readable file. The error is already set here, so a caller who
  // looks only at the return value learns of it when getRecord gives nothing.
  EXPECT_EQ(m_reader.open(m_file.path16()), 1);
  EXPECT_NE(m_reader.getLastError().find(u"record 1"), std::u16string::npos);
  EXPECT_FALSE(m_reader.getRecord());
  EXPECT_FALSE(m_reader.getField());
}

TEST_F(TamselTest, DdrWhoseLeaderIdentifierIsNotLGivesNoRecord) {
  std::string file = commonFile({dataRecord({field("0001", "\x01\x00"s)})});
  // Position 6 of the leader holds its identifier. The rest of the DDR stays sound, so the refusal
  // can come from this letter alone.
  file[6] = 'D';
  m_file.write(file);
  EXPECT_EQ(m_reader.open(m_file.path16()), 1);
  EXPECT_FALSE(m_reader.getRecord());
  EXPECT_EQ(m_reader.getLastError(),
            u"record 1 at byte offset 0: the leader identifier is \"D\", not the L of a data "
            u"descriptive record");
  EXPECT_FALSE(m_reader.getField());
}

// What a writer leaves that died between records: every record it wrote is delivered, and
// then the padding is reported where the next one should have started.
TEST_F(TamselTest, LongPaddingAfterTheLastRecordIsReportedAfterEveryRecord) {
  const std::string record = dataRecord({field("0001", "\x01\x00"s)});
  m_file.write(commonFile({record, record, record}) + std::string(5000, '\0'));
  ASSERT_EQ(m_reader.open(m_file.path16()), 1);
  int records = 0;
  while (m_reader.getRecord()) {
    // Checked inside the loop so that the padding is not reported early, while sound records are
    // still to come.
    EXPECT_EQ(m_reader.getLastError(), u"");
    ++records;
  }
  EXPECT_EQ(records, 3);
  // The DDR and three data records take numbers 1 to 4, so the padding stands where record 5 would
  // begin, at the sum of their sizes.
  const std::string offset = std::to_string(ddr(commonDescriptions()).size() + 3 * record.size());
  EXPECT_EQ(m_reader.getLastError(), u"record 5 at byte offset " +
                                         std::u16string(offset.begin(), offset.end()) +
                                         u": 5000 bytes of padding where a record should start");
}

// From a private copy, a walk goes on whatever another process does to the file; from the
// mapping, touching the pages cut off would raise SIGBUS (the Python tests let a child
// process die of it).
TEST_F(TamselTest, OpenCopyReadsOnWhenTheFileIsCutDuringTheWalk) {
  std::vector<std::string> records;
  // CODE holds the index with three digits, 000 to 299, so a record that is lost, repeated or
  // overwritten shows as a wrong number.
  for (int i = 0; i < 300; ++i)
    records.push_back(dataRecord({field("NAME", fixtures::digits(i, 3) + "text" + UT)}));
  m_file.write(commonFile(records));
  ASSERT_EQ(m_reader.openCopy(m_file.path16()), 1);
  ASSERT_TRUE(m_reader.getRecord());
  // Cut after the first getRecord, so the remaining 299 records can come only from the copy.
  ASSERT_EQ(truncate(m_file.path().c_str(), 0), 0);
  // Starts at 1 because record 000 was already taken above; the loop begins with 001, and the
  // count ends at 300.
  int count = 1;
  while (m_reader.getRecord()) {
    ASSERT_TRUE(m_reader.getField());
    ASSERT_TRUE(m_reader.getSubField());
    EXPECT_EQ(m_reader.getIntData(), count);
    ASSERT_TRUE(m_reader.getSubField());
    EXPECT_EQ(m_reader.getStringData(), u"text");
    ++count;
  }
  EXPECT_EQ(count, 300);
  EXPECT_EQ(m_reader.getLastError(), u"");

  // A new openCopy goes back to the file on disk, now without a byte, and does not reuse the old
  // copy.
  EXPECT_EQ(m_reader.openCopy(m_file.path16()), 0) << "the file is empty now";
  EXPECT_NE(m_reader.getLastError().find(u"empty"), std::u16string::npos);
}

TEST_F(TamselTest, CloseThenInitReadsAnotherFile) {
  openWith({dataRecord({field("NAME", "001one" + UT)})});
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  m_reader.close();

  TempFile other(commonFile({dataRecord({field("NAME", "002two" + UT)})}));
  // Required after close: without it, open returns 0 and the error asks for init.
  m_reader.init();
  ASSERT_EQ(m_reader.open(other.path16()), 1);
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  std::vector<std::u16string> values;
  walk(m_reader, &values);
  // Only the second file's values may appear; the first was closed in the middle of a field.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"002", u"two"}));
}

// Every call made out of order gives the empty result and touches nothing that is gone.
void expectEmptyCursor(Tamsel& t) {
  // getRecord is not checked here, because the helper also serves a reader that has just opened a
  // file, where getRecord would succeed. For that use none of these calls may move the reader.
  EXPECT_FALSE(t.getField());
  EXPECT_FALSE(t.getSubField());
  EXPECT_EQ(t.getIntData(), 0);
  EXPECT_EQ(t.getFloatData(), 0.0);
  EXPECT_EQ(t.getStringData(), u"");
  EXPECT_EQ(t.getStringDataW(), u"");
  EXPECT_TRUE(t.getBinaryStringData().empty());
  // Returns nothing to compare; the check is that the call does no harm when there is no subfield
  // to skip.
  t.skipSubfield();
  EXPECT_EQ(t.getFieldName(), u"");
  EXPECT_EQ(t.getFieldDescription(), u"");
  EXPECT_EQ(t.getSubfieldName(), u"");
  EXPECT_EQ(t.getFormatString(), u"");
  EXPECT_EQ(t.getSubfieldType(), 0);
  EXPECT_EQ(t.getRecordLength(), 0);
  EXPECT_TRUE(t.getFieldData().empty());
}

TEST_F(TamselTest, CallsOutOfOrderGiveEmptyResults) {
  {
    // A reader that has never opened a file must answer like one that is open but has no record
    // yet.
    Tamsel fresh;
    expectEmptyCursor(fresh);
    EXPECT_FALSE(fresh.getRecord());
  }
  openWith({dataRecord({field("NAME", "001one" + UT)})});
  expectEmptyCursor(m_reader);  // no getRecord yet

  // A value getter before the first getSubField decodes nothing and moves nothing.
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  // Had this call used up any bytes, CODE could not be read as 1 from "001" below.
  EXPECT_EQ(m_reader.getIntData(), 0);
  ASSERT_TRUE(m_reader.getSubField());
  EXPECT_EQ(m_reader.getIntData(), 1);

  m_reader.close();
  expectEmptyCursor(m_reader);
  EXPECT_FALSE(m_reader.getRecord());
  // close is more than the end of a file: until init is called, the reader refuses even a file it
  // could read before.
  EXPECT_EQ(m_reader.open(m_file.path16()), 0);
  EXPECT_NE(m_reader.getLastError().find(u"init"), std::u16string::npos);
  m_reader.close();  // twice is harmless

  m_reader.init();
  // init also clears the message left by the refused open.
  EXPECT_EQ(m_reader.getLastError(), u"");
  EXPECT_EQ(m_reader.open(m_file.path16()), 1);
  EXPECT_TRUE(m_reader.getRecord());
}

TEST_F(TamselTest, OpenWhileOpenStartsTheCursorAfresh) {
  openWith({dataRecord({field("NAME", "001one" + UT)})});
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  ASSERT_TRUE(m_reader.getSubField());

  TempFile other(commonFile({dataRecord({field("NAME", "002two" + UT)})}));
  // Opens over a reader that stands on a subfield, with no close between. Nothing of the old
  // record, field or subfield may stay visible, as the next check shows.
  ASSERT_EQ(m_reader.open(other.path16()), 1);
  expectEmptyCursor(m_reader);
  ASSERT_TRUE(m_reader.getRecord());
  ASSERT_TRUE(m_reader.getField());
  ASSERT_TRUE(m_reader.getSubField());
  // 2 comes from "002" in the new file; a value left from the old one would be 1.
  EXPECT_EQ(m_reader.getIntData(), 2);
}

}  // namespace
