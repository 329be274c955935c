// Batch decoding: the row model on small files built here, what is left out and said, and
// every file of the corpus decoded value for value as the reader delivers it.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../../fuzz/BatchEntry.h"
#include "iso8211/facade/BatchDecoder.h"
#include "iso8211/facade/Tamsel.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using namespace std::string_literals;

using ISO8211::BatchDecoder;
using readerfixtures::desc;
using readerfixtures::field;
using ColumnType = BatchDecoder::ColumnType;

// The low `n` bytes of `v`, least significant first, as b1x and b2x values lie in a field: le(7,
// 2) gives 07 00. Higher bits are dropped without notice. `n` must not pass 4, since a shift by 32
// bits or more of a 32-bit value is undefined.
std::string le(std::uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Each UTF-16 unit is narrowed to one char, so this suits expected values in ASCII only; the UCS-2
// columns are compared as u"" strings instead.
std::string text(const BatchDecoder::Column& column, std::size_t row) {
  const std::u16string s = BatchDecoder::toHostString(column.bytes[row], column.form);
  return std::string(s.begin(), s.end());
}

// A file with the common descriptions and these data records.
std::string file(const std::vector<std::vector<fixtures::FieldBytes>>& records) {
  // The DDR comes first and counts as record 1, so the first data record given here is record 2 in
  // the decoded rows.
  std::string bytes = readerfixtures::ddr(readerfixtures::commonDescriptions());
  for (const auto& r : records)
    bytes += readerfixtures::dataRecord(r);
  return bytes;
}

// The caller owns the reader and the temporary file, so both outlive the returned columns. The
// checks are EXPECT, not ASSERT, because a fatal assertion can only return from a void function.
BatchDecoder::Columns decode(const std::string& bytes, const std::string& tag,
                             ISO8211::Tamsel& reader, fixtures::TempFile& tmp) {
  tmp.write(bytes);
  BatchDecoder::Columns columns;
  EXPECT_EQ(reader.open(tmp.path16()), 1);
  EXPECT_TRUE(BatchDecoder::decodeFile(reader, tag, columns));
  return columns;
}

// Two records of MIXD fields, NAME and KIND stored once, KEY and VALUE repeating: two rows,
// then one, after a PAIR field.
std::string mixdFile() {
  // NAME, KIND and VALUE are delimited texts, each ended by a unit terminator. KEY is a b12 of
  // fixed width and has none: its two bytes run straight into the text after it.
  const std::string mixd1 = std::string("ship") + fixtures::UT + "A" + fixtures::UT + le(7, 2) +
                            "seven" + fixtures::UT + le(8, 2) + "eight" + fixtures::UT;
  const std::string mixd2 =
      std::string("buoy") + fixtures::UT + "B" + fixtures::UT + le(9, 2) + "nine" + fixtures::UT;
  // PAIR stands before MIXD in the second record only, which moves MIXD from field 1 to field 2
  // and shows that the field number is a position in the record, not a count of fields of the tag.
  return file({{field("0001", le(1, 2)), field("MIXD", mixd1)},
               {field("0001", le(2, 2)), field("PAIR", le(5, 1) + "x" + fixtures::UT),
                field("MIXD", mixd2)}});
}

TEST(BatchDecoder, ValuesStoredOnceRepeatAlongTheRowsOfTheirField) {
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(mixdFile(), "MIXD", reader, tmp);
  ASSERT_EQ(c.numRows(), 3u);
  // Records count from 1 with the DDR, fields from 0 within their record, and repetitions start
  // again at 0 in each field.
  EXPECT_EQ(c.records, (std::vector<std::int64_t>{2, 2, 3}));
  EXPECT_EQ(c.fields, (std::vector<std::int64_t>{1, 1, 2}));
  EXPECT_EQ(c.repetitions, (std::vector<std::int64_t>{0, 1, 0}));
  ASSERT_EQ(c.columns.size(), 4u);
  EXPECT_EQ(c.columns[0].label, "NAME");
  EXPECT_EQ(c.columns[2].label, "KEY");
  EXPECT_EQ(c.columns[2].format, "b12");
  EXPECT_EQ(c.columns[2].type, ColumnType::Integer);
  EXPECT_EQ(c.columns[2].integers, (std::vector<std::int64_t>{7, 8, 9}));
  EXPECT_EQ(text(c.columns[0], 0), "ship");
  // Row 1 comes from the second repetition, which has no NAME of its own in the data: the value is
  // the one stored once at the head of the field.
  EXPECT_EQ(text(c.columns[0], 1), "ship");
  EXPECT_EQ(text(c.columns[1], 2), "B");
  EXPECT_EQ(text(c.columns[3], 1), "eight");
  EXPECT_EQ(text(c.columns[3], 2), "nine");
  EXPECT_TRUE(c.problems.empty());
}

// A field of values stored once whose repeating structure holds no repetition gives a row
// of repetition -1 with no value of that structure; one whose only structure repeats, none.
TEST(BatchDecoder, AFieldWithNoRepetitionGivesOneRowOfItsValuesStoredOnce) {
  const std::string bytes =
      file({{field("MIXD", "ship"s + fixtures::UT + "A" + fixtures::UT), field("PAIR", ""),
             field("MIXD", "buoy"s + fixtures::UT + "B" + fixtures::UT + le(9, 2) + "nine" +
                               fixtures::UT)}});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(bytes, "MIXD", reader, tmp);
  ASSERT_EQ(c.numRows(), 2u);
  EXPECT_EQ(c.fields, (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(c.repetitions, (std::vector<std::int64_t>{-1, 0}));
  ASSERT_EQ(c.columns.size(), 4u);
  EXPECT_FALSE(c.columns[1].repeating);
  EXPECT_TRUE(c.columns[2].repeating);
  EXPECT_EQ(text(c.columns[0], 0), "ship");
  EXPECT_EQ(text(c.columns[1], 0), "A");
  EXPECT_EQ(c.columns[2].integers, (std::vector<std::int64_t>{0, 9}));
  EXPECT_EQ(c.columns[3].bytes[0].size, 0u);
  EXPECT_EQ(text(c.columns[3], 1), "nine");
  EXPECT_TRUE(c.problems.empty());
  EXPECT_TRUE(c.warnings.empty());
  EXPECT_EQ(decode(bytes, "PAIR", reader, tmp).numRows(), 0u);
  std::vector<std::size_t> counted;
  ASSERT_TRUE(reader.open(tmp.path16()) == 1);
  ASSERT_TRUE(BatchDecoder::countRows(reader, {"MIXD", "PAIR"}, counted));
  EXPECT_EQ(counted, (std::vector<std::size_t>{2, 0}));
  {
    const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 10);
    fuzzing::DecodedFile got;
    fuzzing::decodeFile(tmp.path16(), want.tags, got);
    fuzzing::compareFile(tmp.path16(), want, got);
  }
}

TEST(BatchDecoder, ColumnsTakeTheTypeAndTextFormOfTheirSubfields) {
  // The first two numbers fill fixed widths of 4 and 5 characters and need no terminator; the
  // third is variable and does. "abc" stays a literal of its own because a hex escape takes every
  // hex digit that follows, so "\xC0abc" would be read as a single character.
  const std::string nums = "0042" + std::string("  2.5") + "-1.25" + fixtures::UT +
                           le(4000000000u, 4) + le(static_cast<std::uint32_t>(-5), 4) + "\xAB\xC0" +
                           "abc";
  // Lengths are passed because the literals hold zero bytes, at which the constructor would
  // otherwise stop. The terminator is a UCS-2 unit too, so a zero byte follows each UT.
  const std::string wide = std::string("h\0i\0", 4) + fixtures::UT + std::string("\0", 1) +
                           std::string("o\0k\0", 4) + fixtures::UT + std::string("\0", 1);
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  BatchDecoder::Columns c =
      decode(file({{field("0001", le(1, 2)), field("NUMS", nums), field("WIDE", wide)}}), "NUMS",
             reader, tmp);
  ASSERT_EQ(c.numRows(), 1u);
  ASSERT_EQ(c.columns.size(), 7u);
  const ColumnType kTypes[] = {ColumnType::Integer, ColumnType::Real,    ColumnType::Real,
                               ColumnType::Integer, ColumnType::Integer, ColumnType::Bytes,
                               ColumnType::Text};
  for (std::size_t k = 0; k < 7; ++k)
    EXPECT_EQ(c.columns[k].type, kTypes[k]) << c.columns[k].label;
  EXPECT_EQ(c.columns[0].integers[0], 42);
  // Exact comparison holds here: 2.5 and -1.25 are both sums of powers of two, so a double stores
  // them without rounding.
  EXPECT_EQ(c.columns[1].reals[0], 2.5);
  EXPECT_EQ(c.columns[2].reals[0], -1.25);
  // The value is beyond 2^31 - 1: taken through a signed 32-bit integer it would come out as
  // 4000000000 - 2^32 = -294967296.
  EXPECT_EQ(c.columns[3].integers[0], 4000000000);  // unsigned b14, exactly
  EXPECT_EQ(c.columns[4].integers[0], -5);
  ASSERT_EQ(c.columns[5].bytes[0].size, 2u);
  EXPECT_EQ(c.columns[5].bytes[0].data[0], 0xAB);
  EXPECT_EQ(text(c.columns[6], 0), "abc");

  // Decoding goes on from where a reader stands, and the first one has already been taken through
  // the file, so the second tag is read through a fresh reader.
  ISO8211::Tamsel again;
  BatchDecoder::Columns w;
  ASSERT_EQ(again.open(tmp.path16()), 1);
  ASSERT_TRUE(BatchDecoder::decodeFile(again, "WIDE", w));
  ASSERT_EQ(w.columns.size(), 2u);
  EXPECT_EQ(w.columns[0].form, ISO8211::TextForm::Ucs2);
  EXPECT_EQ(BatchDecoder::toHostString(w.columns[0].bytes[0], w.columns[0].form), u"hi");
  EXPECT_EQ(BatchDecoder::toHostString(w.columns[1].bytes[0], w.columns[1].form), u"ok");
}

// An unsigned 8-byte integer keeps its 64 bits, either octet order, where getInt64Data
// clamps it: a value past 2^63 - 1 would otherwise read as a plausible wrong number.
TEST(BatchDecoder, UnsignedEightByteIntegersKeepTheirBits) {
  const auto bytes8 = [](std::uint64_t v, bool msof) {
    std::string s;
    for (int i = 0; i < 8; ++i)
      s += static_cast<char>((v >> (8 * (msof ? 7 - i : i))) & 0xFF);
    return s;
  };
  const std::uint64_t kValues[][3] = {
      {1, 2, static_cast<std::uint64_t>(-1)},
      {std::uint64_t{1} << 63, ~std::uint64_t{0}, std::uint64_t{1} << 63},
      {(std::uint64_t{1} << 63) - 1, 0x8000000000000123u, 5}};
  std::string big;
  for (const auto& row : kValues)
    big += bytes8(row[0], false) + bytes8(row[1], true) + bytes8(row[2], false);
  std::string bytes =
      readerfixtures::ddr({desc("BIGU", "2600;&   ", "Big", "*U!M!S", "(b18,B18,b28)")});
  bytes += readerfixtures::dataRecord({field("BIGU", big)});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(bytes, "BIGU", reader, tmp);
  ASSERT_EQ(c.numRows(), 3u);
  ASSERT_EQ(c.columns.size(), 3u);
  EXPECT_TRUE(c.columns[0].unsigned64);
  EXPECT_TRUE(c.columns[1].unsigned64);
  EXPECT_FALSE(c.columns[2].unsigned64);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(c.columns[k].type, ColumnType::Integer);
      EXPECT_EQ(static_cast<std::uint64_t>(c.columns[k].integers[r]), kValues[r][k])
          << "row " << r << ", " << c.columns[k].label;
    }
  }
  const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 10);
  fuzzing::DecodedFile got;
  fuzzing::decodeFile(tmp.path16(), want.tags, got);
  fuzzing::compareFile(tmp.path16(), want, got);
}

// An I, R or S text that is not a number gives what the getters make of it; its column says
// so of each row and keeps the text. Values stored once carry both along the rows.
TEST(BatchDecoder, NumberTextsSayWhetherTheyAreNumbers) {
  using NT = BatchDecoder::NumberText;
  struct Case {
    std::string i, r;
    std::int64_t integer;
    double real;
    NT iText, rText;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"42", "2.5", 42, 2.5, NT::Number, NT::Number},
      {"  -7 ", " +.5 ", -7, 0.5, NT::Number, NT::Number},
      {"", "", 0, 0.0, NT::Blank, NT::Blank},
      {"   ", "  ", 0, 0.0, NT::Blank, NT::Blank},
      {"12abc", "1.5x", 12, 1.5, NT::NotNumber, NT::NotNumber},
      {"1 2", "inf", 1, inf, NT::NotNumber, NT::NotNumber},
      {"-", "0x1A", 0, 26.0, NT::NotNumber, NT::NotNumber},
      {"9223372036854775807", "1e999", INT64_MAX, inf, NT::Number, NT::NotNumber},
      {"9223372036854775808", "1e-999", INT64_MAX, 0.0, NT::NotNumber, NT::NotNumber},
      {"-9223372036854775808", "1.5E3", INT64_MIN, 1500.0, NT::Number, NT::Number},
      {std::string("7\0"
                   "9",
                   3),
       ".", 7, 0.0, NT::Number, NT::NotNumber},
  };
  const std::string ddr =
      readerfixtures::ddr({desc("NTXT", "1600;&   ", "Number texts", "INT!REAL", "(I,R)"),
                           desc("WNUM", "1000;&%/A", "UCS-2 numbers", "INT!REAL", "(I,R)")});
  std::string bytes = ddr;
  for (const Case& c : cases)
    bytes += readerfixtures::dataRecord({field("NTXT", c.i + fixtures::UT + c.r + fixtures::UT)});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(bytes, "NTXT", reader, tmp);
  ASSERT_EQ(c.numRows(), std::size(cases));
  ASSERT_EQ(c.columns.size(), 2u);
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(c.columns[0].integers[r], cases[r].integer);
    EXPECT_EQ(c.columns[1].reals[r], cases[r].real);
    EXPECT_EQ(c.columns[0].numberTexts[r], cases[r].iText);
    EXPECT_EQ(c.columns[1].numberTexts[r], cases[r].rText);
    EXPECT_EQ(text(c.columns[0], r), cases[r].i.substr(0, cases[r].i.find('\0')));
    EXPECT_EQ(text(c.columns[1], r), cases[r].r);
  }
  // Of any size, an integer text is a number by the rule itself.
  EXPECT_EQ(BatchDecoder::numberTextOf(u" 9223372036854775808", true), NT::Number);
  EXPECT_EQ(BatchDecoder::numberTextOf(u"12abc", true), NT::NotNumber);

  // Binary numbers have no text.
  const std::string tail = le(1, 4) + le(2, 4) + "\xAB\xC0" + "abc";
  const BatchDecoder::Columns n =
      decode(file({{field("NUMS", "0042" + std::string("     ") + "-1.25" + fixtures::UT + tail)},
                   {field("NUMS", "    " + std::string("  2.5") + fixtures::UT + tail)}}),
             "NUMS", reader, tmp);
  EXPECT_EQ(n.columns[0].numberTexts, (std::vector<NT>{NT::Number, NT::Blank}));
  EXPECT_EQ(n.columns[1].numberTexts, (std::vector<NT>{NT::Blank, NT::Number}));
  for (std::size_t k = 3; k < n.columns.size(); ++k)
    EXPECT_TRUE(n.columns[k].numberTexts.empty()) << k;
}

TEST(BatchDecoder, FieldsItCannotGiveAsWholeRowsAreLeftOutAndSaid) {
  // A later DDR describes PAIR otherwise: its fields do not fit the columns.
  std::string bytes = file({{field("PAIR", le(1, 1) + "a" + fixtures::UT)}});
  bytes += readerfixtures::ddr({desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b12,A)")});
  // KEY takes two bytes under the new description, where the first one gave it one.
  bytes += readerfixtures::dataRecord({field("PAIR", le(2, 2) + "b" + fixtures::UT)});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(bytes, "PAIR", reader, tmp);
  EXPECT_EQ(c.numRows(), 1u);
  ASSERT_EQ(c.problems.size(), 1u);
  // The second DDR counts as a record as well: DDR 1, data 2, DDR 3, data 4. PAIR is the record's
  // only field, hence field 0.
  EXPECT_NE(c.problems[0].find("record 4, field 0 (PAIR)"), std::string::npos) << c.problems[0];
  EXPECT_NE(c.problems[0].find("differs"), std::string::npos);

  // A field of 2 bytes holds at most 16 values: 40 delimited texts are cut.
  std::string labels, formats;
  for (int i = 0; i < 40; ++i) {
    labels += (i ? "!" : "") + std::string("T") + std::to_string(i);
    formats += i ? ",A" : "A";
  }
  std::string cut =
      readerfixtures::ddr({desc("CUTS", "1600;&   ", "Cut", labels, "(" + formats + ")")});
  cut += readerfixtures::dataRecord({field("CUTS", "a")});
  const BatchDecoder::Columns k = decode(cut, "CUTS", reader, tmp);
  EXPECT_EQ(k.numRows(), 0u);
  ASSERT_EQ(k.problems.size(), 1u);
  EXPECT_NE(k.problems[0].find("at most 8n"), std::string::npos) << k.problems[0];
}

TEST(BatchDecoder, ADdrOfTwoDescriptionsOfATagIsReadWithTheDescriptionTheReaderFinds) {
  // Which of two descriptions of PAIR a lookup finds depends on the lookups before it: after
  // NOTE's, the reader finds the second, as the batch decoder must, although it looks for
  // PAIR alone.
  std::string bytes = readerfixtures::ddr({desc("PAIR", "1600;&   ", "One", "ONE", "(b11)"),
                                           desc("NOTE", "1600;&   ", "Note", "N", "(b11)"),
                                           desc("PAIR", "1600;&   ", "Two", "TWO", "(b12)")});
  bytes += readerfixtures::dataRecord({field("NOTE", le(9, 1)), field("PAIR", le(513, 2))});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns c = decode(bytes, "PAIR", reader, tmp);
  ASSERT_EQ(c.numRows(), 1u);
  ASSERT_EQ(c.columns.size(), 1u);
  EXPECT_EQ(c.columns[0].label, "TWO");
  EXPECT_EQ(c.columns[0].integers, std::vector<std::int64_t>{513});
  EXPECT_TRUE(c.warnings.empty());
  const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 10);
  fuzzing::DecodedFile got;
  fuzzing::decodeFile(tmp.path16(), want.tags, got);
  fuzzing::compareFile(tmp.path16(), want, got);
}

TEST(BatchDecoder, FieldsGivenWhoseBytesDoNotMatchTheirDescriptionAreSaidAsTheReaderSaysThem) {
  // PAIR without its terminator; NAME with two bytes after its values.
  const std::string bytes = file({{{"PAIR", le(1, 1) + "a" + fixtures::UT + le(2, 1) + "b"}},
                                  {field("NAME", "042abc" + std::string(1, fixtures::UT) + "zz")}});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns pairs = decode(bytes, "PAIR", reader, tmp);
  ASSERT_EQ(pairs.numRows(), 2u);  // the last text ends with the field
  EXPECT_EQ(text(pairs.columns[1], 1), "b");
  EXPECT_TRUE(pairs.problems.empty());
  EXPECT_EQ(pairs.warnings,
            std::vector<std::string>{"record 2, field 0 (PAIR): it does not end with a field "
                                     "terminator, so its directory entry may be wrong: its "
                                     "values are read from all its bytes, and may be shifted"});
  const BatchDecoder::Columns names = decode(bytes, "NAME", reader, tmp);
  ASSERT_EQ(names.numRows(), 1u);
  EXPECT_EQ(names.warnings,
            std::vector<std::string>{"record 3, field 0 (NAME): 2 bytes after its values, which "
                                     "its description does not describe, are not read"});

  // Elementary fields: a byte too many, a byte short, no terminator; and a sound one.
  const std::string ids = file({{field("0001", le(1, 2) + "x")},
                                {field("0001", "\x05"s)},
                                {{"0001", le(3, 2)}},
                                {field("0001", le(4, 2))}});
  const BatchDecoder::Columns idc = decode(ids, "0001", reader, tmp);
  EXPECT_EQ(idc.numRows(), 4u);
  ASSERT_EQ(idc.warnings.size(), 3u);
  EXPECT_EQ(idc.warnings[0],
            "record 2, field 0 (0001): 1 byte after its values, which its "
            "description does not describe, is not read");
  EXPECT_NE(idc.warnings[1].find("record 3, field 0 (0001): its values take more bytes"),
            std::string::npos);
  EXPECT_NE(idc.warnings[2].find("record 4, field 0 (0001): it does not end"), std::string::npos);
  {
    tmp.write(ids);
    const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 10);
    fuzzing::DecodedFile got;
    fuzzing::decodeFile(tmp.path16(), want.tags, got);
    fuzzing::compareFile(tmp.path16(), want, got);
  }

  // Bit strings that end inside a byte: a byte taken in part counts as read, as the reader
  // counts it, after every kind of structure.
  for (const std::string& bits : {"\xAB"s, "\xAB\xCD"s, "\xAB\xCD\xEF"s}) {
    SCOPED_TRACE(bits.size());
    tmp.write(file({{field("BITS", bits), field("HALF", bits)}, {{"HALF", bits}}}));
    const std::u16string path = tmp.path16();
    const fuzzing::ExpectedFile want = fuzzing::expectFile(path, 10);
    fuzzing::DecodedFile got;
    fuzzing::decodeFile(path, want.tags, got);
    fuzzing::compareFile(path, want, got);
  }
}

TEST(BatchDecoder, ValuesStoredOnceMayNotRepeatFarMoreOftenThanTheFieldHoldsValues) {
  // 100 subfields stored once, then a repeating one of a byte a value.
  std::string labels, formats;
  for (int i = 0; i < 100; ++i) {
    labels += (i ? "!" : "") + std::string("O") + std::to_string(i);
    formats += "b11,";
  }
  // The C++ literal spells two backslashes and `*V`: they part the subfields stored once from the
  // repeating structure that follows.
  const std::string ddr = readerfixtures::ddr(
      {desc("WIDE", "3600;&   ", "Wide", labels + "\\\\*V", "(" + formats + "b11)")});
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  // With 10 repetitions, 110 value bytes become 10 rows of 101 values, 1010 in all. With 800, 900
  // bytes would become 80800 values, so a small field could ask for a very large result.
  for (const std::size_t reps : {10u, 800u}) {
    SCOPED_TRACE(reps);
    const std::string bytes =
        ddr + readerfixtures::dataRecord({field("WIDE", std::string(100 + reps, '\x05'))});
    const BatchDecoder::Columns c = decode(bytes, "WIDE", reader, tmp);
    ASSERT_EQ(c.columns.size(), 101u);
    if (reps == 10) {
      EXPECT_EQ(c.numRows(), 10u);
      // Column 99 is the last one stored once, so its single byte 5 must appear in all ten rows.
      EXPECT_EQ(c.columns[99].integers, std::vector<std::int64_t>(10, 5));
      EXPECT_TRUE(c.problems.empty());
    } else {
      EXPECT_EQ(c.numRows(), 0u);
      ASSERT_EQ(c.problems.size(), 1u);
      EXPECT_NE(c.problems[0].find("would repeat"), std::string::npos) << c.problems[0];
    }
    reader.close();
    reader.init();
  }
}

// Every row of the columns as text: its numbers and the bytes of its values.
std::vector<std::string> rowsOf(const BatchDecoder::Columns& c) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < c.numRows(); ++r) {
    std::string row = std::to_string(c.records[r]) + "," + std::to_string(c.fields[r]) + "," +
                      std::to_string(c.repetitions[r]);
    for (const BatchDecoder::Column& column : c.columns) {
      row += "|";
      if (column.numberText)
        row += "(" + std::to_string(static_cast<int>(column.numberTexts[r])) + ")";
      if (column.type == ColumnType::Integer) row += std::to_string(column.integers[r]);
      if (column.type == ColumnType::Real) row += std::to_string(column.reals[r]);
      if (column.type == ColumnType::Text || column.type == ColumnType::Bytes)
        row.append(reinterpret_cast<const char*>(column.bytes[r].data), column.bytes[r].size);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// An elementary field has no subfields: its values are those its format controls give, as
// reading gives them (ElementaryValues), a column for each control, labelled "", and a row
// for each field. A description of no format gives rows alone; one too many controls for
// its field's bytes leaves the field out; a tag of no field and no description, nothing.
TEST(BatchDecoder, AnElementaryFieldGivesARowOfTheValuesOfItsFormatControls) {
  std::string labels, formats;
  for (int i = 0; i < 9; ++i) {
    labels += (i ? "!" : "") + std::string(1, static_cast<char>('A' + i));
    formats += i ? ",B(1)" : "B(1)";
  }
  std::string bytes = readerfixtures::ddr({
      desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
      desc("RCID", "0000;&   ", "Text identifier", "", "(I(6))"),
      desc("NAMS", "0000;&%/G", "Name", "", "(A)"),
      desc("SIZE", "0000;&   ", "Size", "", "(R(5))"),
      desc("MARK", "0000;&   ", "Mark", "", "(B(16))"),
      desc("MULT", "0000;&   ", "Several", "A!B!C", "(b11,A(3),b24)"),
      desc("NOFM", "0000;&   ", "No format", "", ""),
      desc("CUTS", "0000;&   ", "Nine bits", labels, "(" + formats + ")"),
      desc("NONE", "0000;&   ", "No field", "", "(b14)"),
  });
  const std::string minus7 = le(static_cast<std::uint32_t>(-7), 4);
  bytes += readerfixtures::dataRecord(
      {field("0001", le(7, 2)), field("RCID", "000042"), field("NAMS", "T\xC3\xBCr"),
       field("SIZE", " 2.50"), field("MARK", "\xAB\xCD"), field("MULT", le(5, 1) + "abc" + minus7),
       field("NOFM", "xy"), field("CUTS", "")});
  bytes += readerfixtures::dataRecord(
      {field("0001", le(65535, 2)), field("RCID", "      "), field("NAMS", ""),
       field("SIZE", "1.5x "), field("MARK", "\x01\x02"),
       field("MULT", le(255, 1) + "x  " + le(9, 4)), field("NOFM", "")});
  const std::vector<std::string> tags{"0001", "RCID", "NAMS", "SIZE", "MARK",        "MULT",
                                      "NOFM", "CUTS", "NONE", "QQQQ", "TOO LONG TAG"};
  struct Case {
    std::vector<std::string> formats;
    std::vector<ColumnType> types;
    std::vector<std::string> rows;  // rowsOf: record,field,repetition|values, (number text)
  };
  const Case cases[] = {
      {{"b12"}, {ColumnType::Integer}, {"2,0,0|7", "3,0,0|65535"}},
      {{"I(6)"}, {ColumnType::Integer}, {"2,1,0|(0)42", "3,1,0|(1)0"}},
      {{"A"}, {ColumnType::Text}, {"2,2,0|T\xC3\xBCr", "3,2,0|"}},
      {{"R(5)"}, {ColumnType::Real}, {"2,3,0|(0)2.500000", "3,3,0|(2)1.500000"}},
      {{"B(16)"}, {ColumnType::Bytes}, {"2,4,0|\xAB\xCD", "3,4,0|\x01\x02"}},
      {{"b11", "A(3)", "b24"},
       {ColumnType::Integer, ColumnType::Text, ColumnType::Integer},
       {"2,5,0|5|abc|-7", "3,5,0|255|x  |9"}},
      {{}, {}, {"2,6,0", "3,6,0"}},
      {std::vector<std::string>(9, "B(1)"), std::vector<ColumnType>(9, ColumnType::Bytes), {}},
      {{"b14"}, {ColumnType::Integer}, {}},
  };
  fixtures::TempFile tmp;
  tmp.write(bytes);
  ISO8211::Tamsel reader;
  ASSERT_EQ(reader.open(tmp.path16()), 1);
  std::vector<BatchDecoder::Columns> c;
  ASSERT_TRUE(BatchDecoder::decodeFile(reader, tags, c));
  for (std::size_t t = 0; t < std::size(cases); ++t) {
    SCOPED_TRACE(tags[t]);
    const Case& want = cases[t];
    EXPECT_TRUE(c[t].described);
    ASSERT_EQ(c[t].columns.size(), want.formats.size());
    for (std::size_t k = 0; k < want.formats.size(); ++k) {
      EXPECT_EQ(c[t].columns[k].label, "");
      EXPECT_EQ(c[t].columns[k].format, want.formats[k]);
      EXPECT_EQ(c[t].columns[k].type, want.types[k]);
    }
    EXPECT_EQ(rowsOf(c[t]), want.rows);
    EXPECT_EQ(c[t].numProblems, tags[t] == "CUTS" ? 1u : 0u);
  }
  EXPECT_EQ(c[2].columns[0].form, ISO8211::TextForm::Utf8);
  EXPECT_EQ(BatchDecoder::toHostString(c[2].columns[0].bytes[0], c[2].columns[0].form),
            u"T\u00fcr");
  ASSERT_EQ(c[7].problems.size(), 1u);
  EXPECT_NE(c[7].problems[0].find("record 2, field 7 (CUTS)"), std::string::npos)
      << c[7].problems[0];
  for (std::size_t t : {9, 10}) {
    EXPECT_FALSE(c[t].described) << tags[t];
    EXPECT_EQ(c[t].numRows(), 0u) << tags[t];
  }

  // Value for value what ElementaryValues reads from each field's bytes, through decodeFile
  // and decodeField alike.
  const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 100);
  fuzzing::DecodedFile got;
  fuzzing::decodeFile(tmp.path16(), want.tags, got);
  fuzzing::compareFile(tmp.path16(), want, got);
}

// The rows of each tag decoded a slice of `limit` rows at a time, and the rows of each slice.
std::vector<std::vector<std::string>> slicedRows(const std::u16string& path,
                                                 const std::vector<std::string>& tags,
                                                 std::size_t limit,
                                                 std::vector<std::size_t>& sliceRows) {
  ISO8211::Tamsel reader;
  EXPECT_EQ(reader.open(path), 1);
  std::vector<std::vector<std::string>> rows(tags.size());
  std::vector<BatchDecoder::Columns> c;
  for (;;) {
    const bool whole = BatchDecoder::decodeFile(reader, tags, c, limit);
    std::size_t n = 0;
    for (std::size_t t = 0; t < tags.size(); ++t) {
      const std::vector<std::string> slice = rowsOf(c[t]);
      rows[t].insert(rows[t].end(), slice.begin(), slice.end());
      n += slice.size();
      // The rows have been copied as text by now. Clearing them leaves only the next slice's rows
      // in `c`, so none is added twice.
      c[t].clearRows();
    }
    sliceRows.push_back(n);
    // `n` sums the rows of all tags. A slice that just reaches the limit does not show that the
    // file has ended, so one more call is made, and its count, perhaps 0, is recorded before the
    // loop ends.
    if (!whole || limit == 0 || n < limit) break;
  }
  return rows;
}

TEST(BatchDecoder, AFileDecodedASliceAtATimeGivesTheRowsOfTheWholeFile) {
  fixtures::TempFile tmp;
  ISO8211::Tamsel reader;
  const BatchDecoder::Columns whole = decode(mixdFile(), "MIXD", reader, tmp);
  const std::vector<std::string> wholeRows = rowsOf(whole);
  reader.close();
  std::vector<std::size_t> slices;
  // A record's rows all go to one slice; the slice that gives fewer rows than asked is the last.
  EXPECT_EQ(slicedRows(tmp.path16(), {"MIXD"}, 1, slices)[0], wholeRows);
  EXPECT_EQ(slices, (std::vector<std::size_t>{2, 1, 0}));

  // PAIR's fields come only after a later DDR describes it otherwise: a slice that stops
  // before them must not make its columns from the first DDR, which would leave them out.
  std::string later = file({{field("0001", le(1, 2)),
                             field("MIXD", std::string("ship") + fixtures::UT + "A" + fixtures::UT +
                                               le(7, 2) + "seven" + fixtures::UT)}});
  later += readerfixtures::ddr({desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b12,A)")});
  later += readerfixtures::dataRecord({field("PAIR", le(2, 2) + "b" + fixtures::UT)});
  fixtures::TempFile laterFile;
  laterFile.write(later);
  const std::vector<std::string> both{"MIXD", "PAIR"};
  std::vector<std::size_t> unsliced;
  const auto laterRows = slicedRows(laterFile.path16(), both, 0, unsliced);
  EXPECT_EQ(laterRows[1].size(), 1u);
  EXPECT_EQ(slicedRows(laterFile.path16(), both, 1, slices), laterRows);

  int checked = 0;
  for (const auto& path : fixtures::corpusFiles()) {
    if (path.extension() != ".000" || ++checked > 8) continue;
    SCOPED_TRACE(path.string());
    const std::u16string p = fixtures::hostPath(path);
    const std::vector<std::string> tags{"SG2D", "ATTF", "FSPT", "VRID"};
    std::vector<std::size_t> one;
    std::vector<std::size_t> many;
    EXPECT_EQ(slicedRows(p, tags, 0, one), slicedRows(p, tags, 100, many));
  }
}

TEST(BatchDecoder, ManyRowsAndManyColumnsComeInTheReadersOrder) {
  // Fields of up to 700 rows among fields of one row, fields whose values stored once repeat
  // and cut ones, and a description of 3000 subfields: each tag's columns take their rows a
  // run at a time, and every value must still land in its row.
  std::string labels;
  for (int i = 0; i < 3000; ++i)
    labels += (i ? "!" : "") + std::string("M") + std::to_string(i);
  std::vector<fixtures::FieldBytes> descriptions = {
      {"0000", fixtures::description("0000;&   ", "file control", "", "")}};
  for (const fixtures::FieldBytes& d : readerfixtures::commonDescriptions())
    descriptions.push_back(d);
  descriptions.push_back(desc("MANY", "1600;&   ", "Many", labels, "(3000b11)"));
  // Five digits for field lengths and positions: the DDR and the records exceed 999 bytes.
  std::string bytes = fixtures::record('L', descriptions, 5, 5);
  for (std::uint32_t i = 0; i < 40; ++i) {
    std::string pairs;
    // The count runs from 0 (i = 0) to 668 (i = 37), and the 40 fields hold 12737 pairs together.
    for (std::uint32_t r = 0; r < (i * 37) % 701; ++r)
      pairs += le(r % 256, 1) + "v" + std::to_string(r) + fixtures::UT;
    std::string mixd = "n" + std::to_string(i) + fixtures::UT + "k" + fixtures::UT;
    // Every fourth record has no repetition at all, only the two values stored once.
    for (std::uint32_t r = 0; r < i % 4; ++r)
      mixd += le(r, 2) + "x" + fixtures::UT;
    std::vector<fixtures::FieldBytes> fields = {field("0001", le(i, 2)), field("PAIR", pairs),
                                                field("MIXD", mixd)};
    // Every third record has a blank integer. "3.5  1.5" is a real padded to 5 characters and then
    // a variable one. ~i read as signed is -i - 1, so the b24 column is negative throughout.
    fields.push_back(field("NUMS", (i % 3 ? "  12" : "    ") + std::string("3.5  1.5") +
                                       fixtures::UT + le(i, 4) + le(~i, 4) +
                                       "\xAB\xC0"
                                       "abc"));
    // One whole row of 3000 one-byte values. At i = 30 every byte is 0x1E, the code of the field
    // terminator, which must be taken as data in values of fixed width.
    if (i % 5 == 0) fields.push_back(field("MANY", std::string(3000, static_cast<char>(i))));
    // At most 35 bytes for 3000 subfields, so these fields are cut; at i = 0 and i = 35 one record
    // holds both kinds.
    if (i % 7 == 0) fields.push_back(field("MANY", std::string(i, 'c')));
    bytes += fixtures::record('D', fields, 5, 5);
  }
  fixtures::TempFile tmp;
  tmp.write(bytes);
  const fuzzing::ExpectedFile want = fuzzing::expectFile(tmp.path16(), 100);
  ASSERT_TRUE(want.opened);
  ASSERT_EQ(want.tags.size(), 5u);
  fuzzing::DecodedFile got;
  fuzzing::decodeFile(tmp.path16(), want.tags, got);
  fuzzing::compareFile(tmp.path16(), want, got);
  std::size_t rows = 0;
  for (const auto& c : got.columns)
    rows += c.numRows();
  // Guards against a comparison that passes because little was decoded: the PAIR fields alone hold
  // 12737 rows.
  EXPECT_GT(rows, 10000u);
}

TEST(BatchDecoder, EveryCorpusFileDecodesAsTheReaderDeliversIt) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  std::uint64_t rows = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::u16string p = fixtures::hostPath(path);
    const fuzzing::ExpectedFile want = fuzzing::expectFile(p, 1000);
    // A file the reader itself does not open has no expected rows to compare with.
    if (!want.opened) continue;
    fuzzing::DecodedFile got;
    fuzzing::decodeFile(p, want.tags, got);
    fuzzing::compareFile(p, want, got);
    for (const auto& c : got.columns)
      rows += c.numRows();
  }
  // Without this floor the test would pass even if no file had opened.
  EXPECT_GT(rows, 100000u);
}

}  // namespace
