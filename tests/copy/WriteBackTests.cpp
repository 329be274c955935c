// Copies through the write-back layer (a DDR built from a read one, data records written
// from read ones): every byte that describes the file is kept, and what cannot be kept is
// named.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211copy/Copy.h"
#include "support/Fixtures.h"
#include "support/TextPut.h"

namespace {

using fixtures::description;
using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::record;
using fixtures::TempFile;
using fixtures::UT;

// A DDR whose leader characters are set apart from the writer's own.
std::string ddr(const std::vector<FieldBytes>& fields, int sizeOfFieldTag = 4,
                const std::string& fieldControlLength = "09") {
  // The changes below overwrite bytes in place and keep the record's size, so the record length
  // and base address that `record` worked out still hold.
  std::string r = record('L', fields, 3, 4, sizeOfFieldTag, fieldControlLength);
  r[5] = '2';  // interchange level
  r[7] = 'X';  // inline code extension indicator
  r[8] = '9';  // version
  r[9] = 'a';  // application indicator
  r.replace(17, 3, " ! ");
  return r;
}

// The field controls are nine characters long, to agree with the default field control length "09"
// of `ddr`. `pairs` is tags run together with no separator: "0001VRIDVRIDSG2D" is 0001 with VRID,
// then VRID with SG2D. The field terminator is added here, so callers leave it out.
std::string fileControl(const std::string& pairs) {
  return std::string("0000;&   ") + "file control" + UT + pairs + FT;
}

struct Case {
  const char* what;
  std::string file;
};

// Every case is a complete file, one descriptive record followed by its data records, and holds
// some detail that a writer working from parsed values alone would tend to normalise away.
std::vector<Case> keptCases() {
  const std::string vrid = description("1600;&   ", "Vector record", "RCNM!RCID", "(b11,b14)");
  // The blanks inside "( 2b24 )" count: a format rebuilt from its parsed parts could lose them,
  // and the copy would then differ.
  const std::string sg2d = description("2500;&   ", "2-D coordinates", "*YCOO!XCOO", "( 2b24 )");
  const std::string text = description("1600;&   ", "Text", "NAME!CODE", "(A(2),I(10))");
  const std::string numeric = description("2500;&   ", "Matrix", "2,3", "(6b12)");
  const std::string ucs2 = description("1600;&%/A", "Wide text", "NAME", "(A)");
  // The explicit length 5 is needed because the value holds zero bytes, where a plain C string
  // would end. One byte serves b11, and the other four are the number 1 for b14, least significant
  // byte first.
  const std::string vridValue = std::string("\x6e\x01\x00\x00\x00", 5) + FT;
  // A b24 value takes 4 bytes, so one YCOO and XCOO pair takes 8, and these 16 bytes are two
  // rounds of the repeating group.
  const std::string sg2dValue = std::string(16, '\x01') + FT;
  std::vector<Case> cases;
  cases.push_back(
      {"leader characters and the file control field's tag pairs",
       ddr({{"0000", fileControl("0001VRIDVRIDSG2D")}, {"VRID", vrid}, {"SG2D", sg2d}}) +
           record('D', {{"VRID", vridValue}, {"SG2D", sg2dValue}})});
  // "AB" fills A(2) and the ten digits fill I(10). Both widths are fixed, so no unit terminator
  // stands between them. SG2D is described but does not occur in the data record.
  cases.push_back({"description texts as stored, not rebuilt",
                   ddr({{"TEXT", text}, {"SG2D", sg2d}}) +
                       record('D', {{"TEXT", "AB0000000042" + std::string(1, FT)}})});
  // The first data record uses 5 and 6 digits for field length and position, the second 3 and 4. A
  // writer that trimmed the widths, or carried one record's widths over to the next, would fail
  // here.
  cases.push_back({"entry maps wider than the record needs, and changing from record to record",
                   ddr({{"VRID", vrid}}) + record('D', {{"VRID", vridValue}}, 5, 6) +
                       record('D', {{"VRID", vridValue}}, 3, 4)});
  // The sizes have to agree: tag size 3 is passed for the data record as well, and "06" matches
  // both the six characters "1000;&" and the six blanks before "GEN".
  cases.push_back({"3-character tags and field control length 06",
                   ddr({{"000", std::string("      GEN") + FT},
                        {"001", description("1000;&", "ID", "RTY!RID", "(A(3),A(2))")}},
                       3, "06") +
                       record('D', {{"001", "GENXY" + std::string(1, FT)}}, 3, 4, 3)});
  // Two by three elements of two bytes each make the 12 bytes of the value.
  cases.push_back(
      {"a numeric array descriptor, whose field is copied as it lies",
       ddr({{"MTRX", numeric}}) + record('D', {{"MTRX", std::string(12, '\x07') + FT}})});
  cases.push_back({"a field that ends without its terminator, copied whole",
                   ddr({{"TEXT", text}}) + record('D', {{"TEXT", "AB0000000042"}})});
  // Characters take two bytes, low byte first, so UT and FT are each followed by a zero byte. The
  // length 4 keeps the zeros inside "a\0b\0".
  cases.push_back({"UCS-2 text, whose field ends with a two-byte terminator",
                   ddr({{"WIDE", ucs2}}) +
                       record('D', {{"WIDE", std::string("a\0b\0", 4) + UT + '\0' + FT + '\0'}})});
  return cases;
}

TEST(WriteBack, KeepsEveryByteThatDescribesTheFile) {
  for (const Case& c : keptCases()) {
    SCOPED_TRACE(c.what);
    TempFile in(c.file);
    TempFile out;
    const iso8211copy::CopyResult result = iso8211copy::copyFile(in.path(), out.path());
    // A failed ASSERT leaves the whole test, so the cases after it are not run; a failed EXPECT
    // lets the loop go on.
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_TRUE(result.sameValues);
    EXPECT_TRUE(result.identical) << result.difference;
    // Comparing the bytes here checks the `identical` flag against the file itself instead of
    // relying on the copier's own verdict.
    EXPECT_EQ(out.read(), c.file);
  }
}

TEST(WriteBack, ParsesTheFileControlField) {
  // The pairs text has 19 characters: two pairs of 8, and "VRI", which is too short to make a
  // third.
  const std::string file = ddr({{"0000", fileControl("0001VRIDVRIDSG2DVRI")},
                                {"VRID", description("1600;&   ", "V", "RCNM", "(b11)")}});
  TempFile in(file);
  ISO8211::DataDescriptiveFile f;
  ASSERT_TRUE(f.Open(in.path16()));
  const ISO8211::FileControlField* fc = f.getDataDescriptiveRecord().getFileControl();
  ASSERT_NE(fc, nullptr);
  EXPECT_EQ(fc->getFieldControls(), "0000;&   ");
  EXPECT_EQ(fc->getName(), "file control");
  const std::vector<ISO8211::TagPair> pairs = {{"0001", "VRID"}, {"VRID", "SG2D"}};
  EXPECT_EQ(fc->getTagPairs(), pairs);
  EXPECT_TRUE(fc->hasPartialPair());  // "VRI" is kept in the stored text only
  // VRID alone is counted: a file control field tagged "0000" is kept apart from the descriptions,
  // unlike the "000" of 3-character tags in TheWriterTakesWhatWasRead.
  EXPECT_EQ(f.getDataDescriptiveRecord().getNumDescriptions(), 1);
}

// The files here can all be read and copied with their values intact, yet their bytes cannot be
// reproduced. The copier must report that and give the reason, not fail.
TEST(WriteBack, NamesWhyACopyIsNotByteIdentical) {
  const std::string text = description("1600;&   ", "Text", "NAME", "(A(2))");
  const std::string head = ddr({{"TEXT", text}});
  const std::string good = head + record('D', {{"TEXT", "AB" + std::string(1, FT)}});
  std::string wrongLength = good;
  const std::size_t second = head.size();   // the data record's leader
  // Five digits replace five, so nothing behind them moves. The true length is 24 for the leader,
  // 11 for one directory entry, 1 for the directory's terminator and 3 for "AB" and FT: 39.
  wrongLength.replace(second, 5, "00037");  // 39 bytes long
  // Byte 6 of a leader is its identifier, so this proves that `second` really points at the data
  // record before the case is used.
  ASSERT_EQ(wrongLength[second + 6], 'D');
  // The data record's two fields, the second's entry first.
  std::string outOfOrder = head + record('D', {{"TEXT", "AB" + std::string(1, FT)},
                                               {"TEXT", "CD" + std::string(1, FT)}});
  // The directory starts after the 24-byte leader. An entry is 11 bytes: a 4-character tag, 3
  // digits of length and 4 of position. Other widths in `record` would need another number here.
  const std::size_t entries = head.size() + 24;
  std::string first = outOfOrder.substr(entries, 11);
  // An entry carries its field's length and position, so a swapped directory still leads to the
  // right bytes. It now names "CD" at position 3 first and "AB" at position 0 second, which breaks
  // the order of the data but not the values.
  outOfOrder.replace(entries, 11, outOfOrder.substr(entries + 11, 11));
  outOfOrder.replace(entries + 11, 11, first);
  struct Expect {
    const char* what;
    std::string file;
    // Part of the expected message; the check searches for it, so the wording around it is free to
    // change.
    const char* reason;
  };
  const Expect cases[] = {
      {"stated record length", wrongLength, "states a record length of 37"},
      {"padding tail", good + std::string(10, ' '), "padding tail"},
      {"fields out of directory order", outOfOrder, "do not lie one after the other"},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile in(c.file);
    TempFile out;
    const iso8211copy::CopyResult result = iso8211copy::copyFile(in.path(), out.path());
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_TRUE(result.sameValues);
    EXPECT_FALSE(result.identical);
    EXPECT_NE(result.difference.find(c.reason), std::string::npos) << result.difference;
  }
}

// Mixes the three ways a field can get into a written record: replaced (TEXT), taken over from the
// input (the first NOTE) and added (the second NOTE). The replacement is longer than the original,
// so the fields after it have to move.
TEST(WriteBack, ARecordWithAReplacedFieldIsLaidOutAgain) {
  const std::string text = description("1600;&   ", "Text", "NAME!CODE", "(A,I)");
  const std::string file =
      ddr({{"TEXT", text}, {"NOTE", description("0000;&   ", "N", "", "(A)")}}) +
      record(
          'D',
          {{"TEXT", "AB" + std::string(1, UT) + "7" + UT + FT}, {"NOTE", "n" + std::string(1, FT)}},
          4, 4);
  TempFile in(file);
  TempFile out;
  {
    ISO8211::DataDescriptiveFile input;
    ASSERT_TRUE(input.Open(in.path16()));
    ISO8211::DataDescriptiveFile output;
    ASSERT_TRUE(output.Create(out.path16()));
    ISO8211::DataDescriptiveRecord& ddrOut = output.getDataDescriptiveRecord();
    // The descriptive record is copied and made before a data record is built on `ddrOut`, since
    // the data record's fields are described by it.
    ASSERT_TRUE(ddrOut.CreateFrom(input.getDataDescriptiveRecord()));
    ASSERT_TRUE(ddrOut.makeRecord());
    ASSERT_TRUE(input.ReadRecord());
    ISO8211::DataRecord r(ddrOut);
    ASSERT_TRUE(r.CreateFrom(input.getCurrentDataRecord()));
    // Index 0 is TEXT. The field returned keeps that tag, and its subfields are then filled in the
    // order of the description, NAME before CODE.
    ISO8211::DataField* f = r.replaceField(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->getTag()), "TEXT");
    ASSERT_TRUE(support::putText(*f, u"NAME", "a much longer name"));
    ASSERT_TRUE(support::putText(*f, u"CODE", "12345"));
    ISO8211::DataField* added = r.AddField("NOTE");
    support::putText(*added, u"", "");
    added->putBytes(reinterpret_cast<const std::uint8_t*>("m"), 1);
    // After AddField the record has fields 0 to 2, so index 3 is one past the end and must give
    // null.
    EXPECT_EQ(r.replaceField(3), nullptr);
    ASSERT_TRUE(r.Write());
    // The output is closed before the file is opened again below, so that what is read back is the
    // finished file.
    output.Close();
  }
  ISO8211::DataDescriptiveFile back;
  ASSERT_TRUE(back.Open(out.path16()));
  ASSERT_TRUE(back.ReadRecord()) << back.getLastError();
  const ISO8211::DataRecord& r = back.getCurrentDataRecord();
  ASSERT_EQ(r.getFieldCount(), 3);
  const ISO8211::Field& text0 = *r.getField(0);
  // The new field has 18 + 1 + 5 + 1 + 1 = 26 bytes against 6 before. Two digits would hold that
  // length, so the 4 checked below comes from the input's entry map and not from need.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text0.getData()), text0.getLength()),
            "a much longer name" + std::string(1, UT) + "12345" + UT + FT);
  // The entry map kept its size of field length 4; the leader identifier is kept.
  EXPECT_EQ(r.getLeader()[20], '4');
  EXPECT_EQ(r.getLeaderIdentifier(), 'D');
  // A false return alone could be the end of the file or an error; the empty error text shows that
  // it is the end.
  EXPECT_FALSE(back.ReadRecord());
  EXPECT_EQ(back.getLastError(), "");
}

TEST(WriteBack, CorpusCopiesAreByteIdentical) {
  const auto files = fixtures::corpusFiles();
  // Without corpus files the test is skipped, not passed, so a missing corpus stays visible in the
  // test report.
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int identical = 0;
  std::string exceptions;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TempFile out;
    const iso8211copy::CopyResult result = iso8211copy::copyFile(path.string(), out.path());
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_TRUE(result.sameValues);
    if (result.identical) {
      ++identical;
    } else {
      // A copy may differ from its source, but not without a stated reason.
      EXPECT_FALSE(result.difference.empty());
      exceptions += "  " + path.filename().string() + ": " + result.difference + "\n";
    }
    // The file control field's tag pairs survive.
    ISO8211::DataDescriptiveFile a;
    ISO8211::DataDescriptiveFile b;
    ASSERT_TRUE(a.Open(fixtures::hostPath(path)));
    ASSERT_TRUE(b.Open(out.path16()));
    const ISO8211::FileControlField* fa = a.getDataDescriptiveRecord().getFileControl();
    const ISO8211::FileControlField* fb = b.getDataDescriptiveRecord().getFileControl();
    // Both files must have the field or both lack it; after this, testing `fa` alone is enough to
    // use `fb` as well.
    ASSERT_EQ(fa == nullptr, fb == nullptr);
    if (fa) {
      EXPECT_EQ(fa->getTagPairs(), fb->getTagPairs());
    }
  }
  std::cout << identical << " of " << files.size() << " corpus files copied byte for byte\n"
            << exceptions;
  // At least 95 percent must be identical, in whole numbers to avoid rounding: of 40 files 38 are
  // enough (3800 against 3800). With fewer than 20 files a single exception fails the test.
  EXPECT_GE(identical * 100, static_cast<int>(files.size()) * 95) << exceptions;
}

// The writer facade's operations for writing back what was read.
TEST(WriteBack, TheWriterTakesWhatWasRead) {
  TempFile out;
  {
    ISO8211::ISO8211Writer w;
    // The leader must have all 24 characters. The zeros stand where the record length and base
    // address go, which the writer works out; "06" at offset 10 fixes the length of the field
    // controls given below.
    w.setLeader(u"00000 L   0600000   4303");
    w.setFileControlField(u"0000;&", u"", {{u"001", u"001"}});  // first in the directory
    w.createFieldFromText(u"001", u"1000;&", u"ID", u"RTY!RID", u"(A(3),A(2))");
    EXPECT_THROW(w.createField(u"002", u"", u"", u"vector", u"char_string", u"", u""),
                 std::invalid_argument);  // 9-character field controls
    EXPECT_THROW(w.createFieldFromText(u"0002", u"1000;&", u"", u"X", u"(A)"),
                 std::invalid_argument);  // a 4-character tag
    // The refused calls must leave no trace: the file read back has just two descriptions, "000"
    // and "001", and still shows the leader set first.
    EXPECT_THROW(w.createStructure(), std::logic_error);
    EXPECT_THROW(w.setLeader(u"short"), std::invalid_argument);
    ASSERT_EQ(w.create(out.path16()), 1)
        << std::string(w.getLastError().begin(), w.getLastError().end());
    w.addRecord();
    // Given between addRecord and writeRecord, this applies to the record being built. Its last
    // digit asks for 4-character tags, but the tags have 3, so "9904" is written as "9903" with
    // both widths of 9 kept.
    w.setRecordLeader(u"00000 R     00000   9904");
    w.addField(u"001");
    ASSERT_EQ(w.setStringSubfield(u"RTY", 0, u"GEN"), 1);
    ASSERT_EQ(w.setStringSubfield(u"RID", 0, u"01"), 1);
    ASSERT_EQ(w.writeRecord(), 1);
    w.close();
  }
  ISO8211::DataDescriptiveFile f;
  ASSERT_TRUE(f.Open(out.path16()));
  const std::uint8_t* leader = f.getDataDescriptiveRecord().getLeader();
  // The leader as given, its numbers made again; the size of field tag that of the tags.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leader) + 5, 7), " L   06");
  EXPECT_EQ(leader[23], '3');
  EXPECT_EQ(leader[20], '4');  // kept where wider than needed
  // Of 3-character tags the file control field is "000", which readers take as the first
  // description, as in ADRG files.
  ASSERT_EQ(f.getDataDescriptiveRecord().getNumDescriptions(), 2);
  const ISO8211::DataDescriptiveField& fc = f.getDataDescriptiveRecord().getDescription(0);
  EXPECT_EQ(std::string(fc.getTag()), "000");
  // The name was given empty, so the unit terminator follows the field controls directly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fc.getData()), fc.getLength()),
            "0000;&" + std::string(1, UT) + "001001" + FT);
  ASSERT_TRUE(f.ReadRecord()) << f.getLastError();
  const ISO8211::DataRecord& r = f.getCurrentDataRecord();
  EXPECT_EQ(r.getLeaderIdentifier(), 'D');  // R: the next record has a leader of its own
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getLeader()) + 20, 4), "9903");
  // A(3) and A(2) have fixed widths, so the two values lie side by side with nothing but the field
  // terminator after them.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getField(0)->getData()), 6),
            "GEN01" + std::string(1, FT));
}

}  // namespace
