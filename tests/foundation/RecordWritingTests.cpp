// Laying down leaders, completing records, growing and cutting the output file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/FoundationSupport.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"

namespace {

using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::TempFile;
using foundation::TestRecord;
using ISO8211::DataDescriptiveFile;

// Checks the bytes an ISO 8211 writer leaves in its output: leaders, directories, field areas,
// file growth and final size. A typical test creates a DataDescriptiveFile on a temporary path,
// binds a TestRecord to it, lays down a leader with create and passes the fields to complete,
// which moves the file's write position past the record. Records of a file share that position and
// the mapped view, so one is completed before the next is created. Results are read from the view,
// from the size on disk, or by reopening the file and reading its records back.
std::uint64_t sizeOnDisk(const std::string& path) {
  struct stat st;
  // A failed stat gives 0, the same answer as an empty file.
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// n counts the terminator, so content(5, 't') is four letters and FT. n must be at least 1: at 0
// the unsigned n - 1 wraps to a huge length.
std::string content(std::size_t n, char c) {
  return std::string(n - 1, c) + FT;
}

// A DDR of the file control field alone, which a file needs before its data records.
bool writeDdr(DataDescriptiveFile& file) {
  TestRecord ddr(file);
  // The field is 11 bytes, so the fitted entry takes 4 + 2 + 1 digits and the whole record 24 + 7
  // + 1 + 11 = 43 bytes.
  return ddr.create('L') && ddr.complete({{"0000", std::string("0000;&   x") + FT}}) != nullptr;
}

TEST(RecordCreate, LaysDownALeaderAtTheWritePositionWithoutAdvancingIt) {
  TempFile out;
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Create(out.path16()));
  EXPECT_EQ(file.getWritePosition(), 0u);
  EXPECT_EQ(file.getCapacity(), ISO8211::kInitialOutputSize);
  TestRecord r(file);
  ASSERT_TRUE(r.create('L', 3, 4, 4, 3));
  // Until the record is completed, its length reads 00000 and its base address 00024, the size of
  // the leader alone.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.leader()), 24), "000003LE1 0900024 ! 3404");
  EXPECT_EQ(r.get_numFields(), 0);
  EXPECT_EQ(r.fieldArea(), r.leader() + 24);
  EXPECT_EQ(file.getWritePosition(), 0u);

  ASSERT_TRUE(r.Create(0, 'D', ' ', ' ', ' ', "", 1, 1, 4));
  EXPECT_EQ(r.leader(), file.getView()) << "a second Create writes over the same leader";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.leader()), 24), "00000 D     00024   1104")
      << "level 0 is a blank, D has no field control length, a short set indicator is padded";
}

TEST(RecordCreate, RefusesSizesThatAreNotOneDigitAndFilesNotCreated) {
  TempFile out;
  DataDescriptiveFile file;
  // Bound before the file has an output, then used again after Create, so the refusal below must
  // come from the file's state at the call and must not stick.
  TestRecord r(file);
  EXPECT_FALSE(r.create('D')) << "no output";
  ASSERT_TRUE(file.Create(out.path16()));
  EXPECT_FALSE(r.create('D', 10));
  EXPECT_FALSE(r.create('D', 3, 4, 4, -1));
}

struct CompleteCase {
  const char* what;
  std::vector<std::size_t> lengths;
  std::string entryMap;
  int base;
  int recordLength;
};

// Fitting picks the narrowest length and position sizes that hold the largest values. For lengths
// 12, 7 and 120 the last field starts at 19, so sizes are 3 and 2 and an entry is 4 + 3 + 2 = 9
// bytes. The base is 24 + 3 * 9 + 1 = 52 and the record 52 + 139 = 191.
TEST(RecordComplete, BaseAddressAndRecordLengthFollowTheFittedEntryMap) {
  const CompleteCase kCases[] = {
      {"three fields", {12, 7, 120}, "3204", 52, 191},
      {"one field", {6}, "1104", 31, 37},
      {"two fields", {12, 120}, "3204", 43, 175},
      {"no fields", {}, "1104", 25, 25},
  };
  for (const auto& c : kCases) {
    TempFile out;
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    TestRecord r(file);
    ASSERT_TRUE(r.create('D'));
    std::vector<FieldBytes> fields;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      fields.push_back({"F" + std::to_string(100 + i), content(c.lengths[i], 'a')});
    }
    ASSERT_NE(r.complete(fields), nullptr) << c.what;
    const std::string leader = foundation::leaderOf(r);
    EXPECT_EQ(leader.substr(20), c.entryMap) << c.what;
    EXPECT_EQ(leader.substr(12, 5), fixtures::digits(c.base, 5)) << c.what;
    EXPECT_EQ(leader.substr(0, 5), fixtures::digits(c.recordLength, 5)) << c.what;
    EXPECT_EQ(file.getWritePosition(), static_cast<std::uint32_t>(c.recordLength)) << c.what;
    EXPECT_EQ(r.get_RecordLength(), c.recordLength) << c.what;
    // The byte just before the base address is the terminator that closes the directory; it is
    // there even when the record has no fields.
    EXPECT_EQ(file.getView()[c.base - 1], 0x1E) << c.what;
  }
}

TEST(RecordComplete, DirectoryEntriesGiveTagLengthAndRunningPosition) {
  TempFile out;
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Create(out.path16()));
  TestRecord r(file);
  ASSERT_TRUE(r.create('L', 3, 4, 4));
  // Passing false keeps the sizes given to create, so lengths stay three digits wide and positions
  // four, although fitting would choose narrower ones.
  ASSERT_NE(r.complete({{"0000", content(10, 'x')}, {"AB", content(20, 'y')}}, false), nullptr);
  const std::string image(reinterpret_cast<const char*>(file.getView()), file.getWritePosition());
  // A shorter tag is padded with NULs, which read back as the same tag.
  EXPECT_EQ(image.substr(24, 23), std::string("00000100000AB\0\0", 15) + "0200010" + FT);
  // Two entries of 4 + 3 + 4 = 11 bytes and a terminator make a directory of 23 bytes, so the
  // field area starts at 24 + 23 = 47.
  EXPECT_EQ(image.substr(47), content(10, 'x') + content(20, 'y'));
}

TEST(RecordComplete, RecordOver99999BytesSays00000AndFramesBack) {
  TempFile out;
  {
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    ASSERT_TRUE(writeDdr(file));
    TestRecord r(file);
    ASSERT_TRUE(r.create('D'));
    // Length 150000 and position 150000 both need six digits, which gives the entries of 4 + 6 + 6
    // = 16 bytes and the base 24 + 2 * 16 + 1 = 57.
    ASSERT_NE(r.complete({{"IMG ", content(150000, 'p')}, {"TAIL", content(5, 't')}}), nullptr);
    EXPECT_EQ(foundation::leaderOf(r).substr(0, 5), "00000");
    EXPECT_EQ(foundation::leaderOf(r).substr(12, 5), "00057") << "two entries of 16";
    EXPECT_EQ(r.get_RecordLength(), 57 + 150005);
    // Without this cut to the written bytes, zeros would follow the last record and the second
    // ReadRecord below would report padding instead of a plain end.
    file.Close();
  }
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(out.path16()));
  ASSERT_TRUE(file.ReadRecord()) << file.getLastError();
  auto& record = file.getCurrentDataRecord();
  // The leader says 00000, so the length has to be found from the directory: base 57 plus the end
  // of the last field, 150000 + 5.
  EXPECT_EQ(record.get_RecordLength(), 57 + 150005);
  ASSERT_EQ(record.getFieldCount(), 2u);
  EXPECT_EQ(foundation::bytesOf(*record.getField(1)), content(5, 't'));
  EXPECT_FALSE(file.ReadRecord());
  EXPECT_EQ(file.getLastError(), "");
}

// A record writer's completion from the measures of its fields, which copies their bytes as
// it writes the directory (the last entry made aside), writes what completing field by field
// and copying after writes: every entry map path, one field, no field, an empty field.
TEST(RecordComplete, FromMeasuresWritesWhatCompletingFieldByFieldWrites) {
  struct Case {
    const char* what;
    std::string entryMap;  // leader offsets 20..23 after Create; empty: fitted
    std::vector<std::size_t> lengths;
    const char* tag;
  };
  const Case kCases[] = {
      {"no fields", "", {}, "ABCD"},
      {"one field of three bytes", "", {3}, "ABCD"},
      {"short fields, sizes of four digits at most", "", {3, 13, 40, 1, 9}, "ABCD"},
      {"an empty field among them", "", {5, 0, 7}, "ABCD"},
      {"sizes of five and six digits", "5604", {12, 30, 2}, "ABCD"},
      {"sizes of eight digits", "8804", {12, 30}, "ABCD"},
      {"sizes of nine digits, entry by entry", "9904", {12, 30, 4}, "ABCD"},
      {"tags of seven characters", "3407", {6, 17}, "ABCDEFG"},
      {"tags of one character", "2301", {2, 2, 2}, "Q"},
  };
  for (const auto& c : kCases) {
    std::vector<FieldBytes> fields;
    // Each field that is not empty gets its own letter, so bytes copied to the wrong field show up
    // in the comparison.
    char fill = 'a';
    for (auto n : c.lengths)
      fields.push_back({c.tag, n == 0 ? std::string() : content(n, fill++)});
    std::string written[2];
    // Each way of completing gets a fresh file, so both images start at offset 0 and can be
    // compared whole.
    for (int measured = 0; measured < 2; ++measured) {
      TempFile out;
      DataDescriptiveFile file;
      ASSERT_TRUE(file.Create(out.path16()));
      TestRecord r(file);
      ASSERT_TRUE(r.create('D', 3, 4, static_cast<int>(std::strlen(c.tag)))) << c.what;
      // Overwrites the entry map in the leader already laid down, which reaches sizes of one's
      // choice without going through create. An empty map copies nothing and leaves the choice to
      // fitting.
      std::copy(c.entryMap.begin(), c.entryMap.end(), r.leader() + 20);
      const bool fit = c.entryMap.empty();
      const bool done =
          measured != 0 ? r.completeMeasured(fields, fit) : r.complete(fields, fit) != nullptr;
      ASSERT_TRUE(done) << c.what;
      written[measured].assign(reinterpret_cast<const char*>(file.getView()),
                               file.getWritePosition());
    }
    EXPECT_EQ(written[1], written[0]) << c.what;
  }
}

// A record its entry map cannot describe is refused, whether its fields are measured here or
// by its writer, and nothing reaches the file.
TEST(RecordComplete, RecordThatCannotBeDescribedChangesNothing) {
  struct Case {
    const char* what;
    std::string entryMap;  // leader offsets 20..23 after Create
    std::vector<std::size_t> lengths;
    const char* tag;
  };
  // Each map fails on one value. With 2404 a length of 100 does not fit two digits; with 3104 the
  // third field starts at 5 + 6 = 11, past one digit. With 9907 an entry is 9 + 9 + 7 = 25 bytes,
  // so 4000 of them put the base at 24 + 100000 + 1 = 100025.
  const Case kCases[] = {
      {"length too wide for its size", "2404", {100}, "ABCD"},
      {"position too wide for its size", "3104", {5, 6, 7}, "ABCD"},
      {"size of field tag 0", "3400", {5}, "ABCD"},
      {"size of field tag 8", "3408", {5}, "ABCD"},
      {"a tag longer than its size", "3403", {5, 6}, "ABCD"},
      {"base address past five digits", "9907", std::vector<std::size_t>(4000, 2), "ABCD"},
  };
  for (const auto& c : kCases) {
    TempFile out;
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    // A finished record comes first, so the refused ones start at a position other than zero and a
    // reset to the start of the file would be noticed.
    TestRecord first(file);
    ASSERT_TRUE(first.create('D'));
    ASSERT_NE(first.complete({{"0001", content(4, 'a')}}), nullptr);
    const std::uint32_t position = file.getWritePosition();
    std::vector<FieldBytes> fields;
    for (auto n : c.lengths)
      fields.push_back({c.tag, content(n, 'z')});
    for (int measured = 0; measured < 2; ++measured) {
      TestRecord r(file);
      ASSERT_TRUE(r.create('D'));
      std::copy(c.entryMap.begin(), c.entryMap.end(), r.leader() + 20);
      // Taken after the map is patched, so the later comparison shows that a refusal leaves the
      // leader exactly as it stood, with no length or base filled in.
      const std::string before = foundation::leaderOf(r);
      const bool done =
          measured != 0 ? r.completeMeasured(fields, false) : r.complete(fields, false) != nullptr;
      EXPECT_FALSE(done) << c.what << (measured != 0 ? " (from measures)" : "");
      EXPECT_EQ(file.getWritePosition(), position) << c.what;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.getView()) + position, 24), before)
          << c.what;
    }
  }
}

TEST(RecordComplete, GrowthRemapsAndEveryRecordSurvives) {
  TempFile out;
  const int kRecords = 120;
  {
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    ASSERT_TRUE(writeDdr(file));
    for (int i = 0; i < kRecords; ++i) {
      TestRecord r(file);
      ASSERT_TRUE(r.create('D'));
      // Each record takes 47 + 60010 = 60057 bytes, so 120 of them come to about 7.2 million,
      // enough to pass the initial size.
      ASSERT_NE(r.complete({{"0001", content(10, static_cast<char>('A' + i % 26))},
                            {"DATA", content(60000, static_cast<char>('a' + i % 26))}}),
                nullptr)
          << i;
    }
    EXPECT_GT(file.getWritePosition(), ISO8211::kInitialOutputSize);
    EXPECT_GE(file.getCapacity(), file.getWritePosition());
    EXPECT_EQ(file.getCapacity() % file.getGranularity(), 0u) << "grown in whole units";
    file.Close();
  }
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(out.path16()));
  int count = 0;
  while (file.ReadRecord()) {
    auto& record = file.getCurrentDataRecord();
    ASSERT_EQ(record.getFieldCount(), 2u);
    // The expected letter follows from the record's index, so a record lost, repeated or damaged
    // while the file grew breaks the match.
    EXPECT_EQ(foundation::bytesOf(*record.getField(1)),
              content(60000, static_cast<char>('a' + count % 26)));
    ++count;
  }
  EXPECT_EQ(count, kRecords);
  EXPECT_EQ(file.getLastError(), "");
}

TEST(FileClose, CutsACreatedFileToTheBytesWritten) {
  TempFile out;
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Create(out.path16()));
  TestRecord r(file);
  ASSERT_TRUE(r.create('D'));
  ASSERT_NE(r.complete({{"0001", content(6, 'q')}}), nullptr);
  file.Close();
  // One entry of 4 + 1 + 1 bytes puts the base at 31, and the 6-byte field brings the record to
  // 37.
  EXPECT_EQ(sizeOnDisk(out.path()), 37u);
  EXPECT_FALSE(file.isWriting());
  file.Close();  // a second Close does nothing

  // The same object can create again after Close, here over the file it wrote before.
  ASSERT_TRUE(file.Create(out.path16()));
  file.Close();
  EXPECT_EQ(sizeOnDisk(out.path()), 0u) << "nothing written";
}

TEST(FileClose, ReadingNeverResizesAndDestructionKeepsTheMappedSize) {
  TempFile out;
  std::uint64_t mapped = 0;
  std::uint32_t end = 0;
  {
    DataDescriptiveFile file;
    ASSERT_TRUE(file.Create(out.path16()));
    mapped = file.getSize();
    ASSERT_TRUE(writeDdr(file));
    TestRecord r(file);
    ASSERT_TRUE(r.create('D'));
    ASSERT_NE(r.complete({{"0001", content(6, 'q')}}), nullptr);
    // There is no Close in this block: the destructor ends the writing, and it leaves the file at
    // its mapped size instead of cutting it. Here end is 43 + 37 = 80.
    end = file.getWritePosition();
  }
  EXPECT_EQ(sizeOnDisk(out.path()), mapped);
  const std::string image = out.read();
  EXPECT_EQ(image.find_first_not_of('\0', end), std::string::npos) << "zero bytes after it";

  // What a writer that died leaves: its records, then zeros where the next should start.
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(out.path16()));
  EXPECT_TRUE(file.ReadRecord());
  EXPECT_FALSE(file.ReadRecord());
  // The DDR counts as record 1 and the data record as record 2, so the zeros stand where record 3
  // would start.
  EXPECT_EQ(file.getLastError(), "record 3 at byte offset " + std::to_string(end) + ": " +
                                     std::to_string(mapped - end) +
                                     " bytes of padding where a record should start");
  file.Close();
  EXPECT_EQ(sizeOnDisk(out.path()), mapped);
}

// In a child process with a file-size limit just above the first mapping: the record that
// would need more fails as a whole, and the records before it stay readable.
TEST(RecordComplete, GrowthPastTheFileSizeLimitFailsAndKeepsEarlierRecords) {
  TempFile out;
  // The limit applies to a whole process, so it is set in a child and the test run itself keeps
  // its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    // By default this signal kills a process that exceeds its file-size limit. Ignored, the system
    // call fails instead and the library can report the error.
    std::signal(SIGXFSZ, SIG_IGN);
    DataDescriptiveFile file;
    const rlim_t g = file.getGranularity();
    // Rounded down to a whole multiple of the granularity, the unit in which the file grows.
    const rlimit limit = {(ISO8211::kInitialOutputSize + 200000) / g * g, RLIM_INFINITY};
    // The child leaves through _exit, which skips exit handlers and the flushing of stdio buffers
    // copied from the parent.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    if (!file.Create(out.path16()) || !writeDdr(file)) _exit(11);
    std::uint32_t written = 0;
    int records = 0;
    // Both breaks skip the increment, so records counts completed data records only.
    for (;; ++records) {
      TestRecord r(file);
      if (!r.create('D')) break;
      const std::uint32_t before = file.getWritePosition();
      if (r.complete({{"DATA", content(90000, 'r')}}) == nullptr) {
        if (file.getWritePosition() != before) code |= 1;
        break;
      }
      written = file.getWritePosition();
    }
    // The entry takes 4 + 5 + 1 = 10 bytes, so the base address is 24 + 10 + 1 = 35.
    const std::uint32_t recordLength = 35 + 90000;
    // If one more record would still end within the limit, the writer gave up too early.
    if (written + recordLength <= limit.rlim_cur) code |= 2;  // it stopped before the limit
    if (written + recordLength <= ISO8211::kInitialOutputSize) code |= 2;  // it never grew
    if (file.getLastError().find("RLIMIT_FSIZE") == std::string::npos) code |= 4;
    // Cuts the file to the completed records, so that the reader below ends with an empty error
    // instead of reporting padding.
    file.Close();
    DataDescriptiveFile reader;
    if (!reader.Open(out.path16())) _exit(12);
    int read = 0;
    while (reader.ReadRecord())
      ++read;
    // The DDR is not among the records ReadRecord returns here, so the two counts must be equal.
    if (read != records || !reader.getLastError().empty()) code |= 8;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit, so a child killed by a signal stops
  // the test here with the signal's number.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileCreate, FailsWhereNoFileCanBeMade) {
  DataDescriptiveFile file;
  // The parent directory does not exist, so creation fails. The object must then act as one
  // without output: it is not writing, has no capacity to grow and takes no leader.
  EXPECT_FALSE(file.Create(u"/nonexistent/iso8211/out.000"));
  EXPECT_NE(file.getLastError().find("cannot create"), std::string::npos);
  EXPECT_FALSE(file.isWriting());
  EXPECT_FALSE(file.ensureCapacity(1));
  TestRecord r(file);
  EXPECT_FALSE(r.create('D'));
}

}  // namespace
