// iso8211dump: its text and JSON output over a file built in the test, its errors, and
// the tool's command line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

const std::string UT(1, fixtures::UT);

std::string sampleDdr() {
  return ddr({
      desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
      desc("NUMS", "1600;&   ", "Numbers", "INT!REAL!TEXT", "(I(4),R(5),A)"),
      desc("FLTS", "1600;&   ", "Reals", "D!F!N!M", "(b48,b44,b48,b48)"),
      desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)"),
      desc("FLAG", "1600;&   ", "Flags", "MASK!CHAR", "(B(12),C(4))"),
  });
}

std::string sampleRecord() {
  return dataRecord({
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
      field("ZZZZ", "raw"),
  });
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome dump(const std::string& path, bool json, bool ddrOnly = false) {
  std::ostringstream out, err;
  iso8211dump::Options options;
  options.json = json;
  options.ddrOnly = ddrOnly;
  const int status = iso8211dump::dumpFile(path, options, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

TEST(Dump, TextShowsDescriptionsRecordsFieldsAndNumberedRepetitions) {
  const std::string head = sampleDdr();
  const std::string record = sampleRecord();
  TempFile file(head + record);
  const Outcome run = dump(file.path(), false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string expected = "DDR of " + file.path() + ": 5 field descriptions\n" +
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
  EXPECT_EQ(run.out, expected);
}

TEST(Dump, JsonGivesOneTypedObjectPerLine) {
  const std::string head = sampleDdr();
  const std::string record = sampleRecord();
  TempFile file(head + record + record);
  const Outcome run = dump(file.path(), true);
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].rfind("{\"file\":\"" + file.path() +
                             "\",\"ddr\":[{\"tag\":\"0001\","
                             "\"controls\":\"0100;&   \",\"name\":\"Record identifier\","
                             "\"descriptor\":\"\",\"formats\":\"(b12)\"},{\"tag\":\"NUMS\"",
                         0),
            0u)
      << out[0];
  const std::string fields =
      ",\"leader\":\"D\",\"length\":" + std::to_string(record.size()) +
      ",\"fields\":["
      "{\"tag\":\"0001\",\"name\":\"Record identifier\",\"value\":5},"
      "{\"tag\":\"NUMS\",\"name\":\"Numbers\",\"subfields\":["
      "{\"label\":\"INT\",\"value\":42},{\"label\":\"REAL\",\"value\":3.50},"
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
  EXPECT_EQ(out[1], "{\"record\":2,\"offset\":" + std::to_string(head.size()) + fields);
  EXPECT_EQ(out[2],
            "{\"record\":3,\"offset\":" + std::to_string(head.size() + record.size()) + fields);

  const Outcome ddrOnly = dump(file.path(), true, true);
  EXPECT_EQ(ddrOnly.status, 0);
  EXPECT_EQ(lines(ddrOnly.out).size(), 1u);
}

TEST(Dump, TextNumbersKeepTheirDigitsAsValidJson) {
  TempFile file(
      ddr({desc("NUMS", "1600;&   ", "Numbers", "A!B!C!D!E", "(R,R,I,R,I)")}) +
      dataRecord({field("NUMS", "+.5" + UT + "-007.250" + UT + UT + "1.5E+03" + UT + "n/a" + UT)}));
  const Outcome run = dump(file.path(), true);
  ASSERT_EQ(lines(run.out).size(), 2u);
  EXPECT_NE(lines(run.out)[1].find("[{\"label\":\"A\",\"value\":0.5},{\"label\":\"B\",\"value\":"
                                   "-7.250},{\"label\":\"C\",\"value\":null},{\"label\":\"D\","
                                   "\"value\":1.5e+03},{\"label\":\"E\",\"value\":\"n/a\"}]"),
            std::string::npos)
      << run.out;
}

TEST(Dump, TextKeepsOneLinePerSubfieldWhateverTheLabels) {
  TempFile file(ddr({desc("T\x01GG", "1000;&   ", "Odd", "LINE\nBREAK", "(A(1))")}) +
                dataRecord({field("T\x01GG", "x")}));
  const Outcome run = dump(file.path(), false);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\n  T\\u0001GG \"Odd\"\n    LINE\\nBREAK = \"x\"\n"), std::string::npos)
      << run.out;
}

TEST(Dump, MissingFileIsReportedOnceWithItsPath) {
  const std::string path = "/nonexistent/dir/chart.000";
  const Outcome run = dump(path, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string prefix = "iso8211dump: " + path + ": ";
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_GT(run.err.size(), prefix.size() + 1);
  EXPECT_EQ(run.err.find(path, prefix.size()), std::string::npos) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
}

TEST(Dump, DamagedRecordIsReportedAfterTheRecordsBeforeIt) {
  const std::string head = sampleDdr();
  const std::string good = sampleRecord();
  std::string damaged = sampleRecord();
  damaged[2] = 'x';
  TempFile file(head + good + damaged);
  const Outcome run = dump(file.path(), true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines(run.out).size(), 2u);
  const std::string expected = "iso8211dump: " + file.path() + ": record 3 at byte offset " +
                               std::to_string(head.size() + good.size()) + ": ";
  EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;

  TempFile notIso("this is not an ISO 8211 file, only some text that is long enough");
  const Outcome other = dump(notIso.path(), false);
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find(": record 1 at byte offset 0: "), std::string::npos) << other.err;
}

// Three labels, two format controls: the last label reads as text, which the dump shows
// as it was decoded, after the warning.
std::string shortFormatFile() {
  return ddr({desc("TEST", "1600;&   ", "Test", "A!B!C", "(A,I(2))")}) +
         dataRecord({field("TEST", "x" + UT + "12y" + UT)});
}
const char kShortFormatWarning[] = "field TEST: 3 labels but 2 format controls in \"(A,I(2))\"";

TEST(Dump, WarningsGoToStandardErrorAndTheStatusIsThree) {
  TempFile file(shortFormatFile());
  const std::string line = "iso8211dump: " + file.path() + ": warning: " + kShortFormatWarning;
  for (bool json : {false, true}) {
    for (bool ddrOnly : {false, true}) {
      const Outcome run = dump(file.path(), json, ddrOnly);
      EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);
      EXPECT_EQ(run.err, line + "\n");
      EXPECT_EQ(lines(run.out).size(), json ? (ddrOnly ? 1u : 2u) : (ddrOnly ? 3u : 8u)) << run.out;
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
  EXPECT_EQ(soundLine.substr(soundLine.size() - 16), "],\"warnings\":[]}");

  // A later DDR that replaces the first tells its own problems after the records.
  TempFile later(sampleDdr() + sampleRecord() + shortFormatFile());
  const Outcome run = dump(later.path(), false);
  EXPECT_EQ(run.status, iso8211dump::kReadWithWarnings);
  EXPECT_EQ(run.err, "iso8211dump: " + later.path() + ": warning: " + kShortFormatWarning + "\n");
}

// ---- the program ----

#ifdef ISO8211_BINARY_DIR
Outcome runTool(const std::string& arguments) {
  TempFile out, err;
  const std::string command = std::string(ISO8211_BINARY_DIR) + "/tools/iso8211dump " + arguments +
                              " >" + out.path() + " 2>" + err.path();
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out.read(), err.read()};
}

TEST(DumpTool, ExitStatusTellsSuccessFailureAndUsage) {
  TempFile file(sampleDdr() + sampleRecord());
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
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("iso8211dump: /nonexistent/chart.000: ", 0), 0u);
  EXPECT_EQ(lines(missing.out).size(), 2 * lines(dump(file.path(), false).out).size());

  // Read to its end with warnings: 3, unless another file could not be read at all.
  TempFile warned(shortFormatFile());
  const Outcome warnings = runTool(file.path() + " " + warned.path() + " " + file.path());
  EXPECT_EQ(warnings.status, 3);
  EXPECT_EQ(warnings.err.rfind("iso8211dump: " + warned.path() + ": warning: ", 0), 0u);
  EXPECT_EQ(runTool(warned.path() + " /nonexistent/chart.000").status, 1);
  EXPECT_EQ(runTool("/nonexistent/chart.000 " + warned.path()).status, 1);
  EXPECT_NE(help.out.find("3 when"), std::string::npos) << help.out;
}
#endif

}  // namespace
