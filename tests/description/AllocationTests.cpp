// Walking a data record through its descriptions allocates nothing per value: looking
// descriptions up, counting repetitions and stepping over values reuse what they have.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Codec.h"
#include "support/Fixtures.h"

namespace {
// Atomic because the operators below serve the whole program, whichever thread allocates. The flag
// limits the count to the stretch being measured.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte. operator new must not return null, hence the throw.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// Replaced together with new: memory from malloc has to go back through free. The sized forms do
// the same and ignore the size.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using ISO8211::DataDescriptiveField;
using ISO8211::FieldStructure;

TEST(ReadingAllocations, WalkingRecordsAllocatesNothingPerValue) {
  const auto dir = fixtures::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus absent";
  const std::string path = (dir / "noaa" / "US4MD81M.000").string();
  ISO8211::DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(std::u16string(path.begin(), path.end())));
  ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  support::Decoder d;

  long records = 0;
  long fields = 0;
  long values = 0;
  g_allocations = 0;
  // ReadRecord runs with counting off, so what reading a record allocates is left out; only the
  // walk through its fields is measured.
  while (file.ReadRecord()) {
    g_counting = true;
    ISO8211::DataRecord& record = file.getCurrentDataRecord();
    ++records;
    for (int i = 0; i < record.get_numFields(); ++i) {
      const ISO8211::Field& field = *record.getField(i);
      ++fields;
      const DataDescriptiveField* ddf = ddr.getDataDescriptiveField(field.getTag());
      if (ddf == nullptr) continue;
      const std::uint8_t* p = field.getData();
      for (int s = 0; s < ddf->getNumStructures(); ++s) {
        const FieldStructure& structure = ddf->getFieldStructure(s);
        // A bit string of the previous structure may have ended inside a byte; the next structure
        // starts on a whole one.
        d.m_bitOffset = 0;
        const int repeats = structure.IsRepeating() ? structure.getRepeatCount(field, p) : 1;
        for (int r = 0; r < repeats; ++r) {
          for (int k = 0; k < structure.getNumSubfields(); ++k) {
            // Moves p past the value, so the calls must follow the stored order.
            d.SkipData(structure.getSubfield(k).getFormatControl(), p, field.getDataEnd());
            ++values;
          }
        }
        if (structure.IsRepeating()) break;
      }
    }
    g_counting = false;
  }
  EXPECT_EQ(records, 21997);
  // More values than fields shows that the walk really entered repetitions and subfields, without
  // which a low count of allocations would prove nothing.
  EXPECT_GT(values, fields);
  // At most one decoder, made once, for each structure counted by skipping.
  EXPECT_LE(g_allocations.load(), ddr.getNumDescriptions());
}

}  // namespace
