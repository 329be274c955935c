// The writer reuses one data record and its field buffers from record to record. Every
// record must still come out exactly as a new record would: no byte of an earlier or an
// abandoned record may survive into a later one, and a buffer that grew past one block
// goes back to one.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "WriterSupport.h"
#include "iso8211/bytes/IOBuffer.h"
#include "iso8211/facade/ISO8211Writer.h"

namespace {

using fixtures::FT;
using fixtures::TempFile;
using fixtures::UT;
using ISO8211::IOBuffer;
using ISO8211::ISO8211Writer;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A data record as the writer lays it out: entry map fitted to the longest field and the
// last position.
std::string expectedRecord(const std::vector<fixtures::FieldBytes>& fields) {
  std::size_t longest = 0;
  std::size_t position = 0;
  std::size_t last = 0;
  for (const auto& f : fields) {
    longest = std::max(longest, f.content.size());
    last = position;
    position += f.content.size();
  }
  const auto digits = [](std::size_t n) { return static_cast<int>(std::to_string(n).size()); };
  return fixtures::record('D', fields, digits(longest), digits(last), 4);
}

TEST(WriterRecordReuse, RecordsAfterLargeAndAbandonedOnesHoldOnlyTheirOwnBytes) {
  TempFile file;
  {
    ISO8211Writer w;
    w.createField(u"0001", u"Record identifier", u"", u"elementary", u"bit_string", u"", u"(b12)");
    w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"V", u"A");
    w.createField(u"NUMB", u"Numbers", u"", u"array", u"bit_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(1);
    w.setExtent(0, u"*");
    w.createSubfield(u"N", u"b12");
    ASSERT_EQ(w.create(file.path16()), 1);

    // A text field far past one 8 KiB block, then small fields in the same buffers.
    w.addRecord();
    w.addField(u"0001");
    w.setIntField(1);
    w.addField(u"TEXT");
    w.setStringSubfield(u"V", 0, std::u16string(9000, u'x'));
    ASSERT_EQ(w.writeRecord(), 1);

    w.addRecord();
    w.addField(u"TEXT");
    w.setStringSubfield(u"V", 0, u"ab");
    w.addField(u"NUMB");
    for (int n : {7, 8, 9})
      w.setIntSubfield(u"N", 0, n);
    ASSERT_EQ(w.writeRecord(), 1);

    // Abandoned with values in every field: none of it may reach the file.
    w.addRecord();
    w.addField(u"NUMB");
    w.setIntSubfield(u"N", 0, 0x4242);
    w.addField(u"TEXT");
    w.setStringSubfield(u"V", 0, u"abandoned");
    w.addField(u"0001");
    w.setIntField(3);

    w.addRecord();
    w.addField(u"NUMB");
    w.setIntSubfield(u"N", 0, 1);
    w.addField(u"TEXT");
    w.addField(u"0001");
    w.setIntField(4);
    ASSERT_EQ(w.writeRecord(), 1);
    w.close();
  }

  const std::string bytes = fileBytes(file.path());
  ASSERT_GE(bytes.size(), 5u);
  const std::size_t ddrLength = std::stoul(bytes.substr(0, 5));
  const std::string expected =
      expectedRecord(
          {{"0001", std::string("\x01\x00", 2) + FT}, {"TEXT", std::string(9000, 'x') + UT + FT}}) +
      expectedRecord({{"TEXT", std::string("ab") + UT + FT},
                      {"NUMB", std::string("\x07\x00\x08\x00\x09\x00", 6) + FT}}) +
      expectedRecord({{"NUMB", std::string("\x01\x00", 2) + FT},
                      {"TEXT", std::string(1, FT)},
                      {"0001", std::string("\x04\x00", 2) + FT}});
  EXPECT_EQ(bytes.substr(ddrLength), expected);
}

// The record's leader is made again from the arguments of each record, not kept from the
// last one: a file created before any field is defined has tags of four characters until
// the first field defined says otherwise.
TEST(WriterRecordReuse, LeaderFollowsTheSizeOfFieldTagOfEachRecord) {
  TempFile file;
  ISO8211Writer w;
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  ASSERT_EQ(w.writeRecord(), 1);
  w.createField(u"ABC", u"", u"", u"elementary", u"char_string", u"", u"(A)");
  for (int i = 0; i < 2; ++i) {
    w.addRecord();
    ASSERT_EQ(w.writeRecord(), 1);
  }
  w.close();
  const std::string bytes = fileBytes(file.path());
  const std::size_t ddrLength = std::stoul(bytes.substr(0, 5));
  ASSERT_EQ(bytes.size(), ddrLength + 3 * 25);
  const char sizes[] = {'4', '3', '3'};
  for (std::size_t r = 0; r < 3; ++r)
    EXPECT_EQ(bytes[ddrLength + 25 * r + 23], sizes[r]) << "record " << r + 1;
}

TEST(WriterRecordReuse, ClearedBufferReadsAsANewOne) {
  IOBuffer grown;
  grown.push(std::string(10000, 'x').data(), 10000);
  ASSERT_GT(grown.capacity(), IOBuffer::kBlockSize);
  grown.clear();
  EXPECT_EQ(grown.size(), 0);
  EXPECT_EQ(grown.capacity(), IOBuffer::kBlockSize);

  IOBuffer used;
  used.push("abc", 3);
  used.clear();
  EXPECT_EQ(used.size(), 0);
  EXPECT_EQ(used.capacity(), IOBuffer::kBlockSize);
  for (const IOBuffer* b : {&grown, &used}) {
    for (int i = 0; i < b->capacity(); ++i)
      ASSERT_EQ(b->data()[i], 0) << "byte " << i;
  }
}

}  // namespace
