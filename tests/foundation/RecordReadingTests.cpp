// Reading a file record by record: the DDR, data records, leader reuse, framing rules,
// the end of the file, damaged records and the corpus of real files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/FoundationSupport.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"

namespace {

using fixtures::description;
using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::record;
using fixtures::TempFile;
using fixtures::UT;
using foundation::bytesOf;
using ISO8211::DataDescriptiveFile;

// Describes 0001 as a two-byte binary number and NAME as a key of two characters followed by text
// that a unit terminator ends. The field 0000 in front is the file control field, which the reader
// does not count among the descriptions.
const std::string kDdr =
    record('L', {{"0000", std::string("0000;&   Test") + FT},
                 {"0001", description("0100;&   ", "Record id", "", "(b12)")},
                 {"NAME", description("1600;&   ", "Name", "KEY!TEXT", "(A(2),A)")}});

// The key should have two characters, to agree with the format of NAME. The length given with
// "\x01\x00" is needed, as the string would otherwise end before its NUL.
std::string dataRecord(const std::string& key, const std::string& text) {
  return record('D', {{"0001", std::string("\x01\x00", 2) + FT}, {"NAME", key + text + UT + FT}});
}

// Every record of the file: the offset and length it was framed with.
struct Framed {
  std::uint32_t offset;
  std::int32_t length;
};

// Open has already framed the DDR, so the loop notes a record first and reads the next one
// afterwards. ReadRecord returns false both at the end of the file and at a damaged record;
// callers tell the two apart by getLastError.
std::vector<Framed> frameAll(DataDescriptiveFile& file, const std::u16string& path) {
  std::vector<Framed> framed;
  // Open also succeeds on a file whose first record is damaged or is no DDR. The record number
  // then stays 0, and there is nothing to list.
  if (!file.Open(path) || file.getRecordNumber() == 0) return framed;
  do {
    // The DDR was framed last when its leader lies at the record's offset.
    const bool ddr =
        file.getDataDescriptiveRecord().getLeader() == file.getView() + file.getRecordOffset();
    // The cast gives both branches the common base type, so that the conditional yields a
    // reference to the reader's own record instead of two unrelated types.
    const ISO8211::LogicalRecord& r =
        ddr ? static_cast<const ISO8211::LogicalRecord&>(file.getDataDescriptiveRecord())
            : file.getCurrentDataRecord();
    // The numbers are copied out because the next ReadRecord refills the same record objects.
    framed.push_back({file.getRecordOffset(), r.get_RecordLength()});
  } while (file.ReadRecord());
  return framed;
}

TEST(FileReading, RoundTripOfLeadersAndDirectoriesWrittenByTheRecordWriter) {
  TempFile out;
  // Covers a record without fields, a tag that occurs twice, and a field of 301 bytes. For the
  // last record the fitted entry map gets three digits for the length 301 and two for the last
  // position, 10 + 4 = 14.
  std::vector<std::vector<FieldBytes>> records = {
      {{"0001", std::string("\x01\x00", 2) + FT}, {"NAME", std::string("ABfirst") + UT + FT}},
      {{"0001", std::string("\x02\x00", 2) + FT}},
      {},
      {{"NAME", std::string("CDsecond") + UT + FT},
       {"NAME", std::string("EF") + UT + FT},
       {"0001", std::string(300, 'x') + FT}},
  };
  {
    // The writer lives in a block of its own, so it is closed and gone before the same file is
    // opened for reading.
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    foundation::TestRecord ddr(file);
    ASSERT_TRUE(ddr.create('L'));
    // Passing false keeps the widths 3 and 4 that create put into the leader, so the DDR is
    // written without fitting.
    ASSERT_NE(ddr.complete({{"0000", std::string("0000;&   Test") + FT},
                            {"0001", description("0100;&   ", "Record id", "", "(b12)")},
                            {"NAME", description("1600;&   ", "Name", "KEY!TEXT", "(A(2),A)")}},
                           false),
              nullptr);
    for (const auto& fields : records) {
      foundation::TestRecord r(file);
      // The widths start as 0 and are replaced by complete, which counts the digits of the longest
      // field and of the last position. Even the record without fields gets widths of 1, since 0
      // has one digit.
      ASSERT_TRUE(r.create('D', 0, 0, 4, 0));
      ASSERT_NE(r.complete(fields), nullptr);
    }
    file.Close();
  }

  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(out.path16()));
  // The DDR counts as record 1, so opening a sound file leaves the number at 1 before any data
  // record is read.
  EXPECT_EQ(file.getRecordNumber(), 1u);
  auto& ddr = file.getDataDescriptiveRecord();
  EXPECT_EQ(ddr.getLeaderIdentifier(), 'L');
  // Leader bytes 5 to 11: the interchange level, the four characters that create passed on, and
  // the field control length, "09".
  EXPECT_EQ(foundation::leaderOf(ddr).substr(5, 7), "3LE1 09");
  EXPECT_EQ(ddr.getNumDescriptions(), 2) << "the file control field has no description";
  EXPECT_NE(ddr.getDataDescriptiveField("NAME"), nullptr);
  // Sums the lengths from the start of the file. Each record has to begin at the sum so far, and
  // the last sum has to be the file size, which together rule out gaps and overlaps.
  std::uint32_t offset = static_cast<std::uint32_t>(ddr.get_RecordLength());
  for (const auto& fields : records) {
    ASSERT_TRUE(file.ReadRecord()) << file.getLastError();
    auto& r = file.getCurrentDataRecord();
    EXPECT_EQ(file.getRecordOffset(), offset);
    EXPECT_EQ(r.getLeaderIdentifier(), 'D');
    EXPECT_EQ(r.getDescriptiveRecord(), &ddr);
    ASSERT_EQ(r.get_numFields(), static_cast<int>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      ASSERT_NE(r.getField(static_cast<int>(i)), nullptr);
      // Fields come back in the order they were written, repeated tags included, with their
      // terminators still part of the content.
      EXPECT_EQ(r.getField(static_cast<int>(i))->getTag(), fields[i].tag);
      EXPECT_EQ(bytesOf(*r.getField(static_cast<int>(i))), fields[i].content);
    }
    // An index past the last field or below zero gives null, so looking up a field needs no range
    // check beforehand.
    EXPECT_EQ(r.getField(static_cast<int>(fields.size())), nullptr);
    EXPECT_EQ(r.getField(-1), nullptr);
    offset += static_cast<std::uint32_t>(r.get_RecordLength());
  }
  EXPECT_EQ(offset, file.getSize());
  // The end of the file is a false result with an empty error. Damage also gives false, but leaves
  // a message.
  EXPECT_FALSE(file.ReadRecord());
  EXPECT_FALSE(file.ReadRecord()) << "and on every further call";
  EXPECT_EQ(file.getLastError(), "");
  EXPECT_EQ(file.getRecordNumber(), 1u + records.size());
}

// Without its DDR no record of a file can be read as its writer meant it; a DDR whose
// leader identifier was damaged is no DDR either.
TEST(FileReading, FirstRecordThatIsNotADdrEndsReadingWithAnError) {
  // Byte 6 of the leader is its identifier. Changing it in an otherwise sound DDR must give the
  // same result as a file that starts with a data record.
  std::string damaged = kDdr + dataRecord("AB", "x");
  damaged[6] = 'D';
  const std::string kFiles[] = {dataRecord("AB", "x"), damaged};
  for (const auto& bytes : kFiles) {
    TempFile in(bytes);
    DataDescriptiveFile file;
    // Open reports only whether the file could be opened, so it succeeds here. The trouble with
    // the first record shows in getLastError and in the record number 0.
    ASSERT_TRUE(file.Open(in.path16()));
    EXPECT_EQ(file.getLastError(),
              "record 1 at byte offset 0: the leader identifier is \"D\", not the L of a data "
              "descriptive record");
    EXPECT_EQ(file.getRecordNumber(), 0u);
    EXPECT_EQ(file.getDataDescriptiveRecord().getNumDescriptions(), 0);
    EXPECT_EQ(file.getCurrentDataRecord().get_numFields(), 0);
    EXPECT_FALSE(file.ReadRecord());
  }
}

TEST(FileReading, LaterDdrBeforeAnyReuseReplacesTheFirst) {
  // Describes XXXX and not NAME, so the lookups below can tell which of the two DDRs is in force.
  const std::string second =
      record('L', {{"XXXX", description("1600;&   ", "Other", "A!B", "(A,A)")}});
  TempFile in(kDdr + dataRecord("AB", "x") + second + dataRecord("CD", "y"));
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(in.path16()));
  // Stays valid across the reads: a later DDR is loaded into the same object, so this reference
  // shows the new descriptions.
  auto& ddr = file.getDataDescriptiveRecord();
  EXPECT_NE(ddr.getDataDescriptiveField("NAME"), nullptr);
  ASSERT_TRUE(file.ReadRecord());
  // This call frames the second DDR. It returns true like any other record, although no new data
  // record comes with it.
  ASSERT_TRUE(file.ReadRecord());
  EXPECT_EQ(ddr.getDataDescriptiveField("NAME"), nullptr);
  EXPECT_NE(ddr.getDataDescriptiveField("XXXX"), nullptr);
  ASSERT_TRUE(file.ReadRecord());
  // Framing needs only the record's own directory, so the fields are still split correctly
  // although the new DDR no longer describes NAME.
  EXPECT_EQ(bytesOf(*file.getCurrentDataRecord().getField(1)), std::string("CDy") + UT + FT);
  EXPECT_FALSE(file.ReadRecord());
}

TEST(FileReading, AfterAnRRecordEveryRecordIsAFieldAreaOfItsDirectory) {
  // The field lengths 3 and 7 apply to both areas that follow, so each of them is built to the
  // same lengths.
  const std::string r = record(
      'R', {{"0001", std::string("\x01\x00", 2) + FT}, {"NAME", std::string("ABone") + UT + FT}});
  const std::string area2 = std::string("\x02\x00", 2) + FT + "CDtwo" + UT + FT;
  const std::string area3 = std::string("L\x00", 2) + FT + "EFsix" + UT + FT;  // not a leader
  TempFile in(kDdr + r + area2 + area3);
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(in.path16()));
  ASSERT_TRUE(file.ReadRecord());
  auto& data = file.getCurrentDataRecord();
  EXPECT_EQ(data.getLeaderIdentifier(), 'R');
  // The first record is whole: 24 + 22 + 1 + 3 + 7 = 57 bytes. Those that reuse its leader count
  // just the field area, 57 - 47 = 10 bytes.
  EXPECT_EQ(data.get_RecordLength(), static_cast<std::int32_t>(r.size()));
  ASSERT_TRUE(file.ReadRecord());
  EXPECT_EQ(file.getRecordOffset(), kDdr.size() + r.size());
  EXPECT_EQ(data.get_RecordLength(), static_cast<std::int32_t>(area2.size()));
  ASSERT_EQ(data.get_numFields(), 2);
  // The reused record has no leader in front, so its first field starts at the record offset
  // itself.
  EXPECT_EQ(data.getField(0)->getData(), file.getView() + kDdr.size() + r.size());
  EXPECT_EQ(bytesOf(*data.getField(1)), std::string("CDtwo") + UT + FT);
  ASSERT_TRUE(file.ReadRecord());
  EXPECT_EQ(bytesOf(*data.getField(1)), std::string("EFsix") + UT + FT);
  EXPECT_EQ(file.getDataDescriptiveRecord().getNumDescriptions(), 2) << "DDR untouched";
  EXPECT_FALSE(file.ReadRecord());
  EXPECT_EQ(file.getLastError(), "");
}

// The reader fills the data record's fields from the numbers it checked while framing, and
// reuses the field objects of the last record: they must be what the record's own directory
// gives, whatever the tag size, tags with a NUL, or a record with more or fewer fields.
// The fields a record's directory gives, read from its digits: tag up to its first NUL,
// length, and position from the base address.
std::vector<ISO8211::Field> directoryFields(const std::uint8_t* leader) {
  // Does not check for digits, so it suits only the sound records built here. Nine digits, the
  // widest number used, still fit an int.
  auto number = [](const std::uint8_t* p, int width) {
    int value = 0;
    for (int i = 0; i < width; ++i)
      value = value * 10 + (p[i] - '0');
    return value;
  };
  // The leader holds the base address in bytes 12 to 16 and the widths of length, position and tag
  // as single digits in bytes 20, 21 and 23. An entry lays them out in another order: tag, length,
  // position.
  const int base = number(leader + 12, 5);
  const int lengthWidth = leader[20] - '0';
  const int positionWidth = leader[21] - '0';
  const int tagWidth = leader[23] - '0';
  const int entrySize = lengthWidth + positionWidth + tagWidth;
  // 25 is the leader and the directory terminator, so a base address of 25 gives no fields. The
  // division drops a partial entry at the end, as the reader does.
  std::vector<ISO8211::Field> fields((base - 25) / entrySize);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::uint8_t* entry = leader + 24 + i * static_cast<std::size_t>(entrySize);
    fields[i].setTag(entry, tagWidth);
    // Positions count from the base address, not from the start of the record. A position of 3
    // under a base address of 47 is byte 50 of the record.
    fields[i].setData(leader + base + number(entry + tagWidth + lengthWidth, positionWidth),
                      number(entry + tagWidth, lengthWidth));
  }
  return fields;
}

TEST(FileReading, DataRecordFieldsAreThoseItsDirectoryGives) {
  const std::string f1 = std::string("\x01\x00", 2) + FT;
  const std::string f2 = std::string("ab") + UT + FT;
  // These cases vary the tag size: seven, three and one character besides four. They also hold a
  // repeated tag, tags with NULs inside or at the end, a record without fields, and numbers of
  // nine digits.
  std::vector<std::string> records = {
      record('D', {{"0001", f1}, {"NAME", f2}, {"NAME", std::string("c") + FT}}),
      record('D', {{"ABCDEFG", f2}}, 2, 3, 7),
      record('D', {}),
      record(
          'D',
          {{std::string("A\0B", 3), f1}, {"ZZZ", f2}, {"QQ ", f1}, {std::string("R\0\0", 3), f2}},
          1, 2, 3),
      record('D', {{"X", f1}, {"Y", f2}}, 3, 4, 1),
      record('D', {{"0001", f1}}, 9, 9, 4),
  };
  // Tags of four characters, NULs among them, under every entry map of one to four digits,
  // each record with more or fewer fields than the last.
  for (int lengthWidth = 1; lengthWidth <= 5; ++lengthWidth) {
    for (int positionWidth = 1; positionWidth <= 5; ++positionWidth) {
      records.push_back(record('D',
                               {{"0001", f1},
                                {std::string("AB\0D", 4), f2},
                                {std::string("\0XYZ", 4), f1},
                                {std::string("Q\0\0\0", 4), f2}},
                               lengthWidth, positionWidth, 4));
      records.push_back(record('D', {{"FRID", f2}}, lengthWidth, positionWidth, 4));
      records.push_back(
          record('D', {{"0001", f1}, {"VRID", f2}, {"ATTV", f1}}, lengthWidth, positionWidth, 4));
    }
  }
  // Field counts on both sides of 32, back and forth.
  for (const int count : {40, 2, 33, 31, 0, 40, 31}) {
    std::vector<FieldBytes> fields;
    for (int i = 0; i < count; ++i)
      fields.push_back({"F" + fixtures::digits(i, 3), i % 2 == 0 ? f1 : f2});
    // The tags run from F000 upwards and the lengths alternate between 3 and 4, so a field object
    // left over from a larger record differs from what the new directory gives.
    records.push_back(record('D', fields));
  }
  // All records go into one file and through one reader, because leftovers of a previous record
  // can show only when the field objects are reused.
  std::string all = kDdr;
  for (const std::string& r : records)
    all += r;
  TempFile in(all);
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(in.path16()));
  for (const std::string& r : records) {
    ASSERT_TRUE(file.ReadRecord()) << file.getLastError();
    auto& data = file.getCurrentDataRecord();
    std::uint8_t* start = file.getView() + file.getRecordOffset();
    // Computed from the same bytes in the reader's view, so the data pointers can be compared as
    // addresses and not just by content.
    const std::vector<ISO8211::Field> reference = directoryFields(start);
    ASSERT_EQ(data.getFieldCount(), static_cast<int>(reference.size())) << r;
    ASSERT_EQ(data.get_numFields(), static_cast<int>(reference.size())) << r;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const ISO8211::Field& got = *data.getField(static_cast<int>(i));
      const ISO8211::Field& want = reference[i];
      // The key covers the tag up to its first NUL, so a tag stored as "AB\0D" has to compare
      // equal to "AB".
      EXPECT_EQ(got.getTagKey(), want.getTagKey()) << r << " field " << i;
      EXPECT_EQ(got.getData(), want.getData()) << r << " field " << i;
      EXPECT_EQ(got.getLength(), want.getLength()) << r << " field " << i;
    }
  }
  EXPECT_FALSE(file.ReadRecord());
  EXPECT_EQ(file.getLastError(), "");
}

TEST(FileReading, RecordLength00000AdvancesByWhatTheDirectorySpans) {
  // The last argument leaves the stated length at 00000. The directory gives 24 + 11 + 1 + 3 = 39
  // bytes, and the reader has to advance by that to find the next record.
  const std::string zero =
      record('D', {{"0001", std::string("\x01\x00", 2) + FT}}, 3, 4, 4, "09", true);
  TempFile in(kDdr + zero + dataRecord("AB", "x"));
  DataDescriptiveFile file;
  const auto framed = frameAll(file, in.path16());
  ASSERT_EQ(framed.size(), 3u) << file.getLastError();
  EXPECT_EQ(framed[1].length, static_cast<std::int32_t>(zero.size()));
  EXPECT_EQ(framed[2].offset, kDdr.size() + zero.size());
}

// A writer that puts a six-digit length into the five-digit place: the directory spans
// the true record, and the reader frames by it.
TEST(FileReading, DirectorySpanningPastTheRecordLengthFramesTheRecord) {
  // Two entries of 22 characters put the base address at 69, and the fields take 3 + 296701 bytes,
  // so the record needs a length of 296773.
  std::string image = record(
      'D', {{"0001", std::string("\x01\x00", 2) + FT}, {"IMG ", std::string(296700, 'p') + FT}}, 9,
      9, 4);
  // The fixture writes all six digits; the writer in question keeps the first five.
  ASSERT_EQ(image.substr(0, 6), "296773");
  // Removes the sixth digit, which leaves 29677 as the stated length and moves everything after it
  // back to its proper offset. The 296773 bytes that remain are the true length.
  image.erase(5, 1);
  const std::int32_t trueLength = static_cast<std::int32_t>(image.size());
  TempFile in(kDdr + image + dataRecord("AB", "x") + std::string(1, FT));
  DataDescriptiveFile file;
  const auto framed = frameAll(file, in.path16());
  ASSERT_EQ(framed.size(), 3u) << file.getLastError();
  EXPECT_EQ(framed[1].length, trueLength);
  // The record after the large one is found only if the reader advanced by the directory's span
  // and not by the stated 29677.
  EXPECT_EQ(framed[2].offset, kDdr.size() + image.size());
  EXPECT_EQ(file.getLastError(), "") << "a tail of one terminator is not a record";
}

TEST(FileReading, RecordLongerThanItsDirectorySpanKeepsTheLeaderLength) {
  // The fields end at byte 55 but the leader states 58. Together with records whose directory
  // spans past the stated length, this shows that the larger of the two decides how far the reader
  // advances.
  std::string image = dataRecord("AB", "x") + "pad";
  image.replace(0, 5, fixtures::digits(static_cast<long>(image.size()), 5));
  TempFile in(kDdr + image + dataRecord("CD", "y"));
  DataDescriptiveFile file;
  const auto framed = frameAll(file, in.path16());
  ASSERT_EQ(framed.size(), 3u) << file.getLastError();
  EXPECT_EQ(framed[1].length, static_cast<std::int32_t>(image.size()));
}

// Some writers pad their last record with fewer bytes than a leader. A longer run of padding
// is what a writer leaves that died before its next record: reading ends with an error
// after the last record.
TEST(FileReading, ShortPaddingEndsTheFileCleanlyAndLongPaddingIsAnInterruptedWrite) {
  // All four are shorter than the 24 bytes of a leader. The NULs need an explicit length, or the
  // strings would end at them.
  const std::string kShort[] = {std::string(1, FT), std::string(23, ' '), std::string(5, '\0'),
                                std::string("\x1e \x00", 3)};
  for (const auto& tail : kShort) {
    TempFile in(kDdr + dataRecord("AB", "x") + tail);
    DataDescriptiveFile file;
    EXPECT_EQ(frameAll(file, in.path16()).size(), 2u);
    EXPECT_EQ(file.getLastError(), "") << tail.size();
  }
  {
    // After an R leader too, where the padding is as long as a reused record.
    TempFile in(kDdr + record('R', {{"0001", std::string(10, 'r') + FT}}) + std::string(11, '\0'));
    DataDescriptiveFile file;
    // The reused record is 11 bytes long, and 11 NULs would fill one exactly. They must still be
    // taken as padding, so the count stays at the DDR and the R record.
    EXPECT_EQ(frameAll(file, in.path16()).size(), 2u);
    EXPECT_EQ(file.getLastError(), "");
  }
  // 55 is the length of the data record in front of the padding, so record 3 would start right
  // behind it.
  const std::string at3 = "record 3 at byte offset " + std::to_string(kDdr.size() + 55) + ": ";
  // 24 bytes is the shortest run that could hold a leader, and so the shortest that is an error.
  // Terminators, blanks and NULs count alike, also mixed, and the last case needs the whole run of
  // 5000002 bytes counted.
  const std::string kLong[] = {std::string(24, '\0'), std::string(24, ' '), std::string(30, FT),
                               std::string("\x1e\x1e") + std::string(5000000, '\0')};
  for (const auto& tail : kLong) {
    TempFile in(kDdr + dataRecord("AB", "x") + tail);
    DataDescriptiveFile file;
    EXPECT_EQ(frameAll(file, in.path16()).size(), 2u);
    EXPECT_EQ(file.getLastError(),
              at3 + std::to_string(tail.size()) + " bytes of padding where a record should start");
  }
  // A file of padding alone has no DDR, however short.
  const std::string kAlone[] = {std::string(10, '\0'), std::string(100, '\0')};
  for (const auto& bytes : kAlone) {
    TempFile in(bytes);
    DataDescriptiveFile file;
    EXPECT_TRUE(frameAll(file, in.path16()).empty());
    // rfind with position 0 matches only at the start of the message, so this checks the place
    // named and leaves the reason after it open.
    EXPECT_EQ(file.getLastError().rfind("record 1 at byte offset 0: ", 0), 0u)
        << file.getLastError();
  }
}

TEST(FileReading, OpenFailuresSayWhyAndReadNothing) {
  // One reader goes through both failures in turn, so the second Open also shows that its message
  // replaces the one from the first.
  TempFile empty;
  DataDescriptiveFile file;
  EXPECT_FALSE(file.Open(u"/nonexistent/iso8211/in.000"));
  // Looks for the part that names the path and leaves the rest of the message free.
  EXPECT_NE(file.getLastError().find("cannot open /nonexistent/iso8211/in.000"), std::string::npos)
      << file.getLastError();
  EXPECT_FALSE(file.ReadRecord());
  EXPECT_FALSE(file.Open(empty.path16()));
  EXPECT_NE(file.getLastError().find("empty"), std::string::npos) << file.getLastError();
  EXPECT_FALSE(file.ReadRecord());
  // After a failed Open the reader holds no view of a file, so its capacity is 0 as well.
  EXPECT_EQ(file.getCapacity(), 0u);
}

TEST(FileReading, OpenAgainForgetsTheRecordsOfTheLastFile) {
  TempFile first(kDdr + dataRecord("AB", "x"));
  // Has a DDR with only the file control field, so a description still found after the second Open
  // could come only from the first file.
  TempFile second(record('L', {{"0000", std::string("0000;&   Other") + FT}}) +
                  dataRecord("CD", "y"));
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(first.path16()));
  ASSERT_TRUE(file.ReadRecord());
  ASSERT_TRUE(file.Open(second.path16()));
  EXPECT_EQ(file.getDataDescriptiveRecord().getNumDescriptions(), 0);
  EXPECT_EQ(file.getDataDescriptiveRecord().getDataDescriptiveField("NAME"), nullptr);
  // Counting starts again with the new DDR; carried over from the first file, the number would be
  // 3.
  EXPECT_EQ(file.getRecordNumber(), 1u);
  ASSERT_TRUE(file.ReadRecord());
  EXPECT_EQ(bytesOf(*file.getCurrentDataRecord().getField(1)), std::string("CDy") + UT + FT);
}

// Damaged records: reading stops at them, never outside the file, with a message that says
// what was wrong and where.
struct DamagedCase {
  const char* what;
  std::string bytes;     // the whole file
  // The DDR is included, so 1 means that reading stopped at the first data record, and 0 that the
  // DDR itself is damaged.
  std::size_t framed;    // records read before the damaged one
  std::string expected;  // the whole message
};

// Overwrites bytes without changing the length, so the offsets of everything else stay true and
// calls can be nested. The offset must lie inside the string, as replace throws beyond its end.
std::string withBytes(std::string s, std::size_t offset, const std::string& replacement) {
  return s.replace(offset, replacement.size(), replacement);
}

TEST(FileReading, DamagedLeadersAndDirectoriesEndReadingWithTheirPlace) {
  // Offsets used by the cases: record length at 0, base address at 12, entry map at 20. Entry 0
  // has its tag at 24, its length at 28 and its position at 31; entry 1 has them at 35, 39 and 42.
  // The field area is bytes 47 to 54.
  const std::string d = dataRecord("AB", "x");  // 24 + 22 + 1 + 3 + 5 = 55 bytes
  const std::string at2 = "record 2 at byte offset " + std::to_string(kDdr.size()) + ": ";
  const std::string at1 = "record 1 at byte offset 0: ";
  const std::string reusing = record('R', {{"0001", std::string(10, 'r') + FT}});  // 47 bytes
  // Exactly the 11 bytes that the leader of `reusing` gives a record after it, so the two can be
  // followed by more of the same kind.
  const std::string reusedRecord = std::string(10, 's') + FT;
  // The numbers in the messages follow from the layout of d. A length of 999 in entry 1 ends at 47
  // + 3 + 999 = 1049, and in entry 0 at 47 + 999 = 1046. Lengths 5 and 5 make 10, more than the 8
  // bytes of the area; lengths 8 and 0 make 9, as an empty field counts one. Where two entries are
  // damaged, the earlier one is named. A sound record placed after the damaged one must not be
  // read.
  const DamagedCase kCases[] = {
      {"short tail", kDdr + "00055 D", 1, at2 + "only 7 bytes left, too few for a 24-byte leader"},
      {"record length not digits", kDdr + withBytes(d, 0, "0a055") + d, 1,
       at2 + "the record length \"0a055\" is not a number"},
      {"base address not digits", kDdr + withBytes(d, 12, "00 47") + d, 1,
       at2 + "the base address of field area \"00 47\" is not a number"},
      {"record length with a byte just above the digits", kDdr + withBytes(d, 4, ":") + d, 1,
       at2 + "the record length \"0005:\" is not a number"},
      {"record length with a byte just above the digits earlier", kDdr + withBytes(d, 3, ":") + d,
       1, at2 + "the record length \"000:5\" is not a number"},
      {"base address with a byte just below the digits", kDdr + withBytes(d, 16, "/") + d, 1,
       at2 + "the base address of field area \"0004/\" is not a number"},
      {"base address with a byte just above the digits", kDdr + withBytes(d, 16, ":") + d, 1,
       at2 + "the base address of field area \"0004:\" is not a number"},
      {"field control length of the DDR", withBytes(kDdr, 10, "x9"), 0,
       at1 + "the field control length \"x9\" is not a number"},
      {"entry map not digits", kDdr + withBytes(d, 20, "3\x01"), 1,
       at2 + "the entry map \"3\\x0104\" does not give its sizes as digits"},
      {"entry map adds up to 0", kDdr + withBytes(d, 20, "0000"), 1,
       at2 + "the entry map sizes add up to 0"},
      {"size of field tag above 7", kDdr + withBytes(d, 20, "0008"), 1,
       at2 + "the size of field tag 8 is not 1 to 7"},
      {"size of field tag 0", kDdr + withBytes(d, 20, "3400"), 1,
       at2 + "the size of field tag 0 is not 1 to 7"},
      {"base address inside the leader", kDdr + withBytes(d, 12, "00020"), 1,
       at2 + "the base address of field area 20 lies inside the leader"},
      {"directory past the end of the file", kDdr + withBytes(d, 12, "00099"), 1,
       at2 + "the directory runs past the end of the file (base address of field area 99, "
             "55 bytes left)"},
      {"directory past the end of the record", kDdr + withBytes(d, 0, "00040") + d, 1,
       at2 + "the directory runs past the end of the record (base address of field area 47, "
             "record length 40)"},
      {"field length not digits", kDdr + withBytes(d, 28, "0x3"), 1,
       at2 + "directory entry 0 (tag \"0001\"): the field length \"0x3\" is not a number"},
      {"field position not digits", kDdr + withBytes(d, 42, "00-3"), 1,
       at2 + "directory entry 1 (tag \"NAME\"): the field position \"00-3\" is not a number"},
      {"field past the end of the file", kDdr + withBytes(d, 39, "999"), 1,
       at2 + "directory entry 1 (tag \"NAME\"): the field runs past the end of the file (it "
             "ends at byte 1049 of the record, 55 bytes left)"},
      {"a field past the end before a later entry that is not a number",
       kDdr + withBytes(withBytes(d, 28, "999"), 42, "00-3"), 1,
       at2 + "directory entry 0 (tag \"0001\"): the field runs past the end of the file (it "
             "ends at byte 1046 of the record, 55 bytes left)"},
      {"fields that overlap", kDdr + withBytes(d, 28, "005"), 1,
       at2 + "the fields overlap: their lengths (each at least 1) add up to 10 bytes, more "
             "than the 8 bytes of the field area"},
      {"a field of no bytes counts one", kDdr + withBytes(withBytes(d, 28, "008"), 39, "000"), 1,
       at2 + "the fields overlap: their lengths (each at least 1) add up to 9 bytes, more "
             "than the 8 bytes of the field area"},
      {"record past the end of the file", kDdr + withBytes(d, 0, "00090"), 1,
       at2 + "the record runs past the end of the file (record length 90, 55 bytes left)"},
      {"record cut short", kDdr + d.substr(0, 50), 1,
       at2 + "directory entry 1 (tag \"NAME\"): the field runs past the end of the file (it "
             "ends at byte 55 of the record, 50 bytes left)"},
      {"empty reused field area", kDdr + record('R', {}) + d, 2,
       "record 3 at byte offset " + std::to_string(kDdr.size() + 25) +
           ": the reused leader and directory give the record no bytes"},
      {"reused record cut short",
       kDdr + record('R', {{"0001", std::string(10, 'r') + FT}}) + "0123456", 2,
       "record 3 at byte offset " + std::to_string(kDdr.size() + 47) +
           ": the record runs past the end of the file (record length 11 from the reused "
           "leader, 7 bytes left)"},
      {"reused record of NULs and blanks",
       kDdr + reusing + std::string(5, ' ') + std::string(6, '\0') + reusedRecord, 2,
       "record 3 at byte offset " + std::to_string(kDdr.size() + 47) +
           ": the record holds only NUL and blank bytes, no field terminator"},
      {"padding after reused records", kDdr + reusing + reusedRecord + std::string(30, '\0'), 3,
       "record 4 at byte offset " + std::to_string(kDdr.size() + 58) +
           ": 30 bytes of padding where a record should start"},
      {"garbage after the records", kDdr + d + "garbage", 2,
       "record 3 at byte offset " + std::to_string(kDdr.size() + d.size()) +
           ": only 7 bytes left, too few for a 24-byte leader"},
      {"hostile bytes are escaped", kDdr + withBytes(d, 0, "\xff\"\\\n0"), 1,
       at2 + "the record length \"\\xff\\x22\\x5c\\x0a0\" is not a number"},
  };
  for (const auto& c : kCases) {
    TempFile in(c.bytes);
    DataDescriptiveFile file;
    const auto framed = frameAll(file, in.path16());
    EXPECT_EQ(framed.size(), c.framed) << c.what;
    EXPECT_EQ(file.getLastError(), c.expected) << c.what;
    // A further call must not try again from the next bytes: the reader stays stopped and keeps
    // its first message.
    EXPECT_FALSE(file.ReadRecord()) << c.what;
    EXPECT_EQ(file.getLastError(), c.expected) << c.what << ": the error stays";
    // The current record is emptied by the failure, also where a sound data record had been read
    // before it, so its fields cannot be mistaken for those of the damaged one.
    EXPECT_EQ(file.getCurrentDataRecord().get_numFields(), 0) << c.what;
    EXPECT_TRUE(file.getCurrentDataRecord().getFieldCount() == 0) << c.what;
  }
}

// The bytes of a leader or directory place as a message quotes them.
std::string quoted(const std::string& s) {
  // The quote and the backslash are escaped along with the unprintable bytes, so the end of the
  // quoted text stays unambiguous.
  static const char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  for (const char ch : s) {
    // Plain char may be signed. Without the cast a byte such as 0xff would be negative and its
    // upper half would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      q += ch;
    } else {
      // Two digits for each byte, high half first: 0x0a becomes \x0a and a quote becomes \x22.
      q += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    }
  }
  return q + "\"";
}

// Any digit place of any entry, under entry maps of one to five digits each: a byte that
// is not a digit (just below or above the digits, or far from them) names its entry and
// number, whatever the other entries hold.
TEST(FileReading, NonDigitInAnyPlaceOfAnEntryIsNamed) {
  const std::string at2 = "record 2 at byte offset " + std::to_string(kDdr.size()) + ": ";
  // The field positions are 0, 3 and 8 and the lengths are below 10, so every number still fits an
  // entry map of one digit each.
  const std::vector<FieldBytes> fields = {{"0001", std::string("\x01\x00", 2) + FT},
                                          {"NAME", std::string("ABx") + UT + FT},
                                          {"ATTF", std::string("\x05\x00z") + FT}};
  const char kNotDigits[] = {'/', ':', ' ', '\0', '\x7f', '\xba', '\xff', 'A', '\x80'};
  // Runs on across all widths, entries and places instead of starting again, so each byte meets
  // many different places. There are 3 * 150 = 450 places in all, which uses each of the nine
  // bytes 50 times.
  std::size_t next = 0;
  for (int lengthWidth = 1; lengthWidth <= 5; ++lengthWidth) {
    for (int positionWidth = 1; positionWidth <= 5; ++positionWidth) {
      const std::string d = record('D', fields, lengthWidth, positionWidth, 4);
      const std::size_t entrySize = static_cast<std::size_t>(4 + lengthWidth + positionWidth);
      for (std::size_t e = 0; e < fields.size(); ++e) {
        for (int place = 0; place < lengthWidth + positionWidth; ++place) {
          // Skips the leader, the entries before this one and the tag. With widths 3 and 4, entry
          // 1 and place 3 this is 24 + 11 + 4 + 3 = 42, the first digit of the position.
          const std::size_t at = 24 + e * entrySize + 4 + static_cast<std::size_t>(place);
          const std::string bad =
              withBytes(d, at, std::string(1, kNotDigits[next++ % sizeof kNotDigits]));
          const bool inLength = place < lengthWidth;
          // The message quotes the whole number and not just the bad byte, so the full width is
          // cut from the damaged record.
          const std::string number =
              inLength ? bad.substr(24 + e * entrySize + 4, static_cast<std::size_t>(lengthWidth))
                       : bad.substr(24 + e * entrySize + 4 + static_cast<std::size_t>(lengthWidth),
                                    static_cast<std::size_t>(positionWidth));
          const std::string where = std::to_string(lengthWidth) + "/" +
                                    std::to_string(positionWidth) + " entry " + std::to_string(e) +
                                    " place " + std::to_string(place);
          // A sound record follows the damaged one, so a reader that skipped ahead would show a
          // count above 1.
          TempFile in(kDdr + bad + dataRecord("CD", "y"));
          DataDescriptiveFile file;
          EXPECT_EQ(frameAll(file, in.path16()).size(), 1u) << where;
          EXPECT_EQ(file.getLastError(), at2 + "directory entry " + std::to_string(e) + " (tag \"" +
                                             fields[e].tag + "\"): the field " +
                                             (inLength ? "length " : "position ") + quoted(number) +
                                             " is not a number")
              << where;
        }
      }
    }
  }
}

// A directory that spans past a stated length frames the record, under entry maps read in
// one pass or the other way.
TEST(FileReading, DirectorySpanningPastAShortStatedLengthFramesTheRecord) {
  for (const auto& [lengthWidth, positionWidth] :
       {std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 4}, std::pair{4, 4}, std::pair{5, 6}}) {
    std::string image = record(
        'D', {{"0001", std::string("\x01\x00", 2) + FT}, {"NAME", std::string("ABx") + UT + FT}},
        lengthWidth, positionWidth, 4);
    const auto trueLength = static_cast<std::int32_t>(image.size());
    // States three bytes too few, for example 52 instead of 55 under widths 3 and 4. The directory
    // still lies inside the stated length, and only the last field reaches past it, which is not
    // an error.
    image.replace(0, 5, fixtures::digits(trueLength - 3, 5));
    TempFile in(kDdr + image + dataRecord("CD", "y"));
    DataDescriptiveFile file;
    const auto framed = frameAll(file, in.path16());
    const std::string where = std::to_string(lengthWidth) + "/" + std::to_string(positionWidth);
    ASSERT_EQ(framed.size(), 3u) << where << ": " << file.getLastError();
    EXPECT_EQ(framed[1].length, trueLength) << where;
    // The next record has to start after the true length; at the stated one the reader would look
    // for a leader three bytes too early.
    EXPECT_EQ(framed[2].offset, kDdr.size() + image.size()) << where;
  }
}

TEST(FileReading, DamagedEntryIsNamedWhateverTheWidthsOfTheEntryMap) {
  // Entry maps whose numbers are read by loops of fixed and of run-time widths.
  const std::string at2 = "record 2 at byte offset " + std::to_string(kDdr.size()) + ": ";
  for (const auto& [lengthWidth, positionWidth] :
       {std::pair{1, 1}, std::pair{2, 3}, std::pair{4, 6}, std::pair{5, 6}, std::pair{4, 7},
        std::pair{9, 9}}) {
    const std::string d = record(
        'D', {{"0001", std::string("\x01\x00", 2) + FT}, {"NAME", std::string("ABx") + UT + FT}},
        lengthWidth, positionWidth, 4);
    // With widths 2 and 3 an entry has 9 characters, so entry 1 starts at 33 and its position at
    // 33 + 4 + 2 = 39.
    const std::size_t entry1 = 24 + static_cast<std::size_t>(4 + lengthWidth + positionWidth);
    const std::size_t position1 = entry1 + 4 + static_cast<std::size_t>(lengthWidth);
    const std::string digits = d.substr(position1, static_cast<std::size_t>(positionWidth));
    const std::string where = std::to_string(lengthWidth) + "/" + std::to_string(positionWidth);
    {
      // The undamaged record is read first under the same entry map, so the failure further down
      // can come only from the one byte changed there.
      TempFile in(kDdr + d);
      DataDescriptiveFile file;
      EXPECT_EQ(frameAll(file, in.path16()).size(), 2u) << where;
      EXPECT_EQ(file.getLastError(), "") << where;
    }
    // Changes the last digit only: the position "003" becomes "00-". With a width of 1 the minus
    // sign is the entire number.
    const std::string bad = withBytes(d, position1 + digits.size() - 1, "-");
    TempFile in(kDdr + bad);
    DataDescriptiveFile file;
    EXPECT_EQ(frameAll(file, in.path16()).size(), 1u) << where;
    EXPECT_EQ(file.getLastError(), at2 + "directory entry 1 (tag \"NAME\"): the field position \"" +
                                       digits.substr(0, digits.size() - 1) + "-\" is not a number")
        << where;
  }
}

// Entries of nine-digit numbers whose every byte lies far below the digits: the first is
// named, and the numbers read from them, however large, are never added up past int64.
TEST(FileReading, ManyEntriesOfWideNumbersThatAreNotDigitsNameTheFirst) {
  const std::string at2 = "record 2 at byte offset " + std::to_string(kDdr.size()) + ": ";
  // Forty entries, so that adding up their numbers before checking the digits would pile up very
  // large values.
  std::vector<FieldBytes> fields(40, FieldBytes{"ATTF", std::string("x") + FT});
  std::string d = record('D', fields, 9, 9, 4);
  // An entry is 4 + 9 + 9 = 22 characters. The tag is left alone, because the message has to name
  // it, and the 18 characters of length and position are replaced.
  for (std::size_t e = 0; e < fields.size(); ++e)
    d.replace(24 + e * 22 + 4, 18, std::string(18, '\x01'));
  TempFile in(kDdr + d);
  DataDescriptiveFile file;
  EXPECT_EQ(frameAll(file, in.path16()).size(), 1u);
  EXPECT_EQ(file.getLastError(), at2 + "directory entry 0 (tag \"ATTF\"): the field length " +
                                     quoted(std::string(9, '\x01')) + " is not a number");
}

// Every real file frames whole: its records follow one another without a gap, up to the
// end of the file or a short tail of padding, and the reader's span rule agrees with the
// leader wherever the leader is sound.
TEST(CorpusFraming, EveryFileFramesWholeWithItsRecordCount) {
  const auto files = fixtures::corpusFiles();
  // Without a corpus the test is skipped and not failed, so the suite also runs where those files
  // are absent.
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& path : files) {
    const std::u16string path16 = path.u16string();
    DataDescriptiveFile file;
    const auto framed = frameAll(file, path16);
    const std::string name = path.filename().string();
    EXPECT_EQ(file.getLastError(), "") << name;
    ASSERT_FALSE(framed.empty()) << name;
    std::uint64_t end = 0;
    for (const auto& f : framed) {
      // Each record must begin where the one before it ended, starting from 0, so the DDR is
      // checked too.
      EXPECT_EQ(f.offset, end) << name;
      end += static_cast<std::uint64_t>(f.length);
    }
    const std::uint64_t size = file.getSize();
    // Has to stop the test if it fails: the subtraction after it is unsigned and would wrap to a
    // huge value if the records ran past the file.
    ASSERT_LE(end, size) << name;
    EXPECT_LT(size - end, 24u) << name << ": only a short tail may follow the last record";

    // The count from the leaders alone: one record per leader length, from the start.
    const std::uint8_t* view = file.getView();
    std::size_t byLeader = 0;
    std::uint64_t at = 0;
    // Enters only while a whole leader fits before the end of the last record, so the five digits
    // read are inside the view.
    while (at + 24 <= end) {
      const auto stated = ISO8211::readNumber(view + at, 5);
      // Stops at a number that cannot be read, which gives -1, and at a stated length of 0, which
      // would never advance.
      if (stated <= 0) break;
      at += static_cast<std::uint64_t>(stated);
      ++byLeader;
    }
    // For this file the count is stated outright and is not compared with the count from the
    // leaders.
    if (name == "SMALLA01.IMG") {
      EXPECT_EQ(framed.size(), 2u) << "its DDR and one image record";
    } else {
      EXPECT_EQ(framed.size(), byLeader) << name;
    }
  }
}

}  // namespace
