/*
 * Writes complete record images to a temporary file, opens it as a DataDescriptiveFile and checks
 * the descriptive record that the file object fills. FramedDdr does this for an image holding a
 * single DDR, while the last test chains two DDRs and their data records and reads through them.
 * The checks cover which fields get a description, how a lookup by tag moves the record's cursor,
 * how the leader sets the field control length, and what damaged directory entries lead to.
 */
#include "iso8211/description/DataDescriptiveRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"

namespace {

using fixtures::description;
using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::record;
using fixtures::UT;
using ISO8211::DataDescriptiveField;
using ISO8211::DataDescriptiveRecord;

// Holds no unit terminator, so "Chart" runs straight to the field terminator.
const std::string kFileControl = std::string("0000;&   ") + "Chart" + FT;

// The order matters: "0000" gets no description, so "0001", "DSID" and "SG2D" become descriptions
// 0, 1 and 2, and the cursor values in the tests below count on that.
std::vector<FieldBytes> fourFields() {
  return {{"0000", kFileControl},
          {"0001", description("0500;&   ", "Record id", "", "(b12)")},
          {"DSID", description("1600;&   ", "Data set", "RCNM!RCID!DSNM", "(b11,b14,A)")},
          {"SG2D", description("2500;&   ", "Coordinates", "*YCOO!XCOO", "(2b24)")}};
}

// A DDR read from a file of its record image alone.
struct FramedDdr {
  // Binds ddr before the file is opened. The reference stays good because Open fills the record
  // inside ddf in place.
  explicit FramedDdr(const std::string& image) : file(image), ddr(ddf.getDataDescriptiveRecord()) {
    // The result is not checked, since some tests pass damaged images on purpose and then look at
    // the empty record or the error text.
    ddf.Open(file.path16());
  }
  // Members are destroyed in reverse order, so declaring file first lets the temporary file
  // outlive the reader that opened it.
  fixtures::TempFile file;
  ISO8211::DataDescriptiveFile ddf;
  DataDescriptiveRecord& ddr;
};

TEST(DataDescriptiveRecord, FileControlFieldGetsNoDescription) {
  FramedDdr f(record('L', fourFields()));
  ASSERT_EQ(f.ddr.getNumDescriptions(), 3);
  EXPECT_STREQ(f.ddr.getDescription(0).getTag(), "0001");
  EXPECT_STREQ(f.ddr.getDescription(2).getTag(), "SG2D");
  EXPECT_EQ(f.ddr.getDataDescriptiveField("0000"), nullptr);
  const DataDescriptiveField* dsid = f.ddr.getDataDescriptiveField("DSID");
  ASSERT_NE(dsid, nullptr);
  EXPECT_EQ(dsid->getFieldName(), "Data set");
  ASSERT_EQ(dsid->getNumStructures(), 1);
  EXPECT_EQ(dsid->getFieldStructure(0).getNumSubfields(), 3);
  // The description points at its bytes in the record image, terminator included.
  EXPECT_EQ(dsid->getData()[dsid->getLength() - 1], FT);
  // "0001" has an empty array descriptor: it gets a description, but one without structures.
  EXPECT_EQ(f.ddr.getDescription(0).getNumStructures(), 0);
}

TEST(DataDescriptiveRecord, LookupStartsAtTheCursorAndStaysOnAMatch) {
  FramedDdr f(record('L', fourFields()));
  DataDescriptiveRecord& ddr = f.ddr;
  EXPECT_EQ(ddr.getCursor(), 0u);
  // A search begins at the description under the cursor and not behind it, so asking for the same
  // tag again matches at once and leaves the cursor in place.
  EXPECT_EQ(ddr.getDataDescriptiveField("0001"), &ddr.getDescription(0));
  EXPECT_EQ(ddr.getCursor(), 0u);
  EXPECT_EQ(ddr.getDataDescriptiveField("DSID"), &ddr.getDescription(1));
  EXPECT_EQ(ddr.getCursor(), 1u);
  EXPECT_EQ(ddr.getDataDescriptiveField("SG2D"), &ddr.getDescription(2));
  EXPECT_EQ(ddr.getDataDescriptiveField("0001"), &ddr.getDescription(0));  // wraps
  EXPECT_EQ(ddr.getCursor(), 0u);

  // A failed lookup leaves the cursor where it was, or at the end, which means the first.
  EXPECT_EQ(ddr.getDataDescriptiveField("DSID"), &ddr.getDescription(1));
  EXPECT_EQ(ddr.getDataDescriptiveField("NONE"), nullptr);
  EXPECT_EQ(ddr.getCursor(), 1u);
  EXPECT_EQ(ddr.getDataDescriptiveField("0001"), &ddr.getDescription(0));
  EXPECT_EQ(ddr.getDataDescriptiveField("NONE"), nullptr);
  // Both values make the next search begin at description 0, so either is accepted here. Callers
  // should not depend on which one a failed lookup leaves.
  EXPECT_TRUE(ddr.getCursor() == 0u || ddr.getCursor() == 3u);
  EXPECT_EQ(ddr.getDataDescriptiveField("SG2D"), &ddr.getDescription(2));
}

TEST(DataDescriptiveRecord, TagsMatchExactly) {
  FramedDdr f(record('L', fourFields()));
  // Neither case nor blanks are evened out, and a tag that is a part or an extension of a stored
  // one does not match.
  for (const char* tag : {"dsid", "DSI", "DSID ", " DSID", "", "SG2DX"}) {
    EXPECT_EQ(f.ddr.getDataDescriptiveField(tag), nullptr) << tag;
  }
  EXPECT_EQ(f.ddr.getDataDescriptiveField(nullptr), nullptr);
}

TEST(DataDescriptiveRecord, EmptyDdrFindsNothing) {
  // A record that was never read answers like one without fields: null, with the cursor still at
  // 0.
  DataDescriptiveRecord fresh;
  EXPECT_EQ(fresh.getDataDescriptiveField("DSID"), nullptr);
  EXPECT_EQ(fresh.getCursor(), 0u);

  FramedDdr noFields(record('L', {}));
  EXPECT_EQ(noFields.ddr.getNumDescriptions(), 0);
  EXPECT_EQ(noFields.ddr.getDataDescriptiveField("DSID"), nullptr);

  FramedDdr onlyControl(record('L', {{"0000", kFileControl}}));
  EXPECT_EQ(onlyControl.ddr.getNumDescriptions(), 0);
  EXPECT_EQ(onlyControl.ddr.getDataDescriptiveField("0000"), nullptr);
}

TEST(DataDescriptiveRecord, FieldControlLengthComesFromTheLeader) {
  struct Case {
    std::string leaderDigits;
    std::string controls;
    bool ucs2;
  };
  // Other than two digits, the DDR is damaged (FileReading tests).
  const Case kCases[] = {
      {"09", "1600;&%/A", true}, {"06", "1600;&", false},  // ADRG: no escape sequence
  };
  for (const Case& c : kCases) {
    // The 3, 4, 4 are spelled out only to reach the argument after them, which puts the field
    // control length into the leader.
    FramedDdr f(record('L', {{"TEXT", description(c.controls, "Name", "*A", "(A)")}}, 3, 4, 4,
                       c.leaderDigits));
    ASSERT_EQ(f.ddr.getNumDescriptions(), 1) << c.leaderDigits;
    const DataDescriptiveField& d = f.ddr.getDescription(0);
    // With "06" the name begins right after the sixth character. Were the length fixed at nine,
    // its first three letters would be lost to the controls.
    EXPECT_EQ(d.getFieldName(), "Name") << c.leaderDigits;
    EXPECT_EQ(d.getFieldControl().isUcs2(), c.ucs2) << c.leaderDigits;
    EXPECT_EQ(d.getFieldStructure(0).getSubfield(0).getFormatControl().wide, c.ucs2);
  }
  // A length beyond the description takes all of it as field controls.
  FramedDdr f(record('L', {{"TEXT", description("1600;&   ", "N", "*A", "(A)")}}, 3, 4, 4, "99"));
  EXPECT_TRUE(f.ddr.getDescription(0).getFieldName().empty());
  EXPECT_EQ(f.ddr.getDescription(0).getNumStructures(), 0);
}

// The directory of a one-field DDR with its entry replaced.
std::string withEntry(const std::string& length, const std::string& position) {
  // An entry follows the 24-byte leader as a 4-character tag, a 3-digit length and a 4-digit
  // position, so the length starts at byte 28 and the position at 31. Both arguments must have
  // exactly those widths, or the rest of the image would shift and the record length no longer
  // fit.
  std::string image = record('L', {{"TEXT", description("1600;&   ", "Name", "*A!B", "(A,I)")}});
  image.replace(24 + 4, 3, length);
  image.replace(24 + 7, 4, position);
  return image;
}

TEST(DataDescriptiveRecord, AnEntryOutsideTheRecordIsADamagedDdr) {
  struct Case {
    const char* length;
    const char* position;
    int expectedLength;  // of the description; 0: the DDR is damaged
  };
  // The field area holds 24 bytes. Position 20 lies inside it, but 20 + 10 = 30 runs past its end,
  // so start and end both need a check. One byte at position 0 fits and is kept, even though it
  // cuts the description short.
  const Case kCases[] = {
      {"999", "0000", 0},  // past the end of the record
      {"005", "9999", 0},  // starts beyond the record
      {"010", "0020", 0},
      {"001", "0000", 1},
  };
  for (const Case& c : kCases) {
    FramedDdr f(withEntry(c.length, c.position));
    if (c.expectedLength == 0) {
      EXPECT_EQ(f.ddr.getNumDescriptions(), 0) << c.length << " " << c.position;
      EXPECT_NE(
          f.ddf.getLastError().find("record 1 at byte offset 0: directory entry 0 (tag \"TEXT\")"),
          std::string::npos)
          << f.ddf.getLastError();
      // There is no description to look at after this, so the checks below would index an empty
      // record.
      continue;
    }
    ASSERT_EQ(f.ddr.getNumDescriptions(), 1) << c.length << " " << c.position;
    EXPECT_EQ(f.ddr.getDescription(0).getLength(), c.expectedLength)
        << c.length << " " << c.position;
  }
}

TEST(DataDescriptiveRecord, ALaterDdrReplacesTheDescriptions) {
  const std::string first = record('L', fourFields());
  // The length 2 keeps the zero byte, which would otherwise end the literal after its first
  // character.
  const std::string data1 = record('D', {{"0001", std::string("\x01\x00", 2) + FT}});
  const std::string second = record(
      'L', {{"0000", kFileControl}, {"NEWF", description("1600;&   ", "New", "A!B", "(A,A)")}});
  const std::string data2 = record('D', {{"NEWF", std::string("x") + UT + "y" + UT + FT}});
  fixtures::TempFile file(first + data1 + second + data2);

  ISO8211::DataDescriptiveFile ddf;
  ASSERT_TRUE(ddf.Open(file.path16()));
  // Taken once and used across both DDRs: the second one refills the same object, so the reference
  // stays valid while its contents change.
  DataDescriptiveRecord& ddr = ddf.getDataDescriptiveRecord();
  EXPECT_EQ(ddr.getNumDescriptions(), 3);
  ASSERT_TRUE(ddf.ReadRecord());
  EXPECT_EQ(ddf.getCurrentDataRecord().get_numFields(), 1);
  // A DDR in the middle of the file counts as a record read, so the call returns true although it
  // brings no data record.
  ASSERT_TRUE(ddf.ReadRecord());  // the second DDR
  EXPECT_EQ(ddr.getNumDescriptions(), 1);
  EXPECT_EQ(ddr.getDataDescriptiveField("DSID"), nullptr);
  ASSERT_NE(ddr.getDataDescriptiveField("NEWF"), nullptr);
  ASSERT_TRUE(ddf.ReadRecord());
  const ISO8211::Field* field = ddf.getCurrentDataRecord().getField(0);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->getTag(), "NEWF");
  EXPECT_EQ(ddf.getCurrentDataRecord().getDescriptiveRecord(), &ddr);
  // Open took the first of the four records and the three reads above the others, so this one
  // meets the end of the file.
  EXPECT_FALSE(ddf.ReadRecord());
}

}  // namespace
