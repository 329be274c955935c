// The DDR as the writer lays it out: leader values, directory, descriptions rebuilt from
// their structures, and the widened entry map of a DDR too large for 3- and 4-digit places.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "WriterSupport.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/records/DataDescriptiveFile.h"

namespace {

using fixtures::FT;
using fixtures::TempFile;
using fixtures::UT;
using ISO8211::ISO8211Writer;
using writertests::u16;

// The vector field of the example: TEST, one structure stored once, A and I(5).
void defineTestField(ISO8211Writer& w) {
  // Two tests rely on the exact size of this definition: one more character in the name would
  // change the expected 69 bytes, the description length of 33 and the record length in the
  // leader.
  w.createField(u"TEST", u"Test field", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"A", u"A");
  w.createSubfield(u"B", u"I(5)");
}

TEST(DdrWriting, VectorFieldExampleIsWrittenByteForByte) {
  TempFile file;
  ISO8211Writer w;
  defineTestField(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  // The leader takes 24 bytes and the directory 12, an 11-byte entry and its terminator, so the
  // base address is 36. The description has 9 + 10 + 1 + 3 + 1 + 8 + 1 = 33 bytes, which makes 69.
  // Entry map 3404 means lengths of 3 digits, positions of 4 and tags of 4 characters.
  const std::string expected = std::string("00069") + "3LE1 " + "09" + "00036" + " ! " + "3404" +
                               "TEST0330000" + FT + "1000;&   " + "Test field" + UT + "A!B" + UT +
                               "(A,I(5))" + FT;
  EXPECT_EQ(file.read(), expected);
}

TEST(DdrWriting, ConcatenatedFieldReadsBackAsItsTwoStructures) {
  TempFile file;
  {
    ISO8211Writer w;
    w.createField(u"CONC", u"Pairs", u"", u"concatenated", u"mixed_data", u"", u"");
    w.createStructure();
    // No dimensions: the structure is stored once, and its labels carry no star.
    w.setNumDimensions(0);
    w.createSubfield(u"NAME", u"A");
    w.createSubfield(u"KIND", u"A");
    w.createStructure();
    w.setNumDimensions(1);
    // One dimension of open extent makes the second structure repeat to the end of the field;
    // IsRepeating is checked for this below.
    w.setExtent(0, u"*");
    w.createSubfield(u"KEY", u"b12");
    w.createSubfield(u"VALUE", u"A");
    ASSERT_EQ(w.create(file.path16()), 1);
    w.close();
  }
  const std::string bytes = file.read();
  // The four backslashes in the literal are two in the file, where they join the label texts of
  // the two structures. Neighbouring equal formats are merged across NAME and KIND into 2A, while
  // the A of VALUE stands apart because b12 lies between.
  const std::string description =
      std::string("3600;&   Pairs") + UT + "NAME!KIND\\\\*KEY!VALUE" + UT + "(2A,b12,A)" + FT;
  EXPECT_NE(bytes.find(description), std::string::npos);

  ISO8211::DataDescriptiveFile reader;
  ASSERT_TRUE(reader.Open(file.path16()));
  auto* d = reader.getDataDescriptiveRecord().getDataDescriptiveField("CONC");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->getNumStructures(), 2);
  EXPECT_FALSE(d->getFieldStructure(0).IsRepeating());
  EXPECT_TRUE(d->getFieldStructure(1).IsRepeating());
  EXPECT_EQ(d->getFieldStructure(1).getSubfield(0).getLabel(), "KEY");
  // The 2 in b12 counts bytes and width counts bits, hence 16.
  EXPECT_EQ(d->getFieldStructure(1).getSubfield(0).getFormatControl().width, 16);
  EXPECT_EQ(d->getFieldStructure(1).getSubfield(1).getLabel(), "VALUE");
}

TEST(DdrWriting, ElementaryFieldKeepsItsTextsAndGetsItsControlsParsed) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"0001", u"Record identifier", u"", u"elementary", u"bit_string", u"", u"(b12)");
  ASSERT_EQ(w.create(file.path16()), 1);
  auto* d = writertests::descriptionOf(w, "0001");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->getFormatControls().size(), 1u);
  EXPECT_EQ(d->getFormatControls()[0].width, 16);
  w.close();
  // The empty array descriptor keeps its unit terminator, so two of them stand in a row before the
  // format.
  EXPECT_NE(file.read().find(std::string("0500;&   Record identifier") + UT + UT + "(b12)" + FT),
            std::string::npos);
}

TEST(DdrWriting, EmptyFormatTextDropsItsUnitTerminator) {
  auto lengthOf = [](const char16_t* format) {
    TempFile file;
    ISO8211Writer w;
    w.createField(u"ELEM", u"E", u"", u"elementary", u"char_string", u"", format);
    // EXPECT, since the bare return in ASSERT would not compile in a lambda that returns a value.
    EXPECT_EQ(w.create(file.path16()), 1);
    return writertests::descriptionOf(w, "ELEM")->getLength();
  };
  // Controls 9, name 1, unit terminator 1, descriptor 0 and field terminator 1 give 12. With
  // format A the length is 14: the letter and the unit terminator before it.
  EXPECT_EQ(lengthOf(u""), 9 + 1 + 1 + 0 + 1);
  EXPECT_EQ(lengthOf(u"A"), lengthOf(u"") + 2);
}

TEST(DdrWriting, NonElementaryFieldWithoutStructuresHasEmptyParentheses) {
  TempFile file;
  ISO8211Writer w;
  // Both texts are given only to show that they are dropped: the field isn't elementary, so its
  // description comes from its structures, and it has none.
  w.createField(u"NONE", u"N", u"ignored", u"vector", u"char_string", u"", u"(ignored)");
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  EXPECT_NE(file.read().find(std::string("1000;&   N") + UT + UT + "()" + FT), std::string::npos);
}

TEST(DdrWriting, FieldDefinedAfterCreateIsFoundButNotWritten) {
  TempFile file;
  ISO8211Writer w;
  defineTestField(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.createField(u"LATE", u"Late", u"", u"vector", u"char_string", u"", u"");
  EXPECT_TRUE(w.fieldExists(u"LATE"));
  // The late field joins the description in memory, while the size check below shows that the file
  // still holds the DDR as create laid it down.
  EXPECT_EQ(w.getDataDescriptiveRecord()->getNumDescriptions(), 2);
  w.close();
  EXPECT_EQ(file.read().find("LATE"), std::string::npos);
  EXPECT_EQ(file.read().size(), 69u);
}

TEST(DdrWriting, EscapeSequenceAndKeywordsFillTheFieldControls) {
  struct Case {
    const char16_t* dsc;
    const char16_t* dtc;
    const char16_t* esc;
    const char* controls;
  };
  // The first digit comes from the structure keyword and the second from the type keyword: array
  // and implicit_point give 21. Escape sequences shorter than three characters are filled with
  // blanks on the right.
  const Case kCases[] = {
      {u"vector", u"mixed_data", u"", "1600;&   "},
      {u"array", u"implicit_point", u"%/G", "2100;&%/G"},
      {u"elementary", u"explicit_point", u"%", "0200;&%  "},
      {u"concatenated", u"explicit_point_scaled", u"%/A", "3300;&%/A"},
      {u"vector", u"char_bit_string", u"-A", "1400;&-A "},
      {u"vector", u"bit_string", u"", "1500;&   "},
  };
  for (const auto& c : kCases) {
    ISO8211Writer w;
    w.createField(u"FFFF", u"", u"", c.dsc, c.dtc, c.esc, u"");
    // Read without any create, so the controls must be complete as soon as createField returns.
    EXPECT_EQ(writertests::lastDescription(w).getFieldControl().text(), c.controls);
    EXPECT_TRUE(w.fieldExists(u"FFFF"));
    EXPECT_FALSE(w.fieldExists(u"FFFG"));
    // Tags match by exact case.
    EXPECT_FALSE(w.fieldExists(u"ffff"));
  }
}

// Descriptions that no 3-digit length or 4-digit position can hold widen the entry map.
TEST(DdrWriting, LongDescriptionsAndLatePositionsWidenTheEntryMap) {
  TempFile file;
  ISO8211Writer w;
  const int kFields = 12;
  for (int i = 0; i < kFields; ++i) {
    const std::string tag = "F" + fixtures::digits(i, 3);
    // Each description takes 9 + 1200 + 1 + 1 + 1 + 3 + 1 = 1,216 bytes, too long for 3 digits,
    // and the twelfth starts at 11 * 1,216 = 13,376, too far for 4.
    w.createField(u16(tag), u16(std::string(1200, 'n')), u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"X", u"A");
  }
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  const std::string bytes = file.read();
  EXPECT_EQ(bytes.substr(20, 4), "4504");  // lengths of 4 digits, positions of 5
  ISO8211::DataDescriptiveFile reader;
  ASSERT_TRUE(reader.Open(file.path16()));
  auto& ddr = reader.getDataDescriptiveRecord();
  ASSERT_EQ(ddr.getNumDescriptions(), kFields);
  // The last field has the highest position, so finding its whole name shows that the wide entries
  // are read back correctly.
  auto* last = ddr.getDataDescriptiveField("F011");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->getFieldName(), std::string(1200, 'n'));
  EXPECT_EQ(last->findSubfield("X")->getFormatControl().dataType, '0');
}

TEST(DdrWriting, DdrOverTheFiveDigitLengthIsWrittenWithLengthZero) {
  TempFile file;
  ISO8211Writer w;
  const int kFields = 120;  // about 120 kB of descriptions
  for (int i = 0; i < kFields; ++i) {
    // One description is 9 + 1000 + 1 + 1 + 1 + 6 + 1 = 1,019 bytes, and 120 of them make 122,280,
    // above the 99,999 that five digits can hold.
    w.createField(u16("G" + fixtures::digits(i, 3)), u16(std::string(1000, 'd')), u"", u"vector",
                  u"char_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"V", u"I(3)");
  }
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  // The record uses the last field defined, whose description lies at the far end of the long DDR.
  w.addField(u"G119");
  ASSERT_EQ(w.setIntSubfield(u"V", 0, 7), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  EXPECT_EQ(file.read().substr(0, 5), "00000");
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  // I(3) fills 7 up with zeros to 007, and its fixed width needs no unit terminator before the
  // field terminator.
  EXPECT_EQ(records[0][0].bytes, std::string("007") + FT);
}

TEST(DdrWriting, DdrWhoseDirectoryCannotBeDescribedFailsAndLeavesNoFile) {
  TempFile file;
  ISO8211Writer w;
  // 9,100 entries of 11 bytes put the base address above 99,999.
  for (int i = 0; i < 9100; ++i)
    w.createField(u"HHHH", u"", u"", u"vector", u"char_string", u"", u"");
  // A record length that is too large can be written as 00000, as in the test above, but the base
  // address has no such way out, so create returns 0.
  EXPECT_EQ(w.create(file.path16()), 0);
  EXPECT_FALSE(w.getLastError().empty());
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  // After the failed create there is no file to add to, and addRecord reports that by throwing,
  // not by a return value.
  EXPECT_THROW(w.addRecord(), std::logic_error);
}

}  // namespace
