// Data records as the writer lays them out: the leader, the entry map fitted to the data,
// the directory in AddField order and the field area.

#include <gtest/gtest.h>

#include <string>

#include "WriterSupport.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/TextPut.h"

namespace {

using fixtures::FT;
using fixtures::TempFile;
using fixtures::UT;
using ISO8211::ISO8211Writer;
using writertests::u16;

// One vector field TEXT with a single variable text subfield V, and an elementary field.
void defineFields(ISO8211Writer& w) {
  // Tests that put a value in V must add TEXT first, and setIntField fills the elementary 0001,
  // which has no subfield label. Both tags have four characters, hence the 4 that ends the
  // expected entry maps.
  w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"V", u"A");
  w.createField(u"0001", u"Identifier", u"", u"elementary", u"bit_string", u"", u"(b12)");
}

// The bytes written after the DDR.
std::string afterDdr(const TempFile& file) {
  const std::string bytes = file.read();
  // The first five digits of the file are the DDR's own length, so cutting there leaves just the
  // data records. stoi throws if the file is empty, which also fails the test.
  return bytes.substr(static_cast<std::size_t>(std::stoi(bytes.substr(0, 5))));
}

// The pieces add up to the 24 bytes of a leader: 5 of length, 7 fixed, 5 of base address, 3 spaces
// and 4 of entry map. A length or base of other than five digits would shift everything after it.
std::string leader(const std::string& length, const std::string& base, const char* sizes) {
  return length + " D     " + base + "   " + sizes;
}

TEST(RecordWriting, RecordWithoutFieldsIsItsLeaderAndTerminator) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  // With no directory entries the field area would start right after the terminator, so length and
  // base address are both 24 + 1 = 25. The length and position sizes stay at one digit even with
  // nothing to measure.
  EXPECT_EQ(afterDdr(file), leader("00025", "00025", "1104") + FT);
}

TEST(RecordWriting, OneFieldGetsOneDigitSizes) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  ASSERT_EQ(w.setStringSubfield(u"V", 0, u"abcd"), 1);  // 5 bytes with its terminator
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  // The one entry takes 4 + 1 + 1 = 6 bytes, so the base is 24 + 6 + 1 = 31. The field is 6 bytes
  // long, four letters and two terminators, which gives 37 in all.
  EXPECT_EQ(afterDdr(file), leader("00037", "00031", "1104") + "TEXT60" + FT + "abcd" + UT + FT);
}

TEST(RecordWriting, EntryMapFitsTheLongestFieldAndTheLastPosition) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u16(std::string(10, 'a')));  // 12 bytes
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u16(std::string(118, 'b')));  // 120 bytes
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  const std::string record = afterDdr(file);
  // The longest field, 120 bytes, needs three digits, and the last position, 12, needs two.
  // Entries are then 4 + 3 + 2 = 9 bytes, the base is 24 + 18 + 1 = 43 and the total 43 + 132 =
  // 175. The position size follows where the last field starts, not the 132 bytes of the area.
  EXPECT_EQ(record.substr(0, 24), leader("00175", "00043", "3204"));
  EXPECT_EQ(record.substr(24, 19), std::string("TEXT01200") + "TEXT12012" + FT);
  EXPECT_EQ(record.size(), 175u);
}

TEST(RecordWriting, FieldWithoutValuesIsItsTerminator) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.addField(u"0001");  // an elementary field without its value: it still holds its terminator
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].size(), 2u);
  EXPECT_EQ(records[0][0].bytes, std::string(1, FT));
  EXPECT_EQ(records[0][1].tag, "0001");
  EXPECT_EQ(records[0][1].bytes, std::string(1, FT));
}

TEST(RecordWriting, ValuesPutIntoAnEarlierFieldExtendItInDirectoryOrder) {
  // The layers below the writer facade, whose record takes values into any field it holds.
  TempFile file;
  {
    ISO8211::DataDescriptiveFile ddf;
    ASSERT_TRUE(ddf.Create(file.path16()));
    ISO8211::DataDescriptiveRecord& ddr = ddf.getDataDescriptiveRecord();
    ISO8211::FieldStructure& text =
        ddr.addField("TEXT", ISO8211::FieldControl("1000;&   "), "Text", "", "").addStructure();
    text.setNumDimensions(0);
    text.addSubField("V", "A");
    ddr.addField("0001", ISO8211::FieldControl("0500;&   "), "Identifier", "", "(b12)");
    ASSERT_TRUE(ddr.Create(3, 'L', 'E', '1', ' ', " ! ", 3, 4, 4));
    ASSERT_TRUE(ddr.makeRecord());
    ISO8211::DataRecord record(ddr);
    ASSERT_TRUE(record.Create(0, 'D', ' ', ' ', ' ', "   ", 3, 4, 4));
    // This pointer is used again after the second AddField, so the test relies on a field staying
    // where it is while the record gains others.
    ISO8211::DataField* first = record.AddField("TEXT");
    ISO8211::DataField* second = record.AddField("0001");
    // The second field is filled before the first, so the order in the file can come only from the
    // AddField calls. 258 is 0x0102, stored low byte first as 02 01.
    EXPECT_TRUE(second->putTypedData(258));
    EXPECT_TRUE(support::putText(*first, u"V", "x"));
    EXPECT_TRUE(support::putText(*first, u"V", "yz"));
    ASSERT_TRUE(record.Write());
    ddf.Close();
  }
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0].tag, "TEXT");
  EXPECT_EQ(records[0][0].bytes, std::string("x") + UT + "yz" + UT + FT);
  EXPECT_EQ(records[0][1].tag, "0001");
  EXPECT_EQ(records[0][1].bytes, std::string("\x02\x01") + FT);
}

TEST(RecordWriting, AbandonedRecordLeavesNoBytes) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"first");
  // Starting a new record without writing the current one drops its values.
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"second");
  ASSERT_EQ(w.writeRecord(), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"third");
  // The count follows addRecord, not writeRecord: three were begun, though one alone was written.
  EXPECT_EQ(w.GetRecordCount(), 3);
  // Closing does not write the record still pending, so "third" is lost as well.
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0].bytes, std::string("second") + UT + FT);
  EXPECT_EQ(file.read().find("first"), std::string::npos);
  EXPECT_EQ(file.read().find("third"), std::string::npos);
}

TEST(RecordWriting, RecordOverFiveDigitsIsWrittenWithLengthZeroAndReadsBack) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  const std::u16string big(150000, u'q');
  for (int r = 0; r < 2; ++r) {
    w.addRecord();
    w.addField(u"TEXT");
    ASSERT_EQ(w.setStringSubfield(u"V", 0, big), 1);
    // This field is needed for the six-digit position: it starts at 150,002, whereas TEXT alone
    // would start at 0 and need one digit.
    w.addField(u"0001");
    ASSERT_EQ(w.setIntField(r), 1);
    ASSERT_EQ(w.writeRecord(), 1);
  }
  w.close();
  const std::string record = afterDdr(file);
  // Leader, directory and terminator take 24 + 32 + 1 = 57 bytes and the fields 150,005, so the
  // record has 150,062 bytes, too many for five digits.
  EXPECT_EQ(record.substr(0, 5), "00000");
  EXPECT_EQ(record.substr(20, 4), "6604");  // 150,002 bytes at position 0, then 150,002

  ISO8211::Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  // The second record shows that the reader finds where the first one ends without a usable
  // length.
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(t.getRecord()) << r;
    ASSERT_TRUE(t.getField());
    ASSERT_TRUE(t.getSubField());
    EXPECT_EQ(t.getStringData(), big);
    ASSERT_TRUE(t.getField());
    EXPECT_EQ(t.getFieldData(), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(r), 0}));
  }
  EXPECT_FALSE(t.getRecord());
  EXPECT_TRUE(t.getLastError().empty());
}

TEST(RecordWriting, RecordWhoseDirectoryCannotBeDescribedFailsAndLeavesTheFileAsItWas) {
  TempFile file;
  ISO8211Writer w;
  defineFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"before");
  ASSERT_EQ(w.writeRecord(), 1);
  // 10,001 empty fields: positions of 5 digits, so entries of 10 bytes and a base address
  // of 100,035, beyond the leader's five digits.
  w.addRecord();
  // This is the smallest count that fails. With 10,000 fields the last position is 9,999, entries
  // take 9 bytes and the base is 90,025, which still fits.
  for (int i = 0; i < 10001; ++i)
    w.addField(u"TEXT");
  EXPECT_EQ(w.writeRecord(), 0);
  EXPECT_FALSE(w.getLastError().empty());
  // Trying again fails in the same way, and the next addRecord still starts a record that can be
  // written.
  EXPECT_EQ(w.writeRecord(), 0);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"after");
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0][0].bytes, std::string("before") + UT + FT);
  EXPECT_EQ(records[1][0].bytes, std::string("after") + UT + FT);
}

TEST(RecordWriting, UcsTwoFieldEndsWithTwoByteTerminator) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"WIDE", u"Wide text", u"", u"vector", u"char_string", u"%/A", u"");
  w.createStructure();
  w.setNumDimensions(1);
  w.setExtent(0, u"*");
  w.createSubfield(u"NAME", u"A");
  // Both fields label their subfield NAME, so a value must go to the field added last, and the
  // two-byte terminators of WIDE must not carry over to this one.
  w.createField(u"NARR", u"Narrow", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"NAME", u"A");
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"WIDE");
  ASSERT_EQ(w.setStringSubfieldW(u"NAME", 0, u"Ab"), 1);
  ASSERT_EQ(w.setStringSubfieldW(u"NAME", 1, u"\u00e9\u20ac"), 1);
  w.addField(u"NARR");
  ASSERT_EQ(w.setStringSubfield(u"NAME", 0, u"x"), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();

  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  // Each code unit and terminator takes two bytes, low byte first: U+20AC becomes AC 20. The
  // explicit length of 14 is needed because the literal holds NUL bytes, at which the string would
  // otherwise end.
  EXPECT_EQ(records[0][0].bytes, std::string("A\0b\0\x1F\0\xE9\0\xAC\x20\x1F\0\x1E\0", 14));
  EXPECT_EQ(records[0][1].bytes, std::string("x") + UT + FT);

  ISO8211::Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  ASSERT_TRUE(t.getRecord());
  ASSERT_TRUE(t.getField());
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getNumRepeats(), 2);
  EXPECT_EQ(t.getStringDataW(), u"Ab");
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getStringDataW(), u"\u00e9\u20ac");
  EXPECT_FALSE(t.getSubField());
}

}  // namespace
