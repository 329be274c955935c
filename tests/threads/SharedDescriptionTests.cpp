// Reading across threads: several threads decode every field of a file through ONE parsed
// DDR, each with its own framing, DDR cursor and scratch bytes, and must read exactly what
// one thread reads. Built also under ThreadSanitizer (the tsan preset), which reports any
// write that a reader makes to the shared descriptions, their plans or their label index.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "S57Like.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/datarecords/detail/StructureDecoder.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211/values/detail/Data.h"
#include "support/Fixtures.h"

namespace {

using ISO8211::Data;
using ISO8211::DataDescriptiveField;
using ISO8211::DataDescriptiveFile;
using ISO8211::DataDescriptiveRecord;
using ISO8211::FieldStructure;
using ISO8211::ValueBytes;
using ISO8211::ValueCursor;
using ISO8211::ValuePlan;

constexpr int kThreads = 8;

// FNV-1a over everything a walk reads.
struct Fold {
  std::uint64_t h = 1469598103934665603ULL;
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8)
      h = (h ^ (v & 0xFF)) * 1099511628211ULL;
  }
  void add(const std::uint8_t* p, std::size_t n) {
    add(n);
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ p[i]) * 1099511628211ULL;
  }
  void add(const std::string& s) { add(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void add(const std::u16string& s) {
    add(s.size());
    for (char16_t c : s)
      add(static_cast<std::uint64_t>(c));
  }
  void addDouble(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    add(bits);
  }
};

// One value at `cursor` read every way the decoder offers, each from the same place; the
// cursor then moves past it as SkipData moves it.
void readValue(const ValuePlan& plan, ValueCursor& cursor, const std::uint8_t* fieldStart,
               ValueBytes& scratch, Fold& fold) {
  ValueCursor inPlace = cursor;
  const std::uint8_t* out = nullptr;
  const int n = Data::GetDataInPlace(plan, inPlace, scratch, out);
  fold.add(out, static_cast<std::size_t>(n > 0 ? n : 0));
  ValueCursor copied = cursor;
  const int m = Data::GetData(plan, copied, scratch, out, true);
  fold.add(out, static_cast<std::size_t>(m > 0 ? m : 0));
  ValueCursor typed = cursor;
  std::int64_t integer = 0;
  Data::GetTypedData(plan, typed, integer);
  fold.add(static_cast<std::uint64_t>(integer));
  typed = cursor;
  double real = 0.0;
  Data::GetTypedData(plan, typed, real);
  fold.addDouble(real);
  Data::SkipData(plan, cursor);
  fold.add(static_cast<std::uint64_t>(cursor.pData - fieldStart));
  fold.add(static_cast<std::uint64_t>(cursor.bitOffset));
  fold.add(static_cast<std::uint64_t>(inPlace.pData == cursor.pData));
}

// What a StructureDecoder delivers, folded.
struct DecoderVisitor {
  ValueBytes& scratch;
  Fold& fold;
  void integer(int k, std::int32_t v) {
    fold.add(static_cast<std::uint64_t>(k));
    fold.add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  }
  void text(int k, const std::uint8_t* out, int n) { bytes(k, out, n); }
  void bytes(int k, const std::uint8_t* out, int n) {
    fold.add(static_cast<std::uint64_t>(k));
    fold.add(out, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  void other(int k, const ValuePlan& plan, ValueCursor& cursor) {
    fold.add(static_cast<std::uint64_t>(k));
    const std::uint8_t* out = nullptr;
    const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
    fold.add(out, static_cast<std::size_t>(n > 0 ? n : 0));
  }
};

// The structures of a field, value by value as the reader walks them (a repeating
// structure ends the field), each structure also decoded whole by a StructureDecoder.
void readStructures(const DataDescriptiveField& ddf, const ISO8211::Field& field,
                    ValueBytes& scratch, Fold& fold) {
  const std::uint8_t* p = field.getData();
  for (int s = 0; s < ddf.getNumStructures(); ++s) {
    const FieldStructure& fs = ddf.getFieldStructure(s);
    const int repeats = fs.getRepeatCount(field, p);
    fold.add(static_cast<std::uint64_t>(repeats));
    fold.add(static_cast<std::uint64_t>(fs.countRepeats(field, p)));

    const std::uint8_t* whole = p;
    Fold decoded;
    DecoderVisitor visitor{scratch, decoded};
    fold.add(static_cast<std::uint64_t>(
        ISO8211::StructureDecoder(fs).decode(field, whole, scratch, visitor)));
    fold.add(decoded.h);

    ValueCursor cursor{p, field.getDataEnd(), 0};
    for (int r = 0; r < repeats; ++r) {
      for (int k = 0; k < fs.getNumSubfields(); ++k) {
        const ISO8211::Subfield& subfield = fs.getSubfield(k);
        fold.add(subfield.getFormatString());
        int structure = -1;
        const ISO8211::Subfield* found = ddf.findSubfield(subfield.getLabel(), &structure);
        fold.add(static_cast<std::uint64_t>(structure));
        fold.add(static_cast<std::uint64_t>(found == &subfield));
        readValue(subfield.getPlan(), cursor, field.getData(), scratch, fold);
      }
    }
    p = cursor.pData;
    fold.add(static_cast<std::uint64_t>(whole - field.getData()));
    if (fs.IsRepeating()) break;
  }
}

// Every value of every data record in `path` before any later DDR, decoded through `ddr`;
// one fold per record. The file's own framing (and own copy of its DDR) serves only to
// find the records and their fields.
std::vector<std::uint64_t> walkShared(const std::filesystem::path& path,
                                      const DataDescriptiveRecord& ddr) {
  std::vector<std::uint64_t> folds;
  DataDescriptiveFile file;
  if (!file.Open(fixtures::hostPath(path))) return folds;
  const DataDescriptiveRecord& own = file.getDataDescriptiveRecord();
  const ISO8211::DataRecord& record = file.getCurrentDataRecord();
  ValueBytes scratch;
  std::size_t cursor = 0;
  while (file.ReadRecord()) {
    if (own.getLeader() == file.getView() + file.getRecordOffset()) break;  // a later DDR
    Fold fold;
    for (int i = 0; i < record.getFieldCount(); ++i) {
      const ISO8211::Field& field = *record.getField(i);
      const DataDescriptiveField* ddf = ddr.findDescription(field, cursor);
      fold.add(std::string(field.getTag()));
      if (ddf == nullptr) continue;
      fold.add(ddf->getFieldName());
      if (!ddf->getElementaryPlans().empty()) {
        const std::uint8_t* data = field.getData();
        const auto length =
            static_cast<std::size_t>(field.getLength() > 0 ? field.getLength() - 1 : 0);
        ISO8211::ElementaryValues values(*ddf, std::vector<std::uint8_t>(data, data + length));
        for (std::size_t v = 0; v < values.count(); ++v) {
          values.select(v);
          fold.add(values.binary().size());
          values.skip();
        }
      }
      readStructures(*ddf, field, scratch, fold);
    }
    folds.push_back(fold.h);
  }
  folds.push_back(file.getLastError().size());
  return folds;
}

// The same file through a Tamsel of the thread's own: every value by the getter its
// format string names.
std::vector<std::uint64_t> walkTamsel(const std::filesystem::path& path) {
  std::vector<std::uint64_t> folds;
  ISO8211::Tamsel reader;
  if (reader.open(fixtures::hostPath(path)) != 1) return folds;
  while (reader.getRecord()) {
    Fold fold;
    while (reader.getField()) {
      fold.add(reader.getFieldName());
      while (reader.getSubField()) {
        const std::u16string format = reader.getFormatString();
        fold.add(format);
        fold.add(reader.getSubfieldName());
        const char16_t letter = format.empty() ? u'X' : format[0];
        if (letter == u'b' || letter == u'I') {
          fold.add(static_cast<std::uint64_t>(reader.getInt64Data()));
        } else if (letter == u'R' || letter == u'S') {
          fold.addDouble(reader.getFloatData());
        } else if (letter == u'A') {
          fold.add(reader.getStringData());
        } else if (letter == u'B' || letter == u'C') {
          const std::vector<std::uint8_t> bytes = reader.getBinaryStringData();
          fold.add(bytes.data(), bytes.size());
        } else {
          reader.skipSubfield();
        }
      }
    }
    folds.push_back(fold.h);
  }
  folds.push_back(reader.getLastError().size());
  return folds;
}

// The inputs: an S-57-like file written by the benchmarks' generator (every kind of field
// of a chart cell), and the corpus of real files when it is there, but for its two large
// cells, which hold nothing the generated file lacks and would take most of the time that
// ThreadSanitizer asks.
class SharedDescriptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_generated = new fixtures::TempFile();
    bench::writeS57Like(s_generated->path(), 1 << 19);
  }
  static void TearDownTestSuite() {
    delete s_generated;
    s_generated = nullptr;
  }
  static std::vector<std::filesystem::path> inputs() {
    std::vector<std::filesystem::path> files{s_generated->path()};
    for (const auto& f : fixtures::corpusFiles()) {
      std::error_code ec;
      if (std::filesystem::file_size(f, ec) < (1u << 20) && !ec) files.push_back(f);
    }
    return files;
  }
  static fixtures::TempFile* s_generated;
};
fixtures::TempFile* SharedDescriptions::s_generated = nullptr;

// Runs `walk` in kThreads threads at once and returns what each read.
template <typename Walk>
std::vector<std::vector<std::uint64_t>> inThreads(Walk walk) {
  std::vector<std::vector<std::uint64_t>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&results, &walk, t] { results[static_cast<std::size_t>(t)] = walk(); });
  for (std::thread& thread : threads)
    thread.join();
  return results;
}

TEST_F(SharedDescriptions, ThreadsDecodingThroughOneDdrReadWhatOneThreadReads) {
  for (const auto& path : inputs()) {
    SCOPED_TRACE(path.string());
    DataDescriptiveFile shared;
    ASSERT_TRUE(shared.Open(fixtures::hostPath(path)));
    const DataDescriptiveRecord& ddr = shared.getDataDescriptiveRecord();
    if (ddr.getNumDescriptions() == 0) continue;  // no DDR to share
    const std::vector<std::uint64_t> alone = walkShared(path, ddr);
    ASSERT_GT(alone.size(), 1u);
    const auto results = inThreads([&] { return walkShared(path, ddr); });
    for (int t = 0; t < kThreads; ++t)
      EXPECT_EQ(results[static_cast<std::size_t>(t)], alone) << "thread " << t;
  }
}

TEST_F(SharedDescriptions, ThreadsWithAReaderEachReadWhatOneReaderReads) {
  for (const auto& path : inputs()) {
    SCOPED_TRACE(path.string());
    const std::vector<std::uint64_t> alone = walkTamsel(path);
    const auto results = inThreads([&] { return walkTamsel(path); });
    for (int t = 0; t < kThreads; ++t)
      EXPECT_EQ(results[static_cast<std::size_t>(t)], alone) << "thread " << t;
  }
}

}  // namespace
