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

std::string jsonOf(const std::string& path) {
  std::ostringstream out;
  std::ostringstream err;
  iso8211dump::Options options;
  options.json = true;
  const int status = iso8211dump::dumpFile(path, options, out, err);
  // A read with warnings is accepted too, so files holding odd values can still go round. The
  // check is an EXPECT because ASSERT macros cannot be used in a function that returns a value;
  // after a failure the text gathered so far is still returned.
  EXPECT_TRUE(status == 0 || status == iso8211dump::kReadWithWarnings) << err.str();
  return out.str();
}

// The lines loaded into `out`: the records written, or -1 and the message.
long load(const std::string& lines, const std::string& out, std::string& error) {
  std::istringstream in(lines);
  return iso8211load::loadFile(in, out, error);
}

// The newlines are dropped, and a newline at the very end of the text gives no empty last element.
// So join() restores a text that ends with a newline exactly.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Changes the first match only, so `from` has to be long enough to hit the intended subfield. A
// missing `from` is a fatal failure here, but it leaves only this function: the calling test goes
// on with the text unchanged.
void replace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << text;
  text.replace(at, from.size(), to);
}

// A file of every kind of value the dump gives, and bytes the values do not take.
std::string sample() {
  // The 0000 field carries the tag pair 0001NUMS, and each later entry describes one field. The
  // formats mix fixed widths, such as I(4), with widths ended by a unit terminator, such as A, so
  // the data below must place its bytes and terminators to match.
  std::string ddr = record(
      'L', {{"0000", std::string("0000;&   ") + "fc" + UT + "0001NUMS" + FT},
            {"0001", description("0100;&   ", "Record identifier", "", "(I(5))")},
            {"NUMS",
             description("1600;&   ", "Numbers", "INT!REAL!TEXT!BIN!FLT", "(I(4),R(5),A,b14,b48)")},
            {"PAIR", description("2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)")},
            {"FLAG", description("1600;&   ", "Flags", "MASK", "(B(12))")},
            {"WIDE", description("1600;&%/A", "Wide", "NAME", "(A)")},
            {"MTRX", description("2500;&   ", "Matrix", "2,2", "(4b11)")},
            {"MORE", description("1600;&   ", "More", "INT!REAL!CODE!FLT!FIX!HALF!BITS",
                                 "(I,R,A(3),b44,b34,b42,C(4))")}});
  // Byte 5 of an ISO 8211 leader is the interchange level. It is overwritten once the record is
  // built, which leaves the record's length and directory as they were.
  ddr[5] = '3';
  // Laid out by the formats of NUMS: "0042" for I(4), " 3.50" for R(5), "tab" and its terminator
  // for A, four bytes for b14, and eight bytes for b48 that are 1.5 with the least significant
  // byte first. The explicit lengths 4 and 8 keep the NUL bytes, at which a plain C string would
  // end.
  std::string nums = "0042 3.50tab" + std::string(1, UT) + std::string("\x01\x02\x03\x04", 4) +
                     std::string("\0\0\0\0\0\0\xf8\x3f", 8) + "\x7f" + FT;  // a byte after
  // PAIR repeats its two subfields, giving (1, "a") and (2, "b"); its literals are split because
  // "\x01a" would be read as one longer hex escape. FLAG fills two bytes for 12 bits, so the last
  // four bits of ab c0 are padding. WIDE has two-byte characters, and its unit and field
  // terminators are two bytes wide as well, hence the NUL after each.
  std::string data =
      record('D',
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
              {"MTRX", "\x01\x02\x03\x04" + std::string(1, FT)},
              // Numbers that are no values of their forms by themselves (the
              // dump gives their stored texts), and a b42, which has no IEEE
              // 754 form (its bytes).
              {"MORE", "1.5" + std::string(1, UT) + "1e999" + UT + "abc" +
                           std::string("\0\0\xc0\x3f\x07\0\0\0\x34\x12", 10) + "0101" + FT}},
             4, 5);
  return ddr + data;
}

// Goes from file to JSON to file with no edit between. Stored spellings that the values alone do
// not settle, such as "0042" for 42 and the extra 0x7f at the end of NUMS, must survive the JSON
// as well.
TEST(Load, TheDumpOfAFileLoadsBackByteForByte) {
  TempFile in(sample());
  TempFile out;
  std::string error;
  // The count takes in the description record, so one data record gives 2.
  EXPECT_EQ(load(jsonOf(in.path()), out.path(), error), 2) << error;
  EXPECT_EQ(out.read(), in.read());
}

// Values whose JSON value does not give their bytes: texts holding a NUL (where the text
// read ends), numbers among them, and NaNs with a sign and payload of their own.
TEST(Load, ValuesTheJsonDoesNotSpellAndFieldsWithoutTerminatorLoadBack) {
  const std::string ddr = record(
      'L', {{"0001", description("0000;&   ", "Elementary", "", "(A(3))")},
            {"PIXS", description("2000;&   ", "Pixels", "*PIX", "(A(1))")},
            {"PADS", description("1000;&   ", "Padding", "PAD", "(A)")},
            {"NULS",
             description("1600;&   ", "Numbers", "INT!REAL!VAR!F64!F32", "(I(5),R(4),I,b48,b44)")},
            {"UTFS", description("1600;&%/G", "UTF-8", "VAR!FIX", "(A,A(3))")}});
  // The first 12 bytes are I(5) "12", NUL, "34"; R(4) "1.", NUL, "5"; and I "7", NUL, "8". The
  // literals break after each \0 because digits that follow it would join the octal escape. The
  // other 12 bytes are two NaNs, least significant byte first: the double 0xfff8000000000123, with
  // its sign set and a payload of 0x123, and the float 0x7f800001.
  const std::string nuls = std::string(
                               "12\0"
                               "34"
                               "1.\0"
                               "5"
                               "7\0"
                               "8",
                               12) +
                           UT +
                           std::string(
                               "\x23\x01\0\0\0\0\xf8\xff"
                               "\x01\0\x80\x7f",
                               12) +
                           FT;
  // Pixels of NUL, read as empty texts, in a field that ends without its terminator.
  const std::string data = record('D', {{"0001", std::string("a\0b", 3) + FT},
                                        {"PADS", std::string("  \0 ", 4) + UT + FT},
                                        {"NULS", nuls},
                                        // Not UTF-8: read with U+FFFD.
                                        {"UTFS", std::string("a\xff"
                                                             "c") +
                                                     UT + std::string("\xe9\0b", 3) + FT},
                                        {"PIXS", std::string("a\0\0b", 4)}});
  TempFile in(ddr + data);
  TempFile out;
  std::string error;
  EXPECT_EQ(load(jsonOf(in.path()), out.path(), error), 2) << error;
  EXPECT_EQ(out.read(), in.read());
  // The bytes go back only while they still read as the value.
  std::vector<std::string> lines = split(jsonOf(in.path()));
  // The value no longer agrees with the bytes beside it. This edit alone is not refused: the error
  // expected below is about F64, a later subfield of the same field.
  replace(lines[1], "\"value\":12,\"hex\"", "\"value\":13,\"hex\"");
  // The new bytes are the double 1.0, while the value beside them still stands for a NaN. "hex"
  // can only settle which NaN is meant, so bytes that are an ordinary number contradict the value
  // and the load fails.
  replace(lines[1], "\"hex\":\"230100000000f8ff\"", "\"hex\":\"000000000000f03f\"");
  EXPECT_EQ(load(join(lines), out.path(), error), -1);
  EXPECT_NE(error.find("F64: the \"hex\" 000000000000f03f is no NaN"), std::string::npos) << error;
}

TEST(Load, EditedLinesGiveASoundFile) {
  TempFile in(sample());
  std::vector<std::string> lines = split(jsonOf(in.path()));
  // Fatal, because the edits below index lines[1].
  ASSERT_EQ(lines.size(), 2u);
  // A changed value (its stored text no longer spells it), a removed field, a new record.
  replace(lines[1], "\"value\":42,\"text\":\"0042\"", "\"value\":17,\"text\":\"0042\"");
  // The comma before the FLAG object goes with it, so the array of fields stays valid JSON.
  replace(lines[1],
          ",{\"tag\":\"FLAG\",\"name\":\"Flags\",\"subfields\":[{\"label\":\"MASK\","
          "\"value\":\"abc0\"}]}",
          "");
  // The new record leaves out the "name" that the dump gives with each field; the tag is enough to
  // find the description. The null asks for a blank REAL, and -Infinity is a string because JSON
  // has no number for it.
  lines.push_back(
      "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":-3},"
      "{\"label\":\"REAL\",\"value\":null},{\"label\":\"TEXT\",\"value\":\"new\"},"
      "{\"label\":\"BIN\",\"value\":7},{\"label\":\"FLT\",\"value\":\"-Infinity\"}]}]}");
  TempFile out;
  std::string error;
  // The three records are the description, the edited record and the appended one.
  ASSERT_EQ(load(join(lines), out.path(), error), 3) << error;

  // The result is read with the library itself and not dumped again, so the checks look at the
  // stored bytes.
  ISO8211::DataDescriptiveFile back;
  ASSERT_TRUE(back.Open(out.path16()));
  ASSERT_TRUE(back.ReadRecord()) << back.getLastError();
  const ISO8211::DataRecord& first = back.getCurrentDataRecord();
  // The sample's record has seven fields, and FLAG was taken out.
  ASSERT_EQ(first.getFieldCount(), 6);
  // Field 1 is NUMS, and its first four bytes are INT. Zeros or spaces may pad the 17, but the old
  // text "0042", which was left in the line, must not win over the changed value.
  EXPECT_EQ(
      ISO8211::readNumber(first.getField(1)->getData(), 4) == 17 ||
          std::string(reinterpret_cast<const char*>(first.getField(1)->getData()), 4) == "  17",
      true);
  // Index 3 was FLAG before the edit, so WIDE has moved up with no gap in the directory.
  EXPECT_EQ(std::string(first.getField(3)->getTag()), "WIDE");
  ASSERT_TRUE(back.ReadRecord()) << back.getLastError();
  // The appended record has no 0001 field, so NUMS is its field 0. Its bytes are checked before
  // the next ReadRecord() moves on from this record.
  const ISO8211::Field& nums = *back.getCurrentDataRecord().getField(0);
  // REAL starts at offset 4, after I(4), and a null leaves it blank. TEXT starts at 4 + 5 = 9,
  // since the blank still takes the full width of R(5).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nums.getData()) + 4, 3), "   ");  // REAL
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nums.getData()) + 9, 3), "new");
  // ReadRecord() returns false at the end of the file and on an error alike; the empty error text
  // below tells that this is the end.
  EXPECT_FALSE(back.ReadRecord());
  EXPECT_EQ(back.getLastError(), "");
}

// A record of one MORE field whose subfields begin with INT, given from its value on (the
// rest of the field left out, where the value is refused first).
std::string more(const std::string& fromValue) {
  // The argument is pasted in as it is, so it may close INT and open further subfields:
  // "value":1},{"label":"REAL","value":1 gives two. It must leave its last subfield open, because
  // the closing brace is added here.
  return "{\"fields\":[{\"tag\":\"MORE\",\"subfields\":[{\"label\":\"INT\"," + fromValue + "}]}]}";
}

// A record of one NUMS field with `bin` as its BIN subfield.
std::string nums(const std::string& bin) {
  // INT, REAL and TEXT must come first with values that load, because subfields are taken in the
  // order of the description. Otherwise the load would stop before it reached BIN. FLT is left out
  // since each BIN given here is refused first.
  return "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
         "{\"label\":\"REAL\",\"value\":1},{\"label\":\"TEXT\",\"value\":\"x\"},"
         "{\"label\":\"BIN\"," +
         bin + "}]}]}";
}

TEST(Load, AFailureNamesTheLineAndTheFieldAndLeavesNoFile) {
  TempFile in(sample());
  const std::vector<std::string> lines = split(jsonOf(in.path()));
  struct Case {
    const char* what;
    std::string record;
    // Compared as the start of the error, so it may stop before the end of the full message.
    const char* message;
  };
  // Characters are counted from 1: the 26th of the bad JSON is the brace after the stray comma.
  // The range cases step just past a limit: 256 where b11 ends at 255, 123456 in the four places
  // of I(4), and ffff where B(12) leaves the last four bits unused. Likewise 58 is 0101 1000,
  // whose fifth bit lies past C(4). A number such as 1e-5 is refused, and not rounded, because
  // "0.000" would read back as zero.
  const Case cases[] = {
      {"bad JSON", "{\"fields\":[{\"tag\":\"NUMS\",}]}", "line 2, bad JSON at character 26"},
      {"unknown tag", "{\"fields\":[{\"tag\":\"NOPE\"}]}", "line 2, field NOPE: "},
      {"value its format cannot hold",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":123456}]}]}",
       "line 2, field NUMS: subfield INT: the value "},
      {"binary integer out of range",
       "{\"fields\":[{\"tag\":\"PAIR\",\"subfields\":[{\"label\":\"KEY\",\"value\":256}]}]}",
       "line 2, field PAIR: subfield KEY: the value 256 does not fit its format b11"},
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
      // Values that would be stored as other values.
      {"a fraction into I", more("\"value\":1.5"),
       "line 2, field MORE: subfield INT: the value 1.5 is no integer, which its format I holds"},
      {"an exponent into I", more("\"value\":1e3"),
       "line 2, field MORE: subfield INT: the value 1e3 is no integer"},
      {"a number past doubles into I", more("\"value\":1E400"),
       "line 2, field MORE: subfield INT: the value 1E400 is no integer"},
      {"an integer past 64 bits into I", more("\"value\":99999999999999999999"),
       "line 2, field MORE: subfield INT: the value 99999999999999999999 is beyond the 64-bit "
       "integers readers give of its format I"},
      {"a fraction into I(4)",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1.25}]}]}",
       "line 2, field NUMS: subfield INT: the value 1.25 is no integer, which its format I(4) "
       "holds"},
      {"a stored text that no longer spells the value", more("\"value\":2.5,\"text\":\"1.5\""),
       "line 2, field MORE: subfield INT: the value 2.5 is no integer"},
      {"a number past doubles into R",
       more("\"value\":1,\"text\":\"1\"},{\"label\":\"REAL\","
            "\"value\":1E400"),
       "line 2, field MORE: subfield REAL: the value 1E400 is beyond the range of a double"},
      {"a number past doubles into R(5)",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
       "{\"label\":\"REAL\",\"value\":1E400}]}]}",
       "line 2, field NUMS: subfield REAL: the value 1E400 is beyond the range of a double"},
      {"a number R(5) writes as another",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
       "{\"label\":\"REAL\",\"value\":1e-5}]}]}",
       "line 2, field NUMS: subfield REAL: the value 1e-5 would be written as \"0.000\" in its "
       "format R(5), which reads as another number"},
      {"bytes past a binary integer's width", nums("\"value\":\"0102030405060708\""),
       "line 2, field NUMS: subfield BIN: the value takes 8 bytes, more than the 4 of its format "
       "b14"},
      {"bytes short of a binary integer's width", nums("\"value\":\"01\""),
       "line 2, field NUMS: subfield BIN: the value fills 1 of the 4 bytes of its format "
       "b14"},
      {"null into a binary integer", nums("\"value\":null"),
       "line 2, field NUMS: subfield BIN: null is no value of its format b14: only I, R, S, A "
       "and X values are blank"},
      {"a text past its fixed width",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},"
            "{\"label\":\"CODE\",\"value\":\"abcd\""),
       "line 2, field MORE: subfield CODE: the text takes 4 bytes, more than the 3 of its "
       "format A(3)"},
      {"the bytes of a text past its fixed width",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},"
            "{\"label\":\"CODE\",\"value\":\"ab\",\"hex\":\"61620000\""),
       "line 2, field MORE: subfield CODE: the \"hex\" takes 4 bytes, more than the 3 of its "
       "format A(3)"},
      {"a text holding NUL",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
       "{\"label\":\"REAL\",\"value\":1},{\"label\":\"TEXT\",\"value\":\"a\\u0000b\"}]}]}",
       "line 2, field NUMS: subfield TEXT: the text holds U+0000, which ends a text when it is "
       "read"},
      {"a character past ISO 8859-1",
       "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":[{\"label\":\"INT\",\"value\":1},"
       "{\"label\":\"REAL\",\"value\":1},{\"label\":\"TEXT\",\"value\":\"\\u0100\"}]}]}",
       "line 2, field NUMS: subfield TEXT: the text holds U+0100, outside ISO 8859-1, the "
       "character set of its field"},
      {"a character past UCS-2",
       "{\"fields\":[{\"tag\":\"WIDE\",\"subfields\":[{\"label\":\"NAME\",\"value\":"
       "\"\xF0\x9F\x98\x80\"}]}]}",
       "line 2, field WIDE: subfield NAME: the text holds U+1F600, beyond UCS-2, the character "
       "set of its field"},
      {"bytes past a bit string's width",
       "{\"fields\":[{\"tag\":\"FLAG\",\"subfields\":[{\"label\":\"MASK\",\"value\":\"ffffff\"}]}]"
       "}",
       "line 2, field FLAG: subfield MASK: the value takes 3 bytes, more than the 2 of its format "
       "B(12)"},
      {"bits past a bit string's width",
       "{\"fields\":[{\"tag\":\"FLAG\",\"subfields\":[{\"label\":\"MASK\",\"value\":\"ffff\"}]}]}",
       "line 2, field FLAG: subfield MASK: the value sets bits past the 12 of its format B(12)"},
      {"null into a bit string",
       "{\"fields\":[{\"tag\":\"FLAG\",\"subfields\":[{\"label\":\"MASK\",\"value\":null}]}]}",
       "line 2, field FLAG: subfield MASK: null is no value of its format B(12)"},
      {"a number past float32",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},{\"label\":"
            "\"CODE\",\"value\":\"abc\"},{\"label\":\"FLT\",\"value\":"
            "1e300"),
       "line 2, field MORE: subfield FLT: the value 1e300 is beyond the range of its format b44"},
      {"a fraction into a fixed-point form",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},{\"label\":\"CODE\",\"value\":\"abc\"},"
            "{\"label\":\"FLT\",\"value\":1},{\"label\":\"FIX\",\"value\":1.5"),
       "line 2, field MORE: subfield FIX: the value 1.5 has a fraction, which the writer does not "
       "store"},
      {"a number into a binary real of no IEEE 754 width",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},{\"label\":\"CODE\",\"value\":\"abc\"},"
            "{\"label\":\"FLT\",\"value\":1},{\"label\":\"FIX\",\"value\":1},{\"label\":\"HALF\","
            "\"value\":1.5"),
       "line 2, field MORE: subfield HALF: its format b42 has no IEEE 754 form of its width"},
      {"bits past a C value's width",
       more("\"value\":1},{\"label\":\"REAL\",\"value\":1},{\"label\":\"CODE\",\"value\":\"abc\"},"
            "{\"label\":\"FLT\",\"value\":1},{\"label\":\"FIX\",\"value\":1},{\"label\":\"HALF\","
            "\"value\":\"0000\"},{\"label\":\"BITS\",\"value\":\"58\""),
       "line 2, field MORE: subfield BITS: the value sets bits past the 4 of its format C(4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "iso8211-load";
    // Clears what an interrupted run may have left, since the check below needs the directory to
    // hold nothing but what this load writes.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "out.000").string();
    std::string error;
    EXPECT_EQ(load(lines[0] + "\n" + c.record + "\n", out, error), -1);
    // rfind() from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    // The whole directory is checked and not just out.000, so a temporary file left beside the
    // output fails the test too.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a file was left";
    std::filesystem::remove_all(dir);
  }
}

// These are the accepted neighbours of the refusals above. INT takes the lowest 64-bit integer.
// The é of CODE is one byte in ISO 8859-1, so A(3) pads it with two spaces. FLT stores 0.1 as the
// nearest float, which reads as 0.10000000149011612. BITS takes a0, whose set bits all lie within
// the first four.
TEST(Load, ValuesAtTheEdgesOfTheirFormsLoadAndReadBackAsGiven) {
  TempFile in(sample());
  const std::vector<std::string> lines = split(jsonOf(in.path()));
  // Each value as the dump of the written file gives it: as given, or as its format rounds
  // or pads it.
  const struct {
    const char* given;
    const char* read;
  } values[] = {
      {"{\"label\":\"INT\",\"value\":-9223372036854775808}",
       "{\"label\":\"INT\",\"value\":-9223372036854775808}"},
      {"{\"label\":\"REAL\",\"value\":1E3}", "{\"label\":\"REAL\",\"value\":1e3,\"text\":\"1E3\"}"},
      {"{\"label\":\"CODE\",\"value\":\"\xC3\xA9\"}",
       "{\"label\":\"CODE\",\"value\":\"\xC3\xA9  \"}"},
      {"{\"label\":\"FLT\",\"value\":0.1}", "{\"label\":\"FLT\",\"value\":0.10000000149011612}"},
      {"{\"label\":\"FIX\",\"value\":-32768}", "{\"label\":\"FIX\",\"value\":-32768}"},
      {"{\"label\":\"HALF\",\"value\":\"abcd\"}", "{\"label\":\"HALF\",\"value\":\"abcd\"}"},
      {"{\"label\":\"BITS\",\"value\":\"a0\"}", "{\"label\":\"BITS\",\"value\":\"a0\"}"},
  };
  // INT has the format I(4), yet 3.1 is taken here: its text "03.1" still spells the value, so
  // that text is stored. Without such a text a fraction is refused, as 1.25 is in the test above.
  // MORE is left open so that the values can be appended, and they must stay in the order of its
  // description.
  std::string record =
      "{\"fields\":[{\"tag\":\"NUMS\",\"subfields\":["
      "{\"label\":\"INT\",\"value\":3.1,\"text\":\"03.1\"},"
      "{\"label\":\"REAL\",\"value\":0.25},{\"label\":\"TEXT\",\"value\":\"x\"},"
      "{\"label\":\"BIN\",\"value\":\"01020304\"},"
      "{\"label\":\"FLT\",\"value\":\"Infinity\"}]},"
      "{\"tag\":\"FLAG\",\"subfields\":[{\"label\":\"MASK\",\"value\":\"abc0\"}]},"
      "{\"tag\":\"MORE\",\"subfields\":[";
  // The last element is known by its address and gets no comma. This needs `v` to be a reference,
  // as a copy would have an address of its own.
  for (const auto& v : values)
    record += std::string(v.given) + (&v == &values[std::size(values) - 1] ? "" : ",");
  record += "]}]}";
  TempFile out;
  std::string error;
  ASSERT_EQ(load(lines[0] + "\n" + record + "\n", out.path(), error), 2) << error;
  const std::string back = split(jsonOf(out.path()))[1];
  // NUMS and MORE share the labels INT, REAL and FLT, and the search covers the whole line, so the
  // expected values differ between the two fields. R(5) fills its width with 0.250, and the BIN
  // digits 01020304 read as a number with the most significant byte first: 0x01020304 is 16909060.
  for (const char* read :
       {"{\"label\":\"INT\",\"value\":3.1,\"text\":\"03.1\"}",
        "{\"label\":\"REAL\",\"value\":0.250}", "{\"label\":\"BIN\",\"value\":16909060}",
        "{\"label\":\"FLT\",\"value\":\"Infinity\"}", "{\"label\":\"MASK\",\"value\":\"abc0\"}"})
    EXPECT_NE(back.find(read), std::string::npos) << read << " not in " << back;
  for (const auto& v : values)
    EXPECT_NE(back.find(v.read), std::string::npos) << v.read << " not in " << back;
}

// Each text breaks one rule: no value at all, an unclosed object, a trailing comma, a missing
// colon, an unknown escape, a leading zero, text after the value, a cut-off literal, and a byte
// that is not UTF-8.
TEST(Load, JsonParserRefusesWhatIsNoJson) {
  const char* bad[] = {"",    "{",       "[1,]", "{\"a\" 1}", "\"\\x\"",
                       "01x", "\"a\" b", "tru",  "\"\xff\""};
  for (const char* text : bad)
    EXPECT_THROW(iso8211load::parseJson(text), iso8211load::JsonError) << text;
  // The brackets balance, so it is the depth of 100 that is refused.
  std::string deep(100, '[');
  EXPECT_THROW(iso8211load::parseJson(deep + std::string(100, ']')), iso8211load::JsonError);
  const iso8211load::Json j =
      iso8211load::parseJson(" {\"a\":[1.5e+3,null,true,\"\\u00e9\\n\xc3\xa9\"],\"b\":{}} ");
  // Fatal, because the next line dereferences what get() returns.
  ASSERT_EQ(j.type, iso8211load::Json::Object);
  const iso8211load::Json& a = *j.get("a");
  // A number keeps its spelling and is not turned into a double. That lets a load tell 1e3 from
  // 1000 and quote 1E400, which no double can hold.
  EXPECT_EQ(a.items[0].number, "1.5e+3");
  EXPECT_EQ(a.items[1].type, iso8211load::Json::Null);
  EXPECT_TRUE(a.items[2].boolean);
  EXPECT_EQ(a.items[3].text, u"\u00e9\n\u00e9");
}

// A corpus file that does not load at all ends the test at once. One that loads but differs in its
// bytes is only counted and listed, and the share of such files is judged at the end.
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
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out.read() == bytes) {
      ++identical;
    } else {
      exceptions += "  " + path.filename().string() + "\n";
    }
  }
  std::cout << identical << " of " << files.size() << " corpus files loaded back byte for byte\n"
            << exceptions;
  // Asks for 95 percent in whole numbers, multiplying to avoid a rounded quotient: 19 of 20 pass
  // (1900 against 1900), 9 of 10 do not (900 against 950).
  EXPECT_GE(identical * 100, static_cast<int>(files.size()) * 95) << exceptions;
}

// Calls the command lines as functions, with streams in place of the standard ones. Status 0 is
// success, 1 a copy or load that failed, and 2 a wrong command line, such as a missing output path
// or an unknown option.
TEST(Tools, CommandLinesOfCopyAndLoad) {
  TempFile in(sample());
  TempFile out;
  std::istringstream none;
  std::ostringstream text;
  std::ostringstream err;
  EXPECT_EQ(iso8211copy::runCommandLine({"--version"}, text, err), 0);
  EXPECT_EQ(text.str().rfind("iso8211 ", 0), 0u);
  EXPECT_EQ(iso8211load::runCommandLine({"--help"}, none, text, err), 0);
  EXPECT_EQ(iso8211copy::runCommandLine({in.path()}, text, err), 2);
  // A copy onto its own source must fail, and the check after it makes sure the source was not
  // truncated or changed on the way.
  EXPECT_EQ(iso8211copy::runCommandLine({in.path(), in.path()}, text, err), 1);
  EXPECT_EQ(in.read(), sample());
  EXPECT_EQ(iso8211load::runCommandLine({"-x", out.path()}, none, text, err), 2);
  EXPECT_EQ(iso8211copy::runCommandLine({in.path(), out.path()}, text, err), 0) << err.str();
  EXPECT_NE(text.str().find("byte-identical"), std::string::npos);
  std::istringstream lines(jsonOf(in.path()));
  // The "-" stands for the input stream passed in, here the dump's lines.
  EXPECT_EQ(iso8211load::runCommandLine({"-", out.path()}, lines, text, err), 0) << err.str();
  EXPECT_EQ(out.read(), in.read());
  std::istringstream bad("{\"ddr\":[]}\n[1]\n");
  // The earlier failures shared this stream, and the last check compares its whole text.
  err.str("");
  EXPECT_EQ(iso8211load::runCommandLine({"-", out.path()}, bad, text, err), 1);
  EXPECT_EQ(err.str(), "iso8211load: -: line 2, the line is no JSON object\n");
}

}  // namespace
