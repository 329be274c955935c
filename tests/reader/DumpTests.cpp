// iso8211dump: its text and JSON output over a file built in the test, its errors, its
// filters (--records, --tags) and the rest of its command line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iso8211/facade/Tamsel.h"
#include "iso8211/version.h"
#include "iso8211dump/CommandLine.h"
#include "iso8211dump/Dump.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using namespace std::string_literals;
using fixtures::TempFile;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

// This is a std::string and not a char, so that a literal such as "v" can be joined to it with +.
const std::string UT(1, fixtures::UT);

std::string sampleDdr() {
  // The five fields cover the cases the dump has to tell apart: an empty descriptor, fixed-width
  // and delimited text, binary reals, a repeating group and bit strings. The expected texts of the
  // tests below spell out these descriptions, so a change here has to be made there too.
  return ddr({
      desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
      desc("NUMS", "1600;&   ", "Numbers", "INT!REAL!TEXT", "(I(4),R(5),A)"),
      desc("FLTS", "1600;&   ", "Reals", "D!F!N!M", "(b48,b44,b48,b48)"),
      desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)"),
      desc("FLAG", "1600;&   ", "Flags", "MASK!CHAR", "(B(12),C(4))"),
  });
}

// With a field whose tag the DDR does not describe, which the dump gives as its bytes and
// names in a warning.
std::string sampleRecord(bool undescribed = true) {
  // NUMS holds "0042" for I(4), " 3.50" for R(5) with its leading space, then text up to the unit
  // terminator. The s suffix keeps the zero bytes of the binary values, since a plain literal
  // would end at the first one. The FLTS bytes are little-endian: 00 00 80 be is the float -0.25,
  // and the eight bytes ending in f8 3f are the double 1.5. In PAIR the literals are split after
  // \x01 and \x02 because the hex escape would otherwise take in the a or b that follows.
  std::vector<fixtures::FieldBytes> fields = {
      field("0001", "\x05\x00"s),
      field("NUMS", "0042 3.50tab\there\x01\xE9" + UT),
      field("FLTS", "\x00\x00\x00\x00\x00\x00\xf8\x3f"s + "\x00\x00\x80\xbe"s +
                        "\x00\x00\x00\x00\x00\x00\xf8\x7f"s + "\x00\x00\x00\x00\x00\x00\xf0\xff"s),
      field("PAIR",
            "\x01"
            "a" +
                UT +
                "\x02"
                "b\"q" +
                UT),
      field("FLAG", "\xAB\xC0"s + "0101"),
  };
  // It goes last, so the other fields keep their places whether it is there or not. Warnings count
  // fields from 0, which makes this sixth field "field 5".
  if (undescribed) fields.push_back(field("ZZZZ", "raw"));
  return dataRecord(fields);
}

// The members are filled by position in dump, run and runTool, so their order has to stay status,
// standard output, standard error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// This calls dumpFile directly, past the parsing of arguments. The two streams are kept apart so
// that a test can tell output from diagnostics.
Outcome dump(const std::string& path, bool json, bool ddrOnly = false) {
  std::ostringstream out, err;
  iso8211dump::Options options;
  options.json = json;
  options.ddrOnly = ddrOnly;
  const int status = iso8211dump::dumpFile(path, options, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> lines(const std::string& text) {
  // getline drops the newline and gives no empty entry after a final one, so the size of the
  // result is the number of lines, and empty output gives 0.
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// The tool's command line, in-process.
Outcome run(const std::vector<std::string>& arguments) {
  // The arguments start with the first real one; the program's name is not among them.
  std::ostringstream out, err;
  const int status = iso8211dump::runCommandLine(arguments, out, err);
  return {status, out.str(), err.str()};
}

TEST(Dump, TextShowsDescriptionsRecordsFieldsAndNumberedRepetitions) {
  // The DDR and the record are kept as separate strings because the expected text needs their
  // sizes: the record starts at head.size().
  const std::string head = sampleDdr();
  const std::string record = sampleRecord();
  TempFile file(head + record);
  const Outcome run = dump(file.path(), false);
  // The undescribed ZZZZ is the one thing here that warns. The file is still read to its end, so
  // the status is kReadWithWarnings and not a failure.
  EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);
  // The DDR counts as record 1, so the first data record is record 2.
  EXPECT_EQ(run.err, "iso8211dump: " + file.path() + ": warning: record 2 at byte offset " +
                         std::to_string(head.size()) +
                         ": field 5 (tag \"ZZZZ\"): the DDR has no description of its tag, so "
                         "its values cannot be read: its bytes are given as they are\n");
  // The stored "0042" shows as 42, while " 3.50" loses its space but keeps its last zero. The
  // Latin-1 byte E9 comes out as the UTF-8 pair C3 A9. Subfields get an index such as KEY[0] in
  // the repeating PAIR only. The twelve bits of MASK fill two bytes, abc0, and the four characters
  // "0101" of CHAR are packed from the high bit down into 0101 0000, which is 0x50. The single
  // subfield of 0001 has no label and is shown as "value".
  const std::string expected = "DDR of " + file.path() + ": 5 field descriptions\n" +
                               "  file control field  controls \"0000;&   \"  name \"file "
                               "control\"\n"
                               "        tag pairs\n" +
                               "  0001  controls \"0100;&   \"  name \"Record identifier\"\n"
                               "        descriptor \"\"  formats \"(b12)\"\n"
                               "  NUMS  controls \"1600;&   \"  name \"Numbers\"\n"
                               "        descriptor \"INT!REAL!TEXT\"  formats \"(I(4),R(5),A)\"\n"
                               "  FLTS  controls \"1600;&   \"  name \"Reals\"\n"
                               "        descriptor \"D!F!N!M\"  formats \"(b48,b44,b48,b48)\"\n"
                               "  PAIR  controls \"2600;&   \"  name \"Pairs\"\n"
                               "        descriptor \"*KEY!VAL\"  formats \"(b11,A)\"\n"
                               "  FLAG  controls \"1600;&   \"  name \"Flags\"\n"
                               "        descriptor \"MASK!CHAR\"  formats \"(B(12),C(4))\"\n"
                               "record 2 at offset " +
                               std::to_string(head.size()) + ": leader D, length " +
                               std::to_string(record.size()) + "\n" +
                               "  0001 \"Record identifier\"\n"
                               "    value = 5\n"
                               "  NUMS \"Numbers\"\n"
                               "    INT = 42\n"
                               "    REAL = 3.50\n"
                               "    TEXT = \"tab\\there\\u0001\xC3\xA9\"\n"
                               "  FLTS \"Reals\"\n"
                               "    D = 1.5\n"
                               "    F = -0.25\n"
                               "    N = NaN\n"
                               "    M = -Infinity\n"
                               "  PAIR \"Pairs\"\n"
                               "    KEY[0] = 1\n"
                               "    VAL[0] = \"a\"\n"
                               "    KEY[1] = 2\n"
                               "    VAL[1] = \"b\\\"q\"\n"
                               "  FLAG \"Flags\"\n"
                               "    MASK = 0xabc0\n"
                               "    CHAR = 0x50\n"
                               "  ZZZZ \"\"\n"
                               "    data = 0x726177\n";
  // The whole output is compared, so any change of spacing, order or wording in the text form
  // shows up here.
  EXPECT_EQ(run.out, expected);
}

TEST(Dump, JsonGivesOneTypedObjectPerLine) {
  const std::string head = sampleDdr();
  const std::string record = sampleRecord();
  // The same record is written twice, so that the two lines may differ in record number and offset
  // and in nothing else.
  TempFile file(head + record + record);
  const Outcome run = dump(file.path(), true);
  EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);  // ZZZZ has no description
  const std::vector<std::string> out = lines(run.out);
  // One line for the DDR and one for each record. This has to be an ASSERT because the lines are
  // indexed below.
  ASSERT_EQ(out.size(), 3u);
  // The DDR leader and file control field, for a file to be loaded back from the lines.
  EXPECT_EQ(out[0].rfind("{\"file\":\"" + file.path() + "\",\"leader\":\"" + head.substr(0, 24) +
                             "\",\"file_control\":{\"controls\":\"0000;&   \",\"name\":"
                             "\"file control\",\"tag_pairs\":[]},\"ddr\":[{\"tag\":\"0001\","
                             "\"controls\":\"0100;&   \",\"name\":\"Record identifier\","
                             "\"descriptor\":\"\",\"formats\":\"(b12)\"},{\"tag\":\"NUMS\"",
                         0),
            0u)
      << out[0];
  // Beside each record's leader identifier its leader as stored; beside a number that its
  // JSON value does not spell as stored, the stored text.
  const std::string fields =
      ",\"leader\":\"D\",\"length\":" + std::to_string(record.size()) + ",\"record_leader\":\"" +
      record.substr(0, 24) +
      "\",\"fields\":["
      "{\"tag\":\"0001\",\"name\":\"Record identifier\",\"value\":5},"
      "{\"tag\":\"NUMS\",\"name\":\"Numbers\",\"subfields\":["
      "{\"label\":\"INT\",\"value\":42,\"text\":\"0042\"},{\"label\":\"REAL\",\"value\":"
      "3.50,\"text\":\" 3.50\"},"
      "{\"label\":\"TEXT\",\"value\":\"tab\\there\\u0001\xC3\xA9\"}]},"
      "{\"tag\":\"FLTS\",\"name\":\"Reals\",\"subfields\":["
      "{\"label\":\"D\",\"value\":1.5},{\"label\":\"F\",\"value\":-0.25},"
      "{\"label\":\"N\",\"value\":\"NaN\"},{\"label\":\"M\",\"value\":\"-Infinity\"}]},"
      "{\"tag\":\"PAIR\",\"name\":\"Pairs\",\"subfields\":["
      "{\"label\":\"KEY\",\"repeat\":0,\"value\":1},{\"label\":\"VAL\",\"repeat\":0,\"value\":"
      "\"a\"},"
      "{\"label\":\"KEY\",\"repeat\":1,\"value\":2},"
      "{\"label\":\"VAL\",\"repeat\":1,\"value\":\"b\\\"q\"}]},"
      "{\"tag\":\"FLAG\",\"name\":\"Flags\",\"subfields\":["
      "{\"label\":\"MASK\",\"value\":\"abc0\"},{\"label\":\"CHAR\",\"value\":\"50\"}]},"
      "{\"tag\":\"ZZZZ\",\"name\":\"\",\"data\":\"726177\"}]}";
  // The string fields begins just after the offset and runs to the closing brace, so together with
  // this prefix it checks the complete line.
  EXPECT_EQ(out[1], "{\"record\":2,\"offset\":" + std::to_string(head.size()) + fields);
  EXPECT_EQ(out[2],
            "{\"record\":3,\"offset\":" + std::to_string(head.size() + record.size()) + fields);

  // The same file gave a warning above, but that came from the ZZZZ field of its records. With
  // ddrOnly no record is dumped, and the status is 0.
  const Outcome ddrOnly = dump(file.path(), true, true);
  EXPECT_EQ(ddrOnly.status, 0);
  EXPECT_EQ(lines(ddrOnly.out).size(), 1u);
}

TEST(Dump, TextNumbersKeepTheirDigitsAsValidJson) {
  // No format has a width, so each value runs to its unit terminator, and the two terminators in a
  // row leave C empty. JSON allows no leading plus, no bare point and no leading zeros: "+.5" has
  // to become 0.5 and "-007.250" has to become -7.250, with the digits after the point kept. The
  // empty C gives null, and "n/a", which is no number at all, gives a string.
  TempFile file(ddr({desc("NUMS", "1600;&   ", "Numbers", "A!B!C!D!E!F!G", "(R,R,I,R,I,I,R)")}) +
                dataRecord({field("NUMS", "+.5" + UT + "-007.250" + UT + UT + "1.5E+03" + UT +
                                              "n/a" + UT + "1.5" + UT + "1e999" + UT)}));
  const Outcome run = dump(file.path(), true);
  ASSERT_EQ(lines(run.out).size(), 2u);
  // The searched text runs from the opening to the closing bracket of the subfield list, so an
  // extra or missing member anywhere in the list fails the test.
  EXPECT_NE(lines(run.out)[1].find("[{\"label\":\"A\",\"value\":0.5,\"text\":\"+.5\"},{\"label\":"
                                   "\"B\",\"value\":-7.250,\"text\":\"-007.250\"},{\"label\":\"C\","
                                   "\"value\":null},{\"label\":\"D\",\"value\":1.5e+03,\"text\":"
                                   "\"1.5E+03\"},{\"label\":\"E\",\"value\":\"n/a\"},"
                                   // Numbers that are no values of their forms by themselves
                                   // (no integer, no double): their stored texts beside them.
                                   "{\"label\":\"F\",\"value\":1.5,\"text\":\"1.5\"},"
                                   "{\"label\":\"G\",\"value\":1e999,\"text\":\"1e999\"}]"),
            std::string::npos)
      << run.out;
}

TEST(Dump, TextKeepsOneLinePerSubfieldWhateverTheLabels) {
  // The tag holds a control character and the label a newline. Written as they are, the newline
  // would split the subfield's line in two. The escape \x01 ends before the G because G is no hex
  // digit.
  TempFile file(ddr({desc("T\x01GG", "1000;&   ", "Odd", "LINE\nBREAK", "(A(1))")}) +
                dataRecord({field("T\x01GG", "x")}));
  const Outcome run = dump(file.path(), false);
  EXPECT_EQ(run.status, 0);
  // The newlines at both ends of the searched text show that the field and its subfield each take
  // exactly one line.
  EXPECT_NE(run.out.find("\n  T\\u0001GG \"Odd\"\n    LINE\\nBREAK = \"x\"\n"), std::string::npos)
      << run.out;
}

TEST(Dump, MissingFileIsReportedOnceWithItsPath) {
  const std::string path = "/nonexistent/dir/chart.000";
  const Outcome run = dump(path, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string prefix = "iso8211dump: " + path + ": ";
  // rfind with position 0 can match at the start only, so a result of 0 means "begins with". The
  // other tests here use it in the same way.
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  // There has to be a reason after the prefix, and not just the newline.
  EXPECT_GT(run.err.size(), prefix.size() + 1);
  // The search starts behind the prefix, so it finds a path that the reason itself would repeat.
  EXPECT_EQ(run.err.find(path, prefix.size()), std::string::npos) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
}

TEST(Dump, DamagedRecordIsReportedAfterTheRecordsBeforeIt) {
  const std::string head = sampleDdr();
  const std::string good = sampleRecord();
  std::string damaged = sampleRecord();
  // The first five bytes of a leader are the digits of the record length, and this one falls among
  // them, so the length is no longer a number.
  damaged[2] = 'x';
  TempFile file(head + good + damaged);
  const Outcome run = dump(file.path(), true);
  // The good record holds ZZZZ, which alone would give kReadWithWarnings; the failure takes
  // precedence over it.
  EXPECT_EQ(run.status, 1);
  // The DDR and record 2 have been written before the damage is met.
  EXPECT_EQ(lines(run.out).size(), 2u);
  const std::string expected = "iso8211dump: " + file.path() + ": record 3 at byte offset " +
                               std::to_string(head.size() + good.size()) + ": ";
  EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;

  // The text is longer than the 24 bytes of a leader, so it is turned down for its content and not
  // for being too short. Nothing is written to the output, not even a DDR.
  TempFile notIso("this is not an ISO 8211 file, only some text that is long enough");
  const Outcome other = dump(notIso.path(), false);
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find(": record 1 at byte offset 0: "), std::string::npos) << other.err;
}

// ---- the command line: --records, --tags, --version, --help ----

// Records 2 to 6: every one has 0001 and NOTE, the odd ones also PAIR.
std::string sampleFile() {
  // All three fields are described, so a dump of this file gives no warning and a status of 0
  // unless a filter causes something else.
  std::string file = ddr({desc("0001", "0100;&   ", "Record identifier", "", "(b11)"),
                          desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)"),
                          desc("NOTE", "1600;&   ", "Note", "TEXT", "(A)")});
  for (int n = 2; n <= 6; ++n) {
    // The identifier is the record's own number. PAIR has to stay between 0001 and NOTE, because
    // the tag tests cut it out by searching for its start and for the start of NOTE.
    std::vector<readerfixtures::FieldBytes> fields = {
        field("0001", std::string(1, static_cast<char>(n)))};
    if (n % 2 == 1) fields.push_back(field("PAIR", std::string(1, 'k') + "v" + UT));
    fields.push_back(field("NOTE", "record " + std::to_string(n) + UT));
    file += dataRecord(fields);
  }
  return file;
}

// The lines of a text dump from "record N " up to the next record's line.
std::string textOfRecord(const std::string& dump, int number) {
  // The search includes " at offset" because the NOTE text of record 3 is itself "record 3". A
  // record that is absent gives an empty string, which tests use to show that it was left out.
  const std::size_t begin = dump.find("record " + std::to_string(number) + " at offset");
  if (begin == std::string::npos) return "";
  // The newline before "record " restricts the match to the start of a line, which passes over the
  // indented NOTE text. Adding 1 to the end keeps that newline in the result; the last record runs
  // to the end of the dump.
  const std::size_t end = dump.find("\nrecord ", begin);
  return dump.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

TEST(DumpFilters, RecordsGivesTheRecordsOfTheRangeAsTheWholeDumpShowsThem) {
  TempFile file(sampleFile());
  const Outcome all = run({file.path()});
  const Outcome allJson = run({"--json", file.path()});
  ASSERT_EQ(all.status, 0);
  // The filters leave the DDR in the output, so what stands before record 2 begins each expected
  // text.
  const std::string ddrText = all.out.substr(0, all.out.find("record 2 at offset"));
  struct Case {
    std::string range;
    std::vector<int> numbers;
  };
  // A range may run past the end of the file as long as it meets some record: "6-40" gives record
  // 6. Number 1 is the DDR, which is no data record, so "1-3" gives records 2 and 3.
  const Case cases[] = {
      {"3-5", {3, 4, 5}}, {"4", {4}}, {"5-5", {5}}, {"6-40", {6}}, {"1-3", {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const Outcome text = run({"--records", c.range, file.path()});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    std::string expected = ddrText;
    for (int n : c.numbers)
      expected += textOfRecord(all.out, n);
    EXPECT_EQ(text.out, expected);

    // This uses the joined form --records=RANGE, and the text case above the form with two
    // arguments, so both are covered.
    const Outcome json = run({"--json", "--records=" + c.range, file.path()});
    std::vector<std::string> expectedLines = {lines(allJson.out)[0]};
    for (int n : c.numbers)
      expectedLines.push_back(lines(allJson.out)[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(lines(json.out), expectedLines);
  }
}

TEST(DumpFilters, ReadingStopsAfterTheRangeAndARangePastTheFileIsReported) {
  std::string damaged = dataRecord({field("0001", "\x07")});
  // As above, the changed byte is one of the length digits. The record follows records 2 to 6 and
  // so is number 7.
  damaged[1] = 'x';
  TempFile file(sampleFile() + damaged);
  // Without a range the damage is reached and the dump fails, which shows that the success below
  // is due to the range.
  EXPECT_EQ(run({file.path()}).status, 1);
  const Outcome upTo = run({"--records", "2-6", file.path()});
  EXPECT_EQ(upTo.status, 0) << "the damaged record 7 is not read";
  EXPECT_EQ(upTo.err, "");
  const Outcome into = run({"--records", "6-7", file.path()});
  EXPECT_EQ(into.status, 1);
  EXPECT_NE(into.err.find(": record 7 at byte offset "), std::string::npos) << into.err;

  TempFile sound(sampleFile());
  // The DDR has already been written when the reader finds that no record reaches 9. Unlike
  // "6-40", this range meets no record at all and is a failure, not a warning.
  const Outcome past = run({"--json", "--records", "9-12", sound.path()});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(lines(past.out).size(), 1u) << "the DDR only";
  EXPECT_EQ(past.err, "iso8211dump: " + sound.path() +
                          ": no record numbered 9 or above: the last record of the file is "
                          "record 6\n");
}

TEST(DumpFilters, TagsKeepsTheirFieldsAndOnlyTheRecordsHoldingThem) {
  TempFile file(sampleFile());
  const Outcome all = run({file.path()});
  const Outcome text = run({"--tags", "PAIR", file.path()});
  EXPECT_EQ(text.status, 0);
  for (int n = 2; n <= 6; ++n) {
    const std::string record = textOfRecord(text.out, n);
    // The even records have no PAIR, so their header line is left out as well.
    if (n % 2 == 0) {
      EXPECT_EQ(record, "") << "record " << n << " holds no PAIR";
      continue;
    }
    const std::string whole = textOfRecord(all.out, n);
    // The header line is expected unchanged, with the length of the whole stored record and not of
    // the fields that are shown.
    const std::string header = whole.substr(0, whole.find('\n') + 1);
    const std::size_t pair = whole.find("  PAIR ");
    EXPECT_EQ(record, header + whole.substr(pair, whole.find("  NOTE ") - pair));
  }

  // In JSON, with two tags in the order of the record's fields, whatever order they are
  // given in, and with the record range.
  const Outcome allJson = run({"--json", file.path()});
  // Record 2 has no PAIR, so its line equals the unfiltered one; record 3 loses its PAIR.
  const Outcome json = run({"--json", "--tags", "NOTE,0001", "--records", "2-3", file.path()});
  ASSERT_EQ(lines(json.out).size(), 3u);
  for (int n : {2, 3}) {
    std::string expected = lines(allJson.out)[static_cast<std::size_t>(n - 1)];
    const std::size_t pair = expected.find(",{\"tag\":\"PAIR\"");
    if (pair != std::string::npos) {
      // The cut begins at the comma before PAIR and ends just before the comma of NOTE, so one
      // comma is left between 0001 and NOTE.
      expected.erase(pair, expected.find(",{\"tag\":\"NOTE\"") - pair);
    }
    EXPECT_EQ(lines(json.out)[static_cast<std::size_t>(n - 1)], expected);
  }

  // A tag no field read has is a warning: the output holds nothing of what was asked.
  const std::string ddrLine = lines(allJson.out)[0] + "\n";
  // The second case names ZZZZ twice and expects one warning for it, with the warnings in the
  // order of the arguments and NOTE dumped as usual. In the third, PAIR does occur in the file but
  // not in record 4, so the message speaks of the record that was asked for. Each first warning
  // gets its prefix in the loop below; the second case has to spell out the prefix of its second
  // line.
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    std::string warnings;
  } absent[] = {
      {{"--json", "--tags", "ZZZZ", file.path()},
       ddrLine,
       "no field of the file has the tag ZZZZ\n"},
      {{"--tags", "ZZZZ,NOTE,ZZZZ,YYYY", file.path()},
       run({"--tags", "NOTE", file.path()}).out,
       "no field of the file has the tag ZZZZ\n" + std::string("iso8211dump: ") + file.path() +
           ": warning: no field of the file has the tag YYYY\n"},
      {{"--json", "--tags", "PAIR", "--records", "4", file.path()},
       ddrLine,
       "no field of record 4 has the tag PAIR\n"},
  };
  for (const auto& a : absent) {
    const Outcome o = run(a.arguments);
    EXPECT_EQ(o.status, iso8211dump::kReadWithWarnings);
    EXPECT_EQ(o.out, a.out);
    EXPECT_EQ(o.err, "iso8211dump: " + file.path() + ": warning: " + a.warnings);
  }
  EXPECT_EQ(run({"--tags", "ZZZZ", "--ddr-only", file.path()}).status, 0) << "no field read";
}

TEST(DumpFilters, VersionHelpAndBadUsage) {
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version is checked against the text macro and then against the three numbers, so the two
  // cannot drift apart unnoticed.
  EXPECT_EQ(version.out, std::string("iso8211 ") + ISO8211_VERSION_STRING + "\n");
  EXPECT_EQ(version.out, "iso8211 " + std::to_string(ISO8211::kVersionMajor) + "." +
                             std::to_string(ISO8211::kVersionMinor) + "." +
                             std::to_string(ISO8211::kVersionPatch) + "\n");

  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--json", "--ddr-only", "--records N[-M]", "--tags TAG[,TAG...]", "--version", "--help"}) {
    // Each option has to begin its own line, indented by two spaces, with a space after it.
    // Matching the name alone would also accept a mention in running text.
    EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }

  TempFile file(sampleFile());
  // The messages are compared as prefixes, so most cases give just the beginning. "-2" after
  // --records is taken as its value and not as an option. 99999999999 is more than 32 bits can
  // hold and has to be refused, not wrapped round to some other record number.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } bad[] = {
      {{"--records", "0", file.path()}, "--records takes N or N-M"},
      {{"--records", "4-3", file.path()}, "--records takes N or N-M"},
      {{"--records", "2-", file.path()}, "--records takes N or N-M"},
      {{"--records", "-2", file.path()}, "--records takes N or N-M"},
      {{"--records", "99999999999", file.path()}, "--records takes N or N-M"},
      {{"--records=x", file.path()},
       "--records takes N or N-M, record numbers from 1 with N <= "
       "M, not \"x\""},
      {{file.path(), "--records"}, "--records needs a value"},
      {{"--tags", "", file.path()}, "--tags takes TAG[,TAG...], not \"\""},
      {{"--tags", "A,,B", file.path()}, "--tags takes TAG[,TAG...]"},
      {{"--bogus", file.path()}, "unknown option --bogus"},
      {{"--json"}, "no FILE given"},
  };
  for (const auto& b : bad) {
    const Outcome o = run(b.arguments);
    // A usage error has its own status, 2, and leaves standard output empty even where a readable
    // file is named.
    EXPECT_EQ(o.status, 2) << b.message;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(std::string("iso8211dump: ") + b.message, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("\nusage: iso8211dump [OPTION]... FILE...\n"), std::string::npos);
  }
}

// Three labels, two format controls: the last label reads as text, which the dump shows
// as it was decoded, after the warning.
std::string shortFormatFile() {
  // The value "x" runs to its terminator, I(2) takes exactly "12" with no terminator after it, and
  // "y" is left for the label C, which has no format control.
  return ddr({desc("TEST", "1600;&   ", "Test", "A!B!C", "(A,I(2))")}) +
         dataRecord({field("TEST", "x" + UT + "12y" + UT)});
}
// This is the reader's own wording without the program name and path. In JSON its quotation marks
// are escaped.
const char kShortFormatWarning[] = "field TEST: 3 labels but 2 format controls in \"(A,I(2))\"";

TEST(Dump, WarningsGoToStandardErrorAndTheStatusIsThree) {
  TempFile file(shortFormatFile());
  const std::string line = "iso8211dump: " + file.path() + ": warning: " + kShortFormatWarning;
  for (bool json : {false, true}) {
    for (bool ddrOnly : {false, true}) {
      const Outcome run = dump(file.path(), json, ddrOnly);
      // The warning comes from the DDR itself, so it appears with ddrOnly as well, unlike that of
      // an undescribed field. The text line counts are 1 heading, 2 for the file control field and
      // 2 for TEST, which makes 5; the record adds its header, the field's line and three values,
      // which makes 10.
      EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);
      EXPECT_EQ(run.err, line + "\n");
      // The text gives the file control field in two lines.
      EXPECT_EQ(lines(run.out).size(), json ? (ddrOnly ? 1u : 2u) : (ddrOnly ? 5u : 10u))
          << run.out;
    }
  }
  const Outcome text = dump(file.path(), false);
  EXPECT_NE(text.out.find("    C = \"y\"\n"), std::string::npos) << text.out;
  const std::string ddrLine = lines(dump(file.path(), true).out)[0];
  EXPECT_NE(ddrLine.find(",\"warnings\":[\"field TEST: 3 labels but 2 format controls in "
                         "\\\"(A,I(2))\\\"\"]}"),
            std::string::npos)
      << ddrLine;
  // A sound DDR carries an empty list.
  TempFile sound(sampleDdr() + sampleRecord());
  const std::string soundLine = lines(dump(sound.path(), true).out)[0];
  // The searched ending is 16 characters long. It also shows that "warnings" is the last member of
  // the DDR object.
  EXPECT_EQ(soundLine.substr(soundLine.size() - 16), "],\"warnings\":[]}");

  // A later DDR that replaces the first tells its own problems after the records.
  TempFile later(sampleDdr() + sampleRecord(false) + shortFormatFile());
  // The record is built without ZZZZ, so the one warning expected can come from the second DDR
  // alone.
  const Outcome run = dump(later.path(), false);
  EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);
  EXPECT_EQ(run.err, "iso8211dump: " + later.path() + ": warning: " + kShortFormatWarning + "\n");
}

// The dump reports what the reader reports, after printing every record before it: a DDR
// whose leader identifier is not L, and a long padding tail.
TEST(Dump, ReportsTheReadersErrorAfterEveryRecord) {
  std::string damagedDdr = sampleDdr() + sampleRecord();
  // Byte 6 of a leader is its identifier.
  damagedDdr[6] = 'D';
  const std::string padded = sampleDdr() + sampleRecord() + std::string(100, '\0');
  // With the damaged DDR no line at all is expected, although a sound record follows it. With the
  // padding, the DDR and record 2 come out first.
  const struct {
    std::string bytes;
    std::size_t lines;  // of JSON output
  } kCases[] = {{damagedDdr, 0}, {padded, 2}};
  for (const auto& c : kCases) {
    TempFile file(c.bytes);
    ISO8211::Tamsel reader;
    // Opening succeeds for both files; the error shows up only once records are read.
    ASSERT_EQ(reader.open(file.path16()), 1);
    // The loop is run for its effect: getLastError is asked after getRecord has returned false.
    while (reader.getRecord()) {
    }
    const std::u16string error = reader.getLastError();
    ASSERT_NE(error, u"");
    const Outcome run = dump(file.path(), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.out).size(), c.lines);
    // The padded file also holds the undescribed ZZZZ, yet standard error is expected to be the
    // error line and nothing more. The conversion narrows the text unit by unit, which is exact
    // for ASCII only.
    EXPECT_EQ(run.err, "iso8211dump: " + file.path() + ": " +
                           std::string(error.begin(), error.end()) + "\n");
  }
}

// ---- the program ----

#ifdef ISO8211_BINARY_DIR
Outcome runTool(const std::string& arguments) {
  // The arguments go through the shell, which splits them at spaces, so a path passed here must
  // contain no spaces or characters special to the shell. Both streams are sent to files and read
  // back after the program has ended.
  TempFile out, err;
  const std::string command = std::string(ISO8211_BINARY_DIR) + "/tools/iso8211dump " + arguments +
                              " >" + out.path() + " 2>" + err.path();
  const int raw = std::system(command.c_str());
  // system returns a wait status, from which the exit status has to be extracted. A program ended
  // by a signal gives -1, which matches no status expected here.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out.read(), err.read()};
}

TEST(DumpTool, ExitStatusTellsSuccessFailureAndUsage) {
  // The record is built without ZZZZ because its warning would turn the expected 0 into 3.
  TempFile file(sampleDdr() + sampleRecord(false));
  const Outcome ok = runTool("--json " + file.path());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(lines(ok.out).size(), 2u);
  EXPECT_EQ(ok.err, "");

  const Outcome help = runTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: iso8211dump", 0), 0u);

  EXPECT_EQ(runTool("").status, 2);
  const Outcome bad = runTool("--bogus " + file.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage:"), std::string::npos);

  // A missing file fails, and the files around it are still dumped.
  const Outcome missing = runTool(file.path() + " /nonexistent/chart.000 " + file.path());
  // One unreadable file decides the exit status even though the last file was dumped without
  // trouble.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("iso8211dump: /nonexistent/chart.000: ", 0), 0u);
  // The sound file is named before and after the missing one, so twice its line count shows that
  // the failure did not stop the run.
  EXPECT_EQ(lines(missing.out).size(), 2 * lines(dump(file.path(), false).out).size());

  const Outcome version = runTool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("iso8211 ") + ISO8211_VERSION_STRING + "\n");

  // Read to its end with warnings: 3, unless another file could not be read at all.
  TempFile warned(shortFormatFile());
  const Outcome warnings = runTool(file.path() + " " + warned.path() + " " + file.path());
  // The warned file stands between two sound ones: the 3 must survive the success that follows it.
  EXPECT_EQ(warnings.status, 3);
  EXPECT_EQ(warnings.err.rfind("iso8211dump: " + warned.path() + ": warning: ", 0), 0u);
  EXPECT_EQ(runTool(warned.path() + " /nonexistent/chart.000").status, 1);
  // With the order reversed the result is still 1, so a later warning does not replace an earlier
  // failure.
  EXPECT_EQ(runTool("/nonexistent/chart.000 " + warned.path()).status, 1);
  EXPECT_NE(help.out.find("3 when"), std::string::npos) << help.out;
}
#endif

}  // namespace
