// Framing record images held in memory, without a file: leader, directory and fields.
#include "iso8211/records/LogicalRecord.h"

#include "iso8211/records/DataDescriptiveFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::FT;
using fixtures::record;
using fixtures::UT;
using ISO8211::Directory;
using ISO8211::Field;
using ISO8211::readNumber;
using ISO8211::writeNumber;

// Takes the bytes by length rather than up to a NUL, so the unit and field terminators, and a NUL
// inside binary data, take part in the comparison.
std::string text(const Field& f) {
  return std::string(reinterpret_cast<const char*>(f.getData()),
                     static_cast<size_t>(f.getLength()));
}

TEST(LeaderNumbers, ReadDigitsAndRefuseAnythingElse) {
  // Bytes 0 to 3 hold "0012", byte 4 the blank and bytes 5 and 6 "9a". Width 4 reads 12, width 5
  // takes in the blank and fails, and a width of 0 reads as 0 without looking at a byte.
  const Bytes digits = fixtures::bytes("0012 9a");
  EXPECT_EQ(readNumber(digits.data(), 4), 12);
  EXPECT_EQ(readNumber(digits.data(), 0), 0);
  EXPECT_EQ(readNumber(digits.data(), 5), -1) << "blank";
  EXPECT_EQ(readNumber(digits.data() + 5, 2), -1) << "letter";
  // The -1 here is the failure result, given because the minus sign is not a digit, and not a
  // number read with its sign.
  const Bytes minus = fixtures::bytes("-1");
  EXPECT_EQ(readNumber(minus.data(), 2), -1);
}

TEST(LeaderNumbers, WriteZeroPaddedAndRefuseWhatDoesNotFit) {
  // One byte more than the widest number written below: the last '#' shows that writing five
  // digits leaves the sixth byte alone.
  Bytes out = fixtures::bytes("######");
  EXPECT_TRUE(writeNumber(out.data(), 5, 191));
  EXPECT_EQ(std::string(out.begin(), out.end()), "00191#");
  // 100 needs three digits. The value is refused before the first digit is placed, so a caller
  // never finds half a number in a leader.
  EXPECT_FALSE(writeNumber(out.data(), 2, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "00191#") << "nothing written";
  EXPECT_TRUE(writeNumber(out.data(), 5, 99999));
  EXPECT_FALSE(writeNumber(out.data(), 5, 100000));
  // A width of 0 can hold the value 0 and nothing else, which mirrors readNumber giving 0 for that
  // width.
  EXPECT_TRUE(writeNumber(out.data(), 0, 0));
  EXPECT_FALSE(writeNumber(out.data(), 0, 1));
  EXPECT_TRUE(ISO8211::fitsNumber(999999999, 9));
  EXPECT_FALSE(ISO8211::fitsNumber(1000000000, 9));
}

// Records after a DDR of no descriptions, read from a file: the one framing there is.
class FramedImages {
 public:
  // Open frames the DDR put in front of the records, so the first call of next gives the first
  // record of `records`.
  explicit FramedImages(const std::string& records)
      : m_file(record('L', {{"0000", std::string("0000;&   x") + FT}}) + records) {
    m_ddf.Open(m_file.path16());
  }
  // The next data record, or null.
  const ISO8211::DataRecord* next() {
    // The pointer leads to the one data record object of the reader. A further call refills it, so
    // what was read through an earlier pointer then shows the newer record.
    return m_ddf.ReadRecord() ? &m_ddf.getCurrentDataRecord() : nullptr;
  }
  // Where the first data record begins in the file.
  const std::uint8_t* image() {
    // The DDR begins at offset 0, so its length is also the offset of the record after it.
    return m_ddf.getView() + m_ddf.getDataDescriptiveRecord().get_RecordLength();
  }
  ISO8211::DataDescriptiveFile& file() { return m_ddf; }

 private:
  // Must stay declared before m_ddf: members are built in this order and destroyed in reverse, so
  // the file exists before it is opened and outlives its reader.
  fixtures::TempFile m_file;
  ISO8211::DataDescriptiveFile m_ddf;
};

TEST(FramedImage, FieldsPointIntoTheImageWithTheirTerminators) {
  const std::string image = record(
      'D', {{"0001", std::string("\x01\x02") + FT}, {"VRID", std::string("ab") + UT + "c" + FT}});
  FramedImages f(image);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->get_numFields(), 2);
  ASSERT_EQ(r->getFieldCount(), 2);
  EXPECT_STREQ(r->getField(0)->getTag(), "0001");
  EXPECT_EQ(r->getField(0)->getLength(), 3);
  // The field area begins at 24 + 2 * 11 + 1 = 47: the leader, two entries of 4 + 3 + 4
  // characters, and the terminator of the directory.
  EXPECT_EQ(r->getField(0)->getData(), f.image() + 24 + 2 * 11 + 1);
  EXPECT_STREQ(r->getField(1)->getTag(), "VRID");
  EXPECT_EQ(text(*r->getField(1)), std::string("ab") + UT + "c" + FT);
  // getDataEnd is one past the last byte of the field, so for the last field it meets the end of
  // the record.
  EXPECT_EQ(r->getField(1)->getDataEnd(), f.image() + image.size());
  EXPECT_EQ(r->get_RecordLength(), static_cast<std::int32_t>(image.size()));
  EXPECT_EQ(r->getLeaderIdentifier(), 'D');
}

TEST(FramedImage, BaseAddress25HasNoEntriesAndNoFields) {
  // With no fields the record is the 24-byte leader and the directory terminator, hence 25 bytes
  // and a base address of 25.
  const std::string image = record('D', {});
  ASSERT_EQ(image.size(), 25u);
  FramedImages f(image);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_numFields(), 0);
  EXPECT_EQ(r->getFieldCount(), 0);
  EXPECT_EQ(r->get_RecordLength(), 25);
}

TEST(FramedImage, TrailingPartialEntryIsIgnored) {
  // One entry of 11 characters plus 5 stray ones before the terminator.
  std::string image = record('D', {{"AAAA", std::string("x") + FT}});
  // The inserted bytes move the field area from 36 to 41 and the end from 38 to 43, so both
  // numbers are rewritten in place. The entry count is then 16 / 11 = 1, and the five left over
  // belong to no entry.
  image.insert(24 + 11, "ZZ001");
  image.replace(12, 5, "00041");
  image.replace(0, 5, "00043");
  FramedImages f(image);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->get_numFields(), 1);
  EXPECT_EQ(text(*r->getField(0)), std::string("x") + FT);
}

TEST(FramedImage, RecordLength00000IsWhatTheDirectorySpans) {
  const std::string image =
      record('D', {{"AAAA", std::string("12345") + FT}, {"BBBB", std::string("6789") + FT}}, 3, 4,
             4, "09", true);
  // Makes sure the fixture really left the length at zero. The reader must then find 47 + 6 + 5 =
  // 58 bytes from the base address and the two fields.
  ASSERT_EQ(image.substr(0, 5), "00000");
  FramedImages f(image);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_RecordLength(), static_cast<std::int32_t>(image.size()));
}

TEST(FramedImage, ReusingRecordTakesPositionsFromTheEarlierDirectory) {
  const std::string first =
      record('R', {{"AAAA", std::string("12") + FT}, {"BBBB", std::string("345") + FT}});
  // Has no leader of its own. Its fields are 3 and 4 bytes long like those of `first`, because the
  // earlier directory cuts it up.
  const std::string area = std::string("xy") + FT + "uvw" + FT;
  FramedImages f(first + area);
  ASSERT_NE(f.next(), nullptr);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  const std::int32_t base = 24 + 2 * 11 + 1;
  ASSERT_EQ(r->getFieldCount(), 2);
  EXPECT_EQ(r->getField(0)->getData(), f.image() + first.size());
  EXPECT_EQ(text(*r->getField(1)), std::string("uvw") + FT);
  // A reused record is only the field area: 54 - 47 = 7 bytes.
  EXPECT_EQ(r->get_RecordLength(), static_cast<std::int32_t>(first.size()) - base);
  EXPECT_EQ(r->getLeaderIdentifier(), 'R');
}

TEST(FramedImage, TheNextRecordReplacesTheFieldsOfTheLast) {
  const std::string a =
      record('D', {{"AAAA", std::string("1") + FT}, {"BBBB", std::string("2") + FT}});
  const std::string b = record('D', {{"CCCC", std::string("3") + FT}});
  FramedImages f(a + b);
  ASSERT_NE(f.next(), nullptr);
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  // One field, not two: the second field of the earlier record must not linger in the reused
  // record object.
  ASSERT_EQ(r->getFieldCount(), 1);
  EXPECT_STREQ(r->getField(0)->getTag(), "CCCC");
  EXPECT_EQ(r->getField(0)->getData(), f.image() + a.size() + 24 + 11 + 1);
  EXPECT_EQ(f.next(), nullptr);
}

TEST(DirectoryEntries, TagsOfEverySizeAndWidthsUpToNineDigits) {
  // Tag size 1 and 9-digit lengths and positions; tag size 7.
  FramedImages f(record('D', {{"A", std::string("1") + FT}}, 9, 9, 1) +
                 record('D', {{"ABCDEFG", std::string("12") + FT}}, 1, 1, 7));
  const ISO8211::DataRecord* r = f.next();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->getFieldCount(), 1);
  EXPECT_STREQ(r->getField(0)->getTag(), "A");
  EXPECT_EQ(r->getField(0)->getLength(), 2);
  r = f.next();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->getFieldCount(), 1);
  EXPECT_STREQ(r->getField(0)->getTag(), "ABCDEFG");
  EXPECT_EQ(r->getField(0)->getLength(), 3);
}

TEST(DirectoryEntries, SetEntryWritesTheTagPaddedAndNumbersZeroPadded) {
  std::string image = record('D', {{"AAAA", std::string("1") + FT}});
  // The directory works on this buffer itself, so the bytes are compared after setEntry to see
  // what was written.
  Bytes bytes = fixtures::bytes(image);
  Directory d;
  d.parse(bytes.data());
  d.setEntry(0, ISO8211::packTag("XY"), 7, 42);
  // The entry is bytes 24 to 34. The explicit length of 4 keeps the two NULs that pad "XY" to the
  // tag size; 7 becomes "007" and 42 becomes "0042".
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 35),
            std::string("XY\0\0", 4) + "0070042");
  // A tag longer than the tag size is cut to its first four characters, while 123 and 4567 fill
  // their places exactly.
  d.setEntry(0, ISO8211::packTag("LONGTAG"), 123, 4567);
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 35), "LONG1234567");
}

TEST(Fields, CopyTakesTagPointerAndLengthAndSetTagStopsAtSeven) {
  const std::uint8_t bytes[] = {'a', 0x1E};
  Field f;
  EXPECT_STREQ(f.getTag(), "");
  EXPECT_EQ(f.getData(), nullptr);
  f.setTag("TOOLONGTAG");
  EXPECT_STREQ(f.getTag(), "TOOLONG");
  EXPECT_EQ(f.getTagKey(), ISO8211::packTag("TOOLONG"));
  // setTag cuts a long tag to seven characters, but packTag answers eight with kLongTag, so the
  // key of an overlong name is not that of its first seven characters.
  EXPECT_EQ(ISO8211::packTag("TOOLONGX"), ISO8211::kLongTag);
  // The given length is an upper bound: the tag ends at the NUL, and what follows it does not
  // reach the key.
  f.setTag("AB\0CD", 5);
  EXPECT_STREQ(f.getTag(), "AB");
  EXPECT_EQ(f.getTagKey(), ISO8211::packTag("AB"));
  f.setData(bytes, 2);
  // The copy points at the same bytes and does not own them, so the array has to outlive both
  // fields.
  Field copy(f);
  EXPECT_STREQ(copy.getTag(), "AB");
  EXPECT_EQ(copy.getData(), bytes);
  EXPECT_EQ(copy.getDataEnd(), bytes + 2);
  Field assigned;
  assigned = f;
  EXPECT_EQ(assigned.getLength(), 2);
}

}  // namespace
