// What a DDR holds that cannot be read as written reaches the reader's caller as
// warnings, and the dump's standard error, bounded whatever the file; the library itself
// prints nothing unless asked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../fuzz/BatchEntry.h"
#include "iso8211/bytes/Diagnostics.h"
#include "iso8211/facade/BatchDecoder.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211dump/Dump.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using fixtures::FT;
using fixtures::TempFile;
using ISO8211::Tamsel;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

std::vector<std::u16string> warningsOf(const std::string& bytes) {
  TempFile file(bytes);
  Tamsel t;
  EXPECT_EQ(t.open(file.path16()), 1);
  return t.getWarnings();
}

// The dump of the file: its status, and its standard error as lines.
std::pair<int, std::string> dumpOf(const std::string& bytes, std::string* path) {
  TempFile file(bytes);
  *path = file.path();
  std::ostringstream out, err;
  const int status = iso8211dump::dumpFile(file.path(), iso8211dump::Options(), out, err);
  return {status, err.str()};
}

std::u16string host(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

TEST(Warnings, EachMalformedDescriptionIsNamedWithItsText) {
  struct Case {
    std::string controls, descriptor, formats;
    std::string warning;
  };
  const Case kCases[] = {
      {"1600;&   ", "RCNM!RCID!OBJL", "(b11,b14)",
       "field TEST: 3 labels but 2 format controls in \"(b11,b14)\""},
      {"3600;&   ", "VCID\\\\*YCOO!XCOO!ZCOO", "(b11,{3b24},b11)",
       "field TEST: 4 labels but 5 format controls in \"(b11,{3b24},b11)\""},
      {"1600;&   ", "RCNM!RCID", "(b11,Q9)",
       "field TEST: unknown data type letter \"Q\" in \"Q9\""},
      {"1600;&   ", "RCNM!RCID", "(b11,b99)",
       "field TEST: binary type \"9\" is not 1 to 5 in \"b99\""},
      {"1600;&   ", "RCNM", "(A(2147483648))",
       "field TEST: width past 2147483647, wider than any field in \"A(2147483648)\""},
      {"1600;&   ", "RCNM!RCID", "(b11,())", "field TEST: empty group in \"b11,()\""},
      {"1600;&   ", "RCNM!RCID", "(b11,(b14)",
       "field TEST: unbalanced parentheses or braces in \"(b11,(b14)\""},
      {"8600;&   ", "RCNM", "(b11)",
       "field TEST: data structure code \"8\" is not 0 to 3 in the field controls \"8600;&   \""},
      {"1700;&   ", "RCNM", "(b11)",
       "field TEST: data type code \"7\" is not 0 to 6 in the field controls \"1700;&   \""},
  };
  for (const auto& c : kCases) {
    const std::string bytes = ddr({desc("TEST", c.controls, "Test", c.descriptor, c.formats)});
    const auto warnings = warningsOf(bytes);
    ASSERT_FALSE(warnings.empty()) << c.formats;
    EXPECT_EQ(warnings.front(), host(c.warning));
    // The dump tells it too, and exits 3.
    std::string path;
    const auto [status, err] = dumpOf(bytes, &path);
    EXPECT_EQ(status, iso8211dump::kReadWithWarnings) << c.formats;
    EXPECT_EQ(err.substr(0, err.find('\n')), "iso8211dump: " + path + ": warning: " + c.warning);
  }
  // The field control length 00 of the DDR leader.
  const std::string noControls =
      fixtures::record('L',
                       {{"0000", fixtures::description("", "file control", "", "")},
                        {"TEST", fixtures::description("", "Test", "RCNM", "(b11)")}},
                       3, 4, 4, "00");
  const char kNoControls[] =
      "DDR leader: field control length 00, so no description has field controls and none is "
      "read as elementary";
  EXPECT_EQ(warningsOf(noControls), std::vector<std::u16string>{host(kNoControls)});
  std::string path;
  const auto dumped = dumpOf(noControls, &path);
  EXPECT_EQ(dumped, std::make_pair(iso8211dump::kReadWithWarnings,
                                   "iso8211dump: " + path + ": warning: " + kNoControls + "\n"));
  // A tag described twice: which description reads a field depends on the fields before it.
  const std::string twice = ddr({desc("PAIR", "1600;&   ", "One", "A", "(b11)"),
                                 desc("NOTE", "1600;&   ", "Note", "N", "(b11)"),
                                 desc("PAIR", "1600;&   ", "Two", "B", "(b12)")});
  const char kTwice[] =
      "field PAIR: 2 descriptions of the tag; a field of it is read by the one that a search "
      "from the description last found reaches first";
  EXPECT_EQ(warningsOf(twice), std::vector<std::u16string>{host(kTwice)});
}

TEST(Warnings, ASoundDdrHasNoneAndOpenResetsThem) {
  TempFile bad(ddr({desc("TEST", "1600;&   ", "Test", "A!B", "(A)")}));
  TempFile good(ddr(readerfixtures::commonDescriptions()));
  TempFile notIso("this is not an ISO 8211 file, only some text that is long enough");
  Tamsel t;
  EXPECT_TRUE(t.getWarnings().empty());
  ASSERT_EQ(t.open(bad.path16()), 1);
  EXPECT_EQ(t.getWarnings().size(), 1u);
  ASSERT_EQ(t.open(good.path16()), 1);
  EXPECT_TRUE(t.getWarnings().empty());
  ASSERT_EQ(t.open(bad.path16()), 1);
  ASSERT_EQ(t.open(notIso.path16()), 1);
  EXPECT_TRUE(t.getWarnings().empty());
  ASSERT_EQ(t.open(bad.path16()), 1);
  EXPECT_EQ(t.open(u"/nonexistent/chart.000"), 0);
  EXPECT_TRUE(t.getWarnings().empty());
  ASSERT_EQ(t.open(bad.path16()), 1);
  t.close();
  EXPECT_TRUE(t.getWarnings().empty());
}

// A hostile DDR: a thousand descriptions, each with a thousand malformed controls.
TEST(Warnings, AMillionProblemsGiveAHundredSentencesAndACount) {
  std::string formats = "(";
  for (int i = 0; i < 500; ++i)
    formats += "{Q,Q},";
  formats += "A)";
  std::vector<fixtures::FieldBytes> descriptions = {
      {"0000", fixtures::description("0000;&   ", "file control", "", "")}};
  for (int i = 0; i < 1000; ++i)
    descriptions.push_back(desc(fixtures::digits(1000 + i, 4), "1600;&   ", "T", "A", formats));
  // Three megabytes: the record length 00000 has the reader frame it by its directory.
  const auto warnings = warningsOf(fixtures::record('L', descriptions, 5, 7, 4, "09", true));
  ASSERT_EQ(warnings.size(), 101u);
  std::size_t bytes = 0;
  for (const auto& w : warnings)
    bytes += w.size();
  EXPECT_LT(bytes, 101u * 200u);
  EXPECT_EQ(warnings[0], u"field 1000: unknown data type letter \"Q\" in \"Q\"");
  // Per description 1000 letters Q and the count of 1001 controls against one label.
  EXPECT_EQ(warnings.back(), u"and 1000900 more problems not listed");
}

// ---- fields that do not match their description ----

const char kUnterminated[] =
    "it does not end with a field terminator, so its directory entry may be wrong: its values "
    "are read from all its bytes, and may be shifted";
const char kCut[] =
    "its values take more bytes than it holds before its terminator: the last of them are cut "
    "short, or given as 0 or empty";

std::vector<fixtures::FieldBytes> idAndCoordinates() {
  return {desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
          desc("FOID", "1600;&   ", "Ids", "AGEN!FIDN!FIDS", "(b12,b14,b12)"),
          desc("SG2D", "2500;&   ", "Coordinates", "*YCOO!XCOO", "(2b24)")};
}

// Every value of the file as an integer, and the warnings after the walk.
std::pair<std::vector<std::int64_t>, std::vector<std::u16string>> walkOf(const std::string& bytes) {
  TempFile file(bytes);
  Tamsel t;
  EXPECT_EQ(t.open(file.path16()), 1);
  std::vector<std::int64_t> values;
  while (t.getRecord())
    while (t.getField())
      while (t.getSubField())
        values.push_back(t.getInt64Data());
  EXPECT_EQ(t.getLastError(), u"");
  return {values, t.getWarnings()};
}

TEST(FieldWarnings, AFieldThatDoesNotMatchItsDescriptionIsNamedAndReadAsFarAsItGoes) {
  const std::string ids("\x01\x00\x02\x00\x00\x00\x03\x00", 8);
  std::string coordinates;
  for (const char v : {1, 2, 3, 4})
    coordinates += std::string(1, v) + std::string(3, '\0');
  struct Case {
    const char* what;
    fixtures::FieldBytes field;  // as stored, terminator and all
    std::vector<std::int64_t> values;
    std::vector<std::string> warnings;
  };
  const Case kCases[] = {
      {"sound", {"FOID", ids + FT}, {1, 2, 3}, {}},
      {"no terminator", {"FOID", ids}, {1, 2, 3}, {kUnterminated}},
      {"a byte too many",
       {"FOID", ids + "x" + FT},
       {1, 2, 3},
       {"1 byte after its values, which its description does not describe, is not read"}},
      {"two bytes short",
       {"FOID", ids.substr(0, 6) + FT},
       {1, 2, 0x1E},
       {kCut}},  // FIDS takes the FT
      // Without a terminator every byte is a value's: the last repetition is not lost.
      {"repetitions, no terminator", {"SG2D", coordinates}, {1, 2, 3, 4}, {kUnterminated}},
      {"a repetition cut short",
       {"SG2D", coordinates.substr(0, 15) + FT},
       {1, 2},
       {"7 bytes after its values, which its description does not describe, are not read"}},
      // An elementary field gives the walk no values, and is checked all the same.
      {"elementary, sound", {"0001", std::string("\x05\x00", 2) + FT}, {}, {}},
      {"elementary, a byte too many",
       {"0001", std::string("\x05\x00\x00", 3) + FT},
       {},
       {"1 byte after its values, which its description does not describe, is not read"}},
      {"elementary, a byte short", {"0001", std::string("\x05") + FT}, {}, {kCut}},
      {"elementary, no terminator", {"0001", std::string("\x05\x00", 2)}, {}, {kUnterminated}},
  };
  const std::string head = ddr(idAndCoordinates());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = head + dataRecord({c.field});
    std::vector<std::u16string> expected;
    for (const std::string& w : c.warnings)
      expected.push_back(host("record 2 at byte offset " + std::to_string(head.size()) +
                              ": field 0 (tag \"" + c.field.tag + "\"): " + w));
    const auto [values, warnings] = walkOf(bytes);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(warnings, expected);
    // The dump says the same, and exits 3.
    std::string path;
    const auto [status, err] = dumpOf(bytes, &path);
    EXPECT_EQ(status, expected.empty() ? 0 : iso8211dump::kReadWithWarnings);
    std::string lines;
    for (const std::u16string& w : expected)
      lines += "iso8211dump: " + path + ": warning: " + std::string(w.begin(), w.end()) + "\n";
    EXPECT_EQ(err, lines);
  }
}

TEST(FieldWarnings, EachFieldIsNamedOnceAndAThousandGiveAHundredAndACount) {
  std::string records;
  for (int i = 0; i < 1000; ++i)
    records += dataRecord({{"FOID", std::string(9, 'x') + FT}});
  const std::string head = ddr(idAndCoordinates());
  TempFile file(head + records);
  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  ASSERT_TRUE(t.getRecord());
  const std::uint32_t first = t.getRecordOffset();
  // A field walked twice, or read again after a seek, is named once.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(t.getField());
    while (t.getSubField())
      t.skipSubfield();
    EXPECT_FALSE(t.getSubField());
    ASSERT_TRUE(t.seekRecord(first));
    ASSERT_TRUE(t.getRecord());
  }
  EXPECT_EQ(t.getWarnings().size(), 1u);
  // A field left before its end is not checked.
  ASSERT_TRUE(t.getRecord());
  ASSERT_TRUE(t.getField() && t.getSubField());
  while (t.getRecord())
    while (t.getField())
      while (t.getSubField())
        t.skipSubfield();
  const auto warnings = t.getWarnings();
  ASSERT_EQ(warnings.size(), 101u);
  EXPECT_EQ(warnings.back(), u"and 899 more problems not listed");
  ASSERT_EQ(t.open(file.path16()), 1);
  EXPECT_TRUE(t.getWarnings().empty());
}

// The getters end a text at its first NUL, as atoi and atof end a number's, and give an
// ill-formed UTF-8 sequence as U+FFFD: what they leave out or change is named, by the reader
// and the batch decoder alike.
TEST(FieldWarnings, ATextTheGettersCutOrChangeIsNamed) {
  enum Getter { String, Wide, Integer, Real };
  const std::string kNul =
      "holds bytes after a NUL, which its text, read up to the NUL, leaves out";
  const std::string kUtf8 = "holds bytes that are not UTF-8, which its text gives as U+FFFD";
  struct Case {
    const char* what;
    std::string controls, formats, bytes;  // TEST's field controls and formats; its bytes
    Getter getter;
    std::u16string value;  // as getStringData or getStringDataW gives it, or its number
    std::vector<std::string> problems;
    std::vector<std::string> numberProblems = {};  // named by the number getters alone
  };
  const std::string nul(1, '\0');
  const Case kCases[] = {
      {"A(5) padded with NULs", "1600;&   ", "(A(5))", "ab" + nul + nul + nul, String, u"ab", {}},
      {"A(5) with a byte after a NUL",
       "1600;&   ",
       "(A(5))",
       "ab" + nul + "cd",
       String,
       u"ab",
       {kNul}},
      {"delimited A", "1600;&   ", "(A)", "ab" + nul + "c\x1f", String, u"ab", {kNul}},
      {"delimited A ending in a NUL", "1600;&   ", "(A)", "ab" + nul + "\x1f", String, u"ab", {}},
      {"I(5) read as an integer", "1600;&   ", "(I(5))", "12" + nul + " 3", Integer, u"12", {kNul}},
      {"I(5) read as text", "1600;&   ", "(I(5))", "12" + nul + " 3", String, u"12", {kNul}},
      {"R(5) read as a real", "1600;&   ", "(R(5))", "1.5" + nul + "9", Real, u"1.5", {kNul}},
      {"UTF-8 text after a NUL", "1600;&%/G", "(A)", "ab" + nul + "c\x1f", String, u"ab", {kNul}},
      {"UTF-8 text, ill-formed",
       "1600;&%/G",
       "(A)",
       "a\xff\xc3\xa9\x1f",
       String,
       u"a\uFFFD\u00E9",
       {kUtf8}},
      {"UTF-8 text, ill-formed before a NUL and more after it",
       "1600;&%/G",
       "(A(4))",
       "\xe9" + nul + "b" + nul,
       String,
       u"\uFFFD",
       {kNul, kUtf8}},
      {"UTF-8 text, ill-formed after a NUL only",
       "1600;&%/G",
       "(A(3))",
       "a" + nul + "\xe9",
       String,
       u"a",
       {kNul}},
      {"UTF-8 number text, ill-formed",
       "1600;&%/G",
       "(I(3))",
       "1\xff"
       "2",
       Integer,
       u"1",
       {kUtf8},
       {"holds \"1\\xff2\", which is not an integer: read as one, it gives 1"}},
      {"UCS-2 text", "1600;&%/A", "(A)", std::string("a\0\0\0b\0\x1f\0", 8), Wide, u"a", {kNul}},
      {"UCS-2 text ending in a NUL",
       "1600;&%/A",
       "(A)",
       std::string("a\0\0\0\x1f\0", 6),
       Wide,
       u"a",
       {}},
      {"a binary value holds zero bytes",
       "1600;&   ",
       "(b14)",
       std::string("\x01\0\0\x02", 4),
       Integer,
       u"33554433",
       {}},
      {"a bit string is bytes",
       "1600;&   ",
       "(B(24))",
       std::string("\x01\0\x02", 3),
       String,
       u"\x01",
       {}},
      {"elementary", "0100;&   ", "(A(4))", "ab" + nul + "c", String, u"", {kNul}},
      {"elementary UTF-8", "0100;&%/G", "(A(2))", "\xc3\x28", String, u"", {kUtf8}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool elementary = c.controls[0] == '0';
    const std::string head =
        ddr({desc("TEST", c.controls, "Test", elementary ? "" : "V", c.formats)});
    // UCS-2 text ends its field with a two-byte terminator.
    const std::string end = std::string(1, FT) + (c.getter == Wide ? nul : "");
    TempFile file(head + dataRecord({{"TEST", c.bytes + end}}));
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    ASSERT_TRUE(t.getRecord() && t.getField());
    if (!elementary) {
      ASSERT_TRUE(t.getSubField());
      switch (c.getter) {
        case String:
          EXPECT_EQ(t.getStringData(), c.value);
          break;
        case Wide:
          EXPECT_EQ(t.getStringDataW(), c.value);
          break;
        case Integer:
          EXPECT_EQ(std::to_string(t.getIntData()), std::string(c.value.begin(), c.value.end()));
          break;
        case Real:
          EXPECT_EQ(t.getFloatData(), 1.5);
          break;
      }
    }
    while (t.getRecord())
      ;
    const std::string subfield = elementary ? "a value " : "subfield \"V\" ";
    std::vector<std::u16string> expected;
    std::vector<std::string> tableWarnings;
    for (const std::string& problem : c.problems) {
      expected.push_back(host("record 2 at byte offset " + std::to_string(head.size()) +
                              ": field 0 (tag \"TEST\"): " + subfield + problem));
      tableWarnings.push_back("record 2, field 0 (TEST): " + subfield + problem);
    }
    for (const std::string& problem : c.numberProblems)
      expected.push_back(host("record 2 at byte offset " + std::to_string(head.size()) +
                              ": field 0 (tag \"TEST\"): " + subfield + problem));
    EXPECT_EQ(t.getWarnings(), expected);
    // A table of the field says it alike.
    Tamsel again;
    ASSERT_EQ(again.open(file.path16()), 1);
    ISO8211::BatchDecoder::Columns columns;
    ASSERT_TRUE(ISO8211::BatchDecoder::decodeFile(again, "TEST", columns));
    ASSERT_EQ(columns.numRows(), 1u);
    EXPECT_EQ(columns.warnings, tableWarnings);
    // And the differential check of tables against the walk counts it alike.
    const fuzzing::ExpectedFile want = fuzzing::expectFile(file.path16(), 10);
    fuzzing::DecodedFile got;
    fuzzing::decodeFile(file.path16(), want.tags, got);
    fuzzing::compareFile(file.path16(), want, got);
  }
}

// A value's bytes as a little-endian binary form stores them.
template <typename V>
std::string littleEndian(V value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(FieldWarnings, ANumberTheGettersGiveOtherThanItHoldsIsNamed) {
  enum Getter { Int32, Int64, Double };
  struct Case {
    const char* what;
    std::string controls, formats, bytes;  // TEST's field controls and formats; its bytes
    Getter getter;
    std::string value;    // what the getter gives, as std::to_string or to_chars spells it
    std::string problem;  // the end of the sentence; empty when none
  };
  const std::string kNotInteger = ", which is not an integer: read as one, it gives ";
  const std::string k32 = ", which a 32-bit integer cannot hold: read as one, it gives ";
  const Case kCases[] = {
      {"I text with a letter", "1600;&   ", "(I(5))", "12x34", Int32, "12",
       "\"12x34\"" + kNotInteger + "12"},
      {"I text with a point", "1600;&   ", "(I)", "1.5\x1f", Int64, "1",
       "\"1.5\"" + kNotInteger + "1"},
      {"R text, two points", "1600;&   ", "(R(5))", "1.5.3", Double, "1.5",
       "\"1.5.3\", which is not a number: read as one, it gives 1.5"},
      {"R text past a double", "1600;&   ", "(R)", "1e999\x1f", Double, "inf",
       "\"1e999\", which a double cannot hold: read as one, it gives inf"},
      {"R text below a double", "1600;&   ", "(R)", "1e-999\x1f", Double, "0",
       "\"1e-999\", which a double cannot hold: read as one, it gives 0"},
      {"the same, as an integer", "1600;&   ", "(R)", "1e-999\x1f", Int32, "0", ""},
      {"R text of an infinity", "1600;&   ", "(R(4))", " inf", Double, "inf", ""},
      {"the same, as an integer", "1600;&   ", "(R(4))", "-inf", Int32, "-2147483648",
       "\"-inf\"" + k32 + "-2147483648"},
      {"R text of a NaN, as an integer", "1600;&   ", "(R(3))", "nan", Int64, "0",
       "\"nan\", which a 64-bit integer cannot hold: read as one, it gives 0"},
      {"I text past 32 bits", "1600;&   ", "(I(11))", "99999999999", Int32, "2147483647",
       "\"99999999999\"" + k32 + "2147483647"},
      {"the same, as a double", "1600;&   ", "(I(12))", "-99999999999", Double, "-2147483648",
       "\"-99999999999\"" + k32 + "-2147483648"},
      {"the same, as 64 bits", "1600;&   ", "(I(11))", "99999999999", Int64, "99999999999", ""},
      {"I text past 64 bits", "1600;&   ", "(I)", "9223372036854775808\x1f", Int64,
       "9223372036854775807",
       "\"9223372036854775808\", which a 64-bit integer cannot hold: read as one, it gives "
       "9223372036854775807"},
      {"the largest 64-bit I text", "1600;&   ", "(I)", "9223372036854775807\x1f", Int64,
       "9223372036854775807", ""},
      {"R text past 32 bits", "1600;&   ", "(R(5))", " 3e10", Int32, "2147483647",
       "\" 3e10\"" + k32 + "2147483647"},
      {"R text truncated", "1600;&   ", "(R(5))", "-3.75", Int32, "-3", ""},
      {"the largest 32-bit integer", "1600;&   ", "(I(10))", "2147483647", Int32, "2147483647", ""},
      {"spaces and a sign", "1600;&   ", "(I(5))", " -12 ", Int32, "-12", ""},
      {"a blank gives 0", "1600;&   ", "(I(5))", "     ", Int32, "0", ""},
      {"an A text is the caller's to convert", "1600;&   ", "(A(5))", "12x34", Int32, "12", ""},
      {"b18 past 2^63", "1600;&   ", "(b18)", std::string(8, '\xff'), Int64, "9223372036854775807",
       "18446744073709551615, which a 64-bit integer cannot hold: read as one, it gives "
       "9223372036854775807"},
      {"b18 at 2^63 - 1", "1600;&   ", "(b18)", std::string(7, '\xff') + "\x7f", Int64,
       "9223372036854775807", ""},
      {"b28 at -2^63", "1600;&   ", "(b28)", std::string(7, '\0') + "\x80", Int64,
       "-9223372036854775808", ""},
      {"b48 past 64 bits", "1600;&   ", "(b48)", littleEndian(1e300), Int64, "9223372036854775807",
       "1e+300, which a 64-bit integer cannot hold: read as one, it gives 9223372036854775807"},
      {"b44 past 32 bits", "1600;&   ", "(b44)", littleEndian(-3e9f), Int32, "-2147483648",
       "-3e+09" + k32 + "-2147483648"},
      {"b44 within 64 bits", "1600;&   ", "(b44)", littleEndian(-3e9f), Int64, "-3000000000", ""},
      {"b48 NaN", "1600;&   ", "(b48)", littleEndian(std::nan("")), Int32, "0", "nan" + k32 + "0"},
      {"b48 truncated to 0", "1600;&   ", "(b48)", littleEndian(0.25), Int32, "0", ""},
      {"b14 gives its low 32 bits", "1600;&   ", "(b14)", std::string(4, '\xff'), Int32, "-1", ""},
      {"b24 at its bound", "1600;&   ", "(b24)", std::string(3, '\xff') + "\x7f", Int32,
       "2147483647", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string head =
        ddr({desc("TEST", c.controls, "Test", "V!W", "(2" + c.formats.substr(1))});
    // Each value twice: the field is named once.
    TempFile file(head + dataRecord({{"TEST", c.bytes + c.bytes + FT}}));
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    ASSERT_TRUE(t.getRecord() && t.getField());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(t.getSubField());
      std::string got;
      if (c.getter == Int32) got = std::to_string(t.getIntData());
      if (c.getter == Int64) got = std::to_string(t.getInt64Data());
      if (c.getter == Double) {
        char text[32];
        got.assign(text, std::to_chars(text, text + sizeof text, t.getFloatData()).ptr);
      }
      EXPECT_EQ(got, c.value);
    }
    std::vector<std::u16string> expected;
    if (!c.problem.empty())
      expected.push_back(host("record 2 at byte offset " + std::to_string(head.size()) +
                              ": field 0 (tag \"TEST\"): subfield \"V\" holds " + c.problem));
    EXPECT_EQ(t.getWarnings(), expected);
  }
}

// ---- the library's own output ----

// Runs `body` with standard output and standard error sent to files, and returns what
// reached each.
template <typename F>
std::pair<std::string, std::string> outputOf(F body) {
  TempFile out, err;
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  std::FILE* o = std::fopen(out.path().c_str(), "w");
  std::FILE* e = std::fopen(err.path().c_str(), "w");
  dup2(fileno(o), 1);
  dup2(fileno(e), 2);
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::fclose(o);
  std::fclose(e);
  return {out.read(), err.read()};
}

// Opens the file and reads every value of it as text.
void walk(const std::string& path) {
  Tamsel t;
  t.open(std::u16string(path.begin(), path.end()));
  while (t.getRecord())
    while (t.getField())
      while (t.getSubField())
        t.getStringData();
}

std::string g_diagnostics;
void collect(const char* text) {
  g_diagnostics += text;
}

TEST(Diagnostics, TheLibraryPrintsNothingUnlessAskedTo) {
  TempFile sound(ddr(readerfixtures::commonDescriptions()) +
                 dataRecord({field("NAME", "042abc\x1f"), field("UTF8", "\xc3\xa9\x1f\x1f")}));
  // Three labels, two controls: the "format error" case.
  TempFile shortFormat(ddr({desc("TEST", "1600;&   ", "Test", "A!B!C", "(A,I(2))")}) +
                       dataRecord({field("TEST",
                                         "x\x1f"
                                         "12y\x1f")}));
  const char* saved = std::getenv("ISO8211_DEBUG");
  const std::string savedValue = saved != nullptr ? saved : "";
  unsetenv("ISO8211_DEBUG");
  for (const TempFile* file : {&sound, &shortFormat}) {
    const auto [out, err] = outputOf([&] { walk(file->path()); });
    EXPECT_EQ(out, "") << file->path();
    EXPECT_EQ(err, "") << file->path();
  }
  // With ISO8211_DEBUG set the default writes the fixed text to standard error.
  setenv("ISO8211_DEBUG", "1", 1);
  EXPECT_EQ(outputOf([&] { walk(shortFormat.path()); }).second, "format error\n");
  EXPECT_EQ(outputOf([&] { walk(sound.path()); }).second, "");
  // A handler takes the texts instead, whatever the environment.
  g_diagnostics.clear();
  ISO8211::setDiagnosticHandler(collect);
  const auto handled = outputOf([&] { walk(shortFormat.path()); });
  ISO8211::setDiagnosticHandler(nullptr);
  EXPECT_EQ(handled.second, "");
  EXPECT_EQ(g_diagnostics, "format error\n");
  if (saved != nullptr) {
    setenv("ISO8211_DEBUG", savedValue.c_str(), 1);
  } else {
    unsetenv("ISO8211_DEBUG");
  }
}

}  // namespace
