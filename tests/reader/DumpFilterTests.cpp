// iso8211dump's command line: --records and --tags in text and JSON, --version, --help and
// bad usage, driven through the tool's own runCommandLine.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "iso8211/version.h"
#include "iso8211dump/CommandLine.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using fixtures::TempFile;
using fixtures::UT;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

// What one run of the tool leaves behind. The tests below expect status 0 for success, 1 when a
// file cannot be read through or the range starts past its end, and 2 for bad usage.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool in-process with string streams in place of stdout and stderr. The arguments leave
// out the program name.
Outcome run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = iso8211dump::runCommandLine(arguments, out, err);
  return {status, out.str(), err.str()};
}

// A closing newline adds no empty last element, so size() counts the lines printed. Empty text
// gives an empty vector, which must not be indexed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// Records 2 to 6: every one has 0001 and NOTE, the odd ones also PAIR.
std::string sampleFile() {
  // The DDR counts as record 1, which is why the data records start at 2.
  std::string file = ddr({desc("0001", "0100;&   ", "Record identifier", "", "(b11)"),
                          desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)"),
                          desc("NOTE", "1600;&   ", "Note", "TEXT", "(A)")});
  for (int n = 2; n <= 6; ++n) {
    // 0001 holds n as one binary byte (b11). Its width is fixed, so no unit terminator follows,
    // unlike the (A) values.
    std::vector<readerfixtures::FieldBytes> fields = {
        field("0001", std::string(1, static_cast<char>(n)))};
    // One KEY/VAL pair: 'k' is the b11 byte, "v" the text up to its terminator. PAIR goes between
    // 0001 and NOTE, and the tag test cuts its expected text by that order.
    if (n % 2 == 1) fields.push_back(field("PAIR", std::string(1, 'k') + "v" + UT));
    fields.push_back(field("NOTE", "record " + std::to_string(n) + UT));
    file += dataRecord(fields);
  }
  return file;
}

// The lines of a text dump from "record N " up to the next record's line.
std::string textOfRecord(const std::string& dump, int number) {
  // The " at offset" part is needed: NOTE's own value is "record 3" in record 3, and a bare search
  // could stop there. It also keeps 1 from matching 10.
  const std::size_t begin = dump.find("record " + std::to_string(number) + " at offset");
  if (begin == std::string::npos) return "";
  const std::size_t end = dump.find("\nrecord ", begin);
  // The + 1 keeps the newline that ends the record's last line, so pieces can be joined and
  // compared with real output. The last record runs to the end of the dump.
  return dump.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

TEST(DumpFilters, RecordsGivesTheRecordsOfTheRangeAsTheWholeDumpShowsThem) {
  TempFile file(sampleFile());
  const Outcome all = run({file.path()});
  const Outcome allJson = run({"--json", file.path()});
  ASSERT_EQ(all.status, 0);
  // The DDR's text is printed whatever the range, so each expected output starts with it.
  const std::string ddrText = all.out.substr(0, all.out.find("record 2 at offset"));
  struct Case {
    std::string range;
    std::vector<int> numbers;
  };
  // "6-40" may end past the file because record 6 exists. "1-3" names the DDR as record 1, which
  // is printed anyway, so only 2 and 3 are added.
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

    // The joined form --records=RANGE is tried here, the two-argument form above.
    const Outcome json = run({"--json", "--records=" + c.range, file.path()});
    std::vector<std::string> expectedLines = {lines(allJson.out)[0]};
    for (int n : c.numbers)
      expectedLines.push_back(lines(allJson.out)[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(lines(json.out), expectedLines);
  }
}

TEST(DumpFilters, ReadingStopsAfterTheRangeAndARangePastTheFileIsReported) {
  std::string damaged = dataRecord({field("0001", "\x07")});
  // Byte 1 lies in the leader's five-digit record length, which is then no longer a number.
  damaged[1] = 'x';
  TempFile file(sampleFile() + damaged);
  EXPECT_EQ(run({file.path()}).status, 1);
  // Status 0 is possible only if reading ends at record 6, since the whole file gives 1.
  const Outcome upTo = run({"--records", "2-6", file.path()});
  EXPECT_EQ(upTo.status, 0) << "the damaged record 7 is not read";
  EXPECT_EQ(upTo.err, "");
  const Outcome into = run({"--records", "6-7", file.path()});
  EXPECT_EQ(into.status, 1);
  EXPECT_NE(into.err.find(": record 7 at byte offset "), std::string::npos) << into.err;

  // Without the damaged record, the status of 1 can come only from the range.
  TempFile sound(sampleFile());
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
    if (n % 2 == 0) {
      EXPECT_EQ(record, "") << "record " << n << " holds no PAIR";
      continue;
    }
    // In an odd record PAIR is followed directly by NOTE, so the header line plus the slice
    // between the two tags is what the filter must leave.
    const std::string whole = textOfRecord(all.out, n);
    const std::string header = whole.substr(0, whole.find('\n') + 1);
    const std::size_t pair = whole.find("  PAIR ");
    EXPECT_EQ(record, header + whole.substr(pair, whole.find("  NOTE ") - pair));
  }

  // In JSON, with two tags in the order of the record's fields, whatever order they are
  // given in, and with the record range.
  const Outcome allJson = run({"--json", file.path()});
  const Outcome json = run({"--json", "--tags", "NOTE,0001", "--records", "2-3", file.path()});
  ASSERT_EQ(lines(json.out).size(), 3u);
  for (int n : {2, 3}) {
    std::string expected = lines(allJson.out)[static_cast<std::size_t>(n - 1)];
    // Only record 3 has a PAIR to cut. The erased part starts at the comma before it and stops at
    // the comma before NOTE, so the array stays well formed.
    const std::size_t pair = expected.find(",{\"tag\":\"PAIR\"");
    if (pair != std::string::npos) {
      expected.erase(pair, expected.find(",{\"tag\":\"NOTE\"") - pair);
    }
    EXPECT_EQ(lines(json.out)[static_cast<std::size_t>(n - 1)], expected);
  }
  // A tag that no record holds is not an error, unlike a range past the file: the DDR line remains
  // and the status is 0.
  const Outcome none = run({"--json", "--tags", "ZZZZ", file.path()});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(lines(none.out).size(), 1u);
}

TEST(DumpFilters, VersionHelpAndBadUsage) {
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("iso8211 ") + ISO8211_VERSION_STRING + "\n");
  // Checked against the numeric constants too, so the version string and the numbers cannot drift
  // apart.
  EXPECT_EQ(version.out, "iso8211 " + std::to_string(ISO8211::kVersionMajor) + "." +
                             std::to_string(ISO8211::kVersionMinor) + "." +
                             std::to_string(ISO8211::kVersionPatch) + "\n");

  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--json", "--ddr-only", "--records N[-M]", "--tags TAG[,TAG...]", "--version", "--help"}) {
    // The line break and two spaces before, and the space after, make the option match as a row of
    // the list, not as a mention in running text.
    EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }

  TempFile file(sampleFile());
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
    EXPECT_EQ(o.status, 2) << b.message;
    EXPECT_EQ(o.out, "");
    // rfind from position 0 tests for a prefix, so a case may give just the start of its message.
    EXPECT_EQ(o.err.rfind(std::string("iso8211dump: ") + b.message, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("\nusage: iso8211dump [OPTION]... FILE...\n"), std::string::npos);
  }
}

#ifdef ISO8211_BINARY_DIR
TEST(DumpFilters, TheToolAnswersVersion) {
  TempFile out;
  const std::string command =
      std::string(ISO8211_BINARY_DIR) + "/tools/iso8211dump --version >" + out.path();
  // system() returns a wait status, not the exit code, so WIFEXITED must hold before WEXITSTATUS
  // means anything.
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(out.read(), std::string("iso8211 ") + ISO8211_VERSION_STRING + "\n");
}
#endif

}  // namespace
