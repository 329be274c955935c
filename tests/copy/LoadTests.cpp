// Files written back from the dump's JSON lines: byte for byte where the lines are as the
// dump gave them, a sound file where they were edited, and no file at all, with the line
// and the field named, where they cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211copy/Copy.h"
#include "iso8211dump/Dump.h"
#include "iso8211load/Json.h"
#include "iso8211load/Load.h"
#include "support/Fixtures.h"

namespace {

using fixtures::description;
using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::record;
using fixtures::TempFile;
using fixtures::UT;

// A dump that ended with warnings is accepted like a faultless one; any other status is reported
// with the dump's error text. The check is an EXPECT because gtest's ASSERT macros cannot be used
// in a function that returns a value, so the caller goes on with whatever text came out.
std::string jsonOf(const std::string& path) {
  std::ostringstream out;
  std::ostringstream err;
  iso8211dump::Options options;
  options.json = true;
  const int status = iso8211dump::dumpFile(path, options, out, err);
  EXPECT_TRUE(status == 0 || status == iso8211dump::kReadWithWarnings) << err.str();
  return out.str();
}

// The lines loaded into `out`: the records written, or -1 and the message.
long load(const std::string& lines, const std::string& out, std::string& error) {
  std::istringstream in(lines);
  return iso8211load::loadFile(in, out, error);
}

// The newlines are dropped, and a final newline does not add an empty last line, so the number of
// elements is the number of JSON lines.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Ends every line with a newline, the last one too, so a text that ends in a newline comes back
// unchanged from split and join.
std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Changes the first occurrence only. When `from` is missing, ASSERT_NE leaves just this helper:
// the test is marked as failed, but its caller continues with the text unedited.
void replace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << text;
  text.replace(at, from.size(), to);
}

// A file of every kind of value the dump gives, and bytes the values do not take.
std::string sample() {
  std::string ddr = record(
      'L', {{"0000", std::string("0000;&   ") + "fc" + UT + "0001NUMS" + FT},
            {"0001", description("0100;&   ", "Record identifier", "", "(I(5))")},
            {"NUMS",
             description("1600;&   ", "Numbers", "INT!REAL!TEXT!BIN!FLT", "(I(4),R(5),A,b14,b48)")},
            {"PAIR", description("2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)")},
            {"FLAG", description("1600;&   ", "Flags", "MASK", "(B(12))")},
            {"WIDE", description("1600;&%/A", "Wide", "NAME", "(A)")},
            {"MTRX", description("2500;&   ", "Matrix", "2,2", "(4b11)")}});
  // The interchange level in the DDR's leader. One character is overwritten by one, so no length
  // or address in the record shifts.
  ddr[5] = '3';
  // Follows the formats of NUMS in order: 4 digits, 5 characters of real, a text ended by UT, then
  // binary with the low byte first. 01 02 03 04 is 0x04030201, or 67305985, and the eight bytes
  // ending in f8 3f are the double 1.5. The explicit lengths 4 and 8 belong to the byte strings;
  // for the second, a plain C string would stop at its first NUL.
  std::string nums = "0042 3.50tab" + std::string(1, UT) + std::string("\x01\x02\x03\x04", 4) +
                     std::string("\0\0\0\0\0\0\xf8\x3f", 8) + "\x7f" + FT;  // a byte after
  // PAIR holds two repetitions, 1 with "a" and 2 with "b". Their literals are split because
  // "\x01a" would be read as the single byte 0x1a. FLAG's 12 bits need two bytes, the last four
  // bits being filler, so the dump shows abc0. In WIDE each character and each terminator takes
  // two bytes.
  std::string data = record('D',
                            {{"0001", "00007" + std::string(1, FT)},
                             {"NUMS", nums},
                             {"PAIR",
                              "\x01"
                              "a" +
                                  std::string(1, UT) +
                                  "\x02"
                                  "b" +
                                  UT + FT},
                             {"FLAG", "\xab\xc0" + std::string(1, FT)},
                             {"WIDE", std::string("a\0b\0", 4) + UT + '\0' + FT + '\0'},
                             {"MTRX", "\x01\x02\x03\x04" + std::string(1, FT)}},
                            4, 5);
  return ddr + data;
}

TEST(Load, TheDumpOfAFileLoadsBackByteForByte) {
  TempFile in(sample());
  TempFile out;
  std::string error;
  // The count includes the descriptive record: one DDR and one data record make 2.
  EXPECT_EQ(load(jsonOf(in.path()), out.path(), error), 2) << error;
  EXPECT_EQ(out.read(), in.read());
}

// PADS keeps a NUL between blanks, and PIXS is four one-character values: a, NUL, NUL, b. The
// strings are built with explicit lengths so that the NULs do not cut them short. The data record
// also holds its fields in another order than the DDR describes them, which the loaded file has to
// keep.
TEST(Load, TextsHoldingNulAndFieldsWithoutTerminatorLoadBack) {
  const std::string ddr =
      record('L', {{"PIXS", description("2000;&   ", "Pixels", "*PIX", "(A(1))")},
                   {"PADS", description("1000;&   ", "Padding", "PAD", "(A)")}});
  // Pixels of NUL, read as empty texts, in a field that ends without its terminator.
  const std::string data = record(
      'D', {{"PADS", std::string("  \0 ", 4) + UT + FT}, {"PIXS", std::string("a\0\0b", 4)}});
  TempFile in(ddr + data);
  TempFile out;
  std::string error;
  EXPECT_EQ(load(jsonOf(in.path()), out.path(), error), 2) << error;
  EXPECT_EQ(out.read(), in.read());
}

TEST(Load, EditedLinesGiveASoundFile) {
  TempFile in(sample());
  std::vector<std::string> lines = split(jsonOf(in.path()));
  ASSERT_EQ(lines.size(), 2u);
  // A changed value (its stored text no longer spells it), a removed field, a new record.
  replace(lines[1], "\"value\":42,\"text\":\"0042\"", "\"value\":17,\"text\":\"0042\"");
  // The search text starts with the comma before the field, so that taking it out leaves a valid
  // JSON array.
  replace(lines[1],
          ",{\"tag\":\"FLAG\",\"name\":\"Flags\",\"subfields\":[{\"label\":\"MASK\","
          "\"value\":\"abc0\"}]}",
          "");
  // The new record has a single field, NUMS, with a value for each of its five subfields. The null
  // stands for a REAL without a value, and the infinity is given as a string because JSON numbers
  // cannot express it.
  lines.push_back(
      "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":-3},"
      "{\"label\":\"REAL\",\"value\":null},{\"label\":\"TEXT\",\"value\":\"new\"},"
      "{\"label\":\"BIN\",\"value\":7},{\"label\":\"FLT\",\"value\":\"-Infinity\"}]}]}");
  TempFile out;
  std::string error;
  // The DDR, the edited record and the added one.
  ASSERT_EQ(load(join(lines), out.path(), error), 3) << error;

  ISO8211::DataDescriptiveFile back;
  ASSERT_TRUE(back.Open(out.path16()));
  ASSERT_TRUE(back.ReadRecord()) << back.getLastError();
  const ISO8211::DataRecord& first = back.getCurrentDataRecord();
  // The sample's data record has six fields; FLAG was removed.
  ASSERT_EQ(first.getFieldCount(), 5);
  // Either spelling of 17 in the four characters of I(4) passes, so the test does not tie the
  // loader to one kind of padding.
  EXPECT_EQ(
      ISO8211::readNumber(first.getField(1)->getData(), 4) == 17 ||
          std::string(reinterpret_cast<const char*>(first.getField(1)->getData()), 4) == "  17",
      true);
  // With FLAG gone, WIDE moves up from index 4 to 3, behind 0001, NUMS and PAIR.
  EXPECT_EQ(std::string(first.getField(3)->getTag()), "WIDE");
  ASSERT_TRUE(back.ReadRecord()) << back.getLastError();
  const ISO8211::Field& nums = *back.getCurrentDataRecord().getField(0);
  // INT takes bytes 0 to 3 and REAL bytes 4 to 8, so TEXT starts at 9. The null REAL was written
  // as blanks, which keeps the subfields after it in their places.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nums.getData()) + 4, 3), "   ");  // REAL
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nums.getData()) + 9, 3), "new");
  EXPECT_FALSE(back.ReadRecord());
  // Separates a plain end of file from a read that failed, since ReadRecord returns false here
  // either way.
  EXPECT_EQ(back.getLastError(), "");
}

TEST(Load, AFailureNamesTheLineAndTheFieldAndLeavesNoFile) {
  TempFile in(sample());
  const std::vector<std::string> lines = split(jsonOf(in.path()));
  struct Case {
    const char* what;
    std::string record;
    // The beginning of the expected message; what follows it is not checked.
    const char* message;
  };
  const Case cases[] = {
      {"bad JSON", "{\"fields\":[{\"tag\":\"NUMS\",}]}", "line 2, bad JSON at character 26"},
      {"unknown tag", "{\"fields\":[{\"tag\":\"NOPE\"}]}", "line 2, field NOPE: "},
      {"value its format cannot hold",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":123456}]}]}",
       "line 2, field NUMS: subfield INT: the value "},
      {"binary integer out of range",
       "{\"fields\":[{\"tag\":\"PAIR\",\"subfields\":[{\"label\":\"KEY\",\"value\":256}]}]}",
       "line 2, field PAIR: subfield KEY: the value 256 does not fit its 1-byte form"},
      {"a subfield left out",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
       "{\"label\":\"TEXT\",\"value\":\"x\"}]}]}",
       "line 2, field NUMS: subfield TEXT where the description has REAL next"},
      {"a field cut short",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1}]}]}",
       "line 2, field NUMS: no value for subfield REAL"},
      {"label the field lacks",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"NONE\",\"value\":1}]}]}",
       "line 2, field NUMS: no subfield NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory of its own, emptied before each case, lets the check below notice a leftover
    // under whatever name, not just out.000.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "iso8211-load";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "out.000").string();
    std::string error;
    EXPECT_EQ(load(lines[0] + "\n" + c.record + "\n", out, error), -1);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a file was left";
    std::filesystem::remove_all(dir);
  }
}

TEST(Load, JsonParserRefusesWhatIsNoJson) {
  // In order: no value, an unclosed object, a trailing comma, a missing colon, an unknown escape,
  // a number with a leading zero and a letter, text after the value, a cut-off literal and a byte
  // that is not UTF-8.
  const char* bad[] = {"",    "{",       "[1,]", "{\"a\" 1}", "\"\\x\"",
                       "01x", "\"a\" b", "tru",  "\"\xff\""};
  for (const char* text : bad)
    EXPECT_THROW(iso8211load::parseJson(text), iso8211load::JsonError) << text;
  // The brackets balance, so this is well-formed JSON; it is refused for its depth of 100 alone.
  std::string deep(100, '[');
  EXPECT_THROW(iso8211load::parseJson(deep + std::string(100, ']')), iso8211load::JsonError);
  const iso8211load::Json j =
      iso8211load::parseJson(" {\"a\":[1.5e+3,null,true,\"\\u00e9\\n\xc3\xa9\"],\"b\":{}} ");
  ASSERT_EQ(j.type, iso8211load::Json::Object);
  const iso8211load::Json& a = *j.get("a");
  // Numbers keep their spelling instead of being turned into a value here.
  EXPECT_EQ(a.items[0].number, "1.5e+3");
  EXPECT_EQ(a.items[1].type, iso8211load::Json::Null);
  EXPECT_TRUE(a.items[2].boolean);
  EXPECT_EQ(a.items[3].text, u"\u00e9\n\u00e9");
}

TEST(Load, CorpusDumpsLoadBackByteForByte) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int identical = 0;
  std::string exceptions;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TempFile out;
    std::string error;
    ASSERT_GT(load(jsonOf(path.string()), out.path(), error), 0) << error;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out.read() == bytes) {
      ++identical;
    } else {
      exceptions += "  " + path.filename().string() + "\n";
    }
  }
  std::cout << identical << " of " << files.size() << " corpus files loaded back byte for byte\n"
            << exceptions;
  // At least 95 percent must match, worked out in whole numbers: 19 of 20 files pass with 1900
  // against 1900, 18 of 20 fail with 1800.
  EXPECT_GE(identical * 100, static_cast<int>(files.size()) * 95) << exceptions;
}

TEST(Tools, CommandLinesOfCopyAndLoad) {
  TempFile in(sample());
  TempFile out;
  std::istringstream none;
  std::ostringstream text;
  std::ostringstream err;
  EXPECT_EQ(iso8211copy::runCommandLine({"--version"}, text, err), 0);
  EXPECT_EQ(text.str().rfind("iso8211 ", 0), 0u);
  EXPECT_EQ(iso8211load::runCommandLine({"--help"}, none, text, err), 0);
  // A missing output path is a usage error, status 2, as is the unknown option below; a copy that
  // is refused or a load that fails gives 1.
  EXPECT_EQ(iso8211copy::runCommandLine({in.path()}, text, err), 2);
  // Input and output are the same file. The copy must refuse before it opens the output, or the
  // source would be lost; the next line checks that it is still whole.
  EXPECT_EQ(iso8211copy::runCommandLine({in.path(), in.path()}, text, err), 1);
  EXPECT_EQ(in.read(), sample());
  EXPECT_EQ(iso8211load::runCommandLine({"-x", out.path()}, none, text, err), 2);
  EXPECT_EQ(iso8211copy::runCommandLine({in.path(), out.path()}, text, err), 0) << err.str();
  EXPECT_NE(text.str().find("byte-identical"), std::string::npos);
  std::istringstream lines(jsonOf(in.path()));
  EXPECT_EQ(iso8211load::runCommandLine({"-", out.path()}, lines, text, err), 0) << err.str();
  EXPECT_EQ(out.read(), in.read());
  std::istringstream bad("{\"ddr\":[]}\n[1]\n");
  // `err` has been collecting the messages of all the calls above and must be emptied, because the
  // whole text is compared below.
  err.str("");
  EXPECT_EQ(iso8211load::runCommandLine({"-", out.path()}, bad, text, err), 1);
  EXPECT_EQ(err.str(), "iso8211load: -: line 2, the line is no JSON object\n");
}

}  // namespace
