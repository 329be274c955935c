// Framing record images held in memory, without a file: leader, directory and fields.
#include "iso8211/records/LogicalRecord.h"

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
using ISO8211::LogicalRecord;
using ISO8211::readNumber;
using ISO8211::writeNumber;

std::string text(const Field& f) {
  return std::string(reinterpret_cast<const char*>(f.getData()), static_cast<size_t>(f.m_length));
}

TEST(LeaderNumbers, ReadDigitsAndRefuseAnythingElse) {
  const Bytes digits = fixtures::bytes("0012 9a");
  EXPECT_EQ(readNumber(digits.data(), 4), 12);
  EXPECT_EQ(readNumber(digits.data(), 0), 0);
  EXPECT_EQ(readNumber(digits.data(), 5), -1) << "blank";
  EXPECT_EQ(readNumber(digits.data() + 5, 2), -1) << "letter";
  const Bytes minus = fixtures::bytes("-1");
  EXPECT_EQ(readNumber(minus.data(), 2), -1);
}

TEST(LeaderNumbers, WriteZeroPaddedAndRefuseWhatDoesNotFit) {
  Bytes out = fixtures::bytes("######");
  EXPECT_TRUE(writeNumber(out.data(), 5, 191));
  EXPECT_EQ(std::string(out.begin(), out.end()), "00191#");
  EXPECT_FALSE(writeNumber(out.data(), 2, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "00191#") << "nothing written";
  EXPECT_TRUE(writeNumber(out.data(), 5, 99999));
  EXPECT_FALSE(writeNumber(out.data(), 5, 100000));
  EXPECT_TRUE(writeNumber(out.data(), 0, 0));
  EXPECT_FALSE(writeNumber(out.data(), 0, 1));
  EXPECT_TRUE(ISO8211::fitsNumber(999999999, 9));
  EXPECT_FALSE(ISO8211::fitsNumber(1000000000, 9));
}

TEST(FramedImage, FieldsPointIntoTheImageWithTheirTerminators) {
  Bytes image = fixtures::bytes(record(
      'D', {{"0001", std::string("\x01\x02") + FT}, {"VRID", std::string("ab") + UT + "c" + FT}}));
  LogicalRecord r;
  r.attach(image.data(), false);
  r.readFields();
  ASSERT_EQ(r.get_numFields(), 2);
  ASSERT_EQ(r.m_fields.size(), 2u);
  EXPECT_STREQ(r.m_fields[0]->m_tag, "0001");
  EXPECT_EQ(r.m_fields[0]->m_length, 3);
  EXPECT_EQ(r.m_fields[0]->getData(), image.data() + 24 + 2 * 11 + 1);
  EXPECT_STREQ(r.m_fields[1]->m_tag, "VRID");
  EXPECT_EQ(text(*r.m_fields[1]), std::string("ab") + UT + "c" + FT);
  EXPECT_EQ(r.m_fields[1]->getDataEnd(), image.data() + image.size());
  EXPECT_EQ(r.get_RecordLength(), static_cast<std::int32_t>(image.size()));
  EXPECT_EQ(r.getLeaderIdentifier(), 'D');
}

TEST(FramedImage, BaseAddress25HasNoEntriesAndNoFields) {
  Bytes image = fixtures::bytes(record('D', {}));
  ASSERT_EQ(image.size(), 25u);
  LogicalRecord r;
  r.attach(image.data(), false);
  r.readFields();
  EXPECT_EQ(r.get_numFields(), 0);
  EXPECT_TRUE(r.m_fields.empty());
  EXPECT_EQ(r.get_RecordLength(), 25);
}

TEST(FramedImage, TrailingPartialEntryIsIgnored) {
  // One entry of 11 characters plus 5 stray ones before the terminator.
  std::string image = record('D', {{"AAAA", std::string("x") + FT}});
  image.insert(24 + 11, "ZZ001");
  image.replace(12, 5, "00041");
  image.replace(0, 5, "00043");
  Bytes bytes = fixtures::bytes(image);
  LogicalRecord r;
  r.attach(bytes.data(), false);
  r.readFields();
  ASSERT_EQ(r.get_numFields(), 1);
  EXPECT_EQ(text(*r.m_fields[0]), std::string("x") + FT);
}

TEST(FramedImage, RecordLength00000IsWhatTheDirectorySpans) {
  Bytes image = fixtures::bytes(
      record('D', {{"AAAA", std::string("12345") + FT}, {"BBBB", std::string("6789") + FT}}, 3, 4,
             4, "09", true));
  ASSERT_EQ(std::string(image.begin(), image.begin() + 5), "00000");
  LogicalRecord r;
  r.attach(image.data(), false);
  EXPECT_EQ(r.get_RecordLength(), static_cast<std::int32_t>(image.size()));
}

TEST(FramedImage, FramedLengthOverridesTheLeader) {
  Bytes image = fixtures::bytes(record('D', {{"AAAA", std::string("1") + FT}}));
  LogicalRecord r;
  r.attach(image.data(), false, 1234);
  EXPECT_EQ(r.get_RecordLength(), 1234);
  r.attach(image.data(), false);
  EXPECT_EQ(r.get_RecordLength(), static_cast<std::int32_t>(image.size()));
}

TEST(FramedImage, ReusingRecordTakesPositionsFromTheEarlierDirectory) {
  const std::string first =
      record('R', {{"AAAA", std::string("12") + FT}, {"BBBB", std::string("345") + FT}});
  std::string area = std::string("xy") + FT + "uvw" + FT;
  Bytes bytes = fixtures::bytes(first + area);
  LogicalRecord r;
  r.attach(bytes.data(), false);
  r.readFields();
  const std::int32_t base = 24 + 2 * 11 + 1;
  r.attach(bytes.data() + first.size(), true);
  r.readFields();
  ASSERT_EQ(r.m_fields.size(), 2u);
  EXPECT_EQ(r.m_fields[0]->getData(), bytes.data() + first.size());
  EXPECT_EQ(text(*r.m_fields[1]), std::string("uvw") + FT);
  EXPECT_EQ(r.get_RecordLength(), static_cast<std::int32_t>(first.size()) - base);
  EXPECT_EQ(r.getLeaderIdentifier(), 'R');
}

TEST(FramedImage, AttachClearsTheFieldsOfTheLastImage) {
  Bytes a = fixtures::bytes(
      record('D', {{"AAAA", std::string("1") + FT}, {"BBBB", std::string("2") + FT}}));
  Bytes b = fixtures::bytes(record('D', {{"CCCC", std::string("3") + FT}}));
  LogicalRecord r;
  r.attach(a.data(), false);
  r.readFields();
  r.attach(b.data(), false);
  EXPECT_TRUE(r.m_fields.empty());
  r.readFields();
  ASSERT_EQ(r.m_fields.size(), 1u);
  EXPECT_STREQ(r.m_fields[0]->m_tag, "CCCC");
  EXPECT_EQ(r.m_fields[0]->getData(), b.data() + 24 + 11 + 1);
  r.reset();
  EXPECT_EQ(r.get_numFields(), 0);
  EXPECT_EQ(r.getLeader(), nullptr);
  EXPECT_EQ(r.get_RecordLength(), 0);
}

TEST(DirectoryEntries, TagsOfEverySizeAndWidthsUpToNineDigits) {
  // Tag size 1 and 9-digit lengths and positions; tag size 7.
  Bytes one = fixtures::bytes(record('D', {{"A", std::string("1") + FT}}, 9, 9, 1));
  Bytes seven = fixtures::bytes(record('D', {{"ABCDEFG", std::string("12") + FT}}, 1, 1, 7));
  LogicalRecord r;
  r.attach(one.data(), false);
  r.readFields();
  ASSERT_EQ(r.m_fields.size(), 1u);
  EXPECT_STREQ(r.m_fields[0]->m_tag, "A");
  EXPECT_EQ(r.m_fields[0]->m_length, 2);
  r.attach(seven.data(), false);
  r.readFields();
  ASSERT_EQ(r.m_fields.size(), 1u);
  EXPECT_STREQ(r.m_fields[0]->m_tag, "ABCDEFG");
  EXPECT_EQ(r.m_fields[0]->m_length, 3);
}

TEST(DirectoryEntries, TagCopyIsMadeOncePerEntry) {
  Bytes image = fixtures::bytes(
      record('D', {{"AAAA", std::string("1") + FT}, {"BBBB", std::string("2") + FT}}));
  Directory d;
  d.parse(image.data());
  const char* tag = d.getTag();
  EXPECT_STREQ(tag, "AAAA");
  EXPECT_EQ(d.getTag(), tag) << "the same copy until another entry is sought";
  d.seek(1);
  EXPECT_STREQ(d.getTag(), "BBBB");
  EXPECT_EQ(d.getFieldLength(), 2);
  EXPECT_EQ(d.getFieldPosition(), 2);
}

TEST(DirectoryEntries, SetEntryWritesTheTagPaddedAndNumbersZeroPadded) {
  std::string image = record('D', {{"AAAA", std::string("1") + FT}});
  Bytes bytes = fixtures::bytes(image);
  Directory d;
  d.parse(bytes.data());
  d.setEntry(0, "XY", 7, 42);
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 35), "XY  0070042");
  d.setEntry(0, "LONGTAG", 123, 4567);
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 35), "LONG1234567");
  EXPECT_STREQ(d.getTag(), "LONG");
}

TEST(Fields, CopyTakesTagPointerAndLengthAndSetTagStopsAtSeven) {
  const std::uint8_t bytes[] = {'a', 0x1E};
  Field f;
  EXPECT_STREQ(f.m_tag, "");
  EXPECT_EQ(f.getData(), nullptr);
  f.setTag("TOOLONGTAG");
  EXPECT_STREQ(f.m_tag, "TOOLONG");
  f.setTag("AB\0CD", 5);
  EXPECT_STREQ(f.m_tag, "AB");
  f.m_data = bytes;
  f.m_length = 2;
  Field copy(f);
  EXPECT_STREQ(copy.m_tag, "AB");
  EXPECT_EQ(copy.getData(), bytes);
  EXPECT_EQ(copy.getDataEnd(), bytes + 2);
  Field assigned;
  assigned = f;
  EXPECT_EQ(assigned.m_length, 2);
}

}  // namespace
