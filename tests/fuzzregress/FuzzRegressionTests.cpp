// Inputs that found faults in the library, each run through the entry point of the fuzz
// target that drives that path (the same code as fuzz/), and the resource bounds the README
// states: the heap a read holds at its peak (measured here through operator new), the
// subfields a file can make the reader deliver, and a DDR lookup that finds what the cyclic
// search finds.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/BatchEntry.h"
#include "../../fuzz/DescriptionEntry.h"
#include "../../fuzz/DumpEntry.h"
#include "../../fuzz/TamselEntry.h"
#include "../../fuzz/WriterEntry.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211dump/Dump.h"
#include "support/Fixtures.h"

// ---- the heap a call holds at its peak, through operator new ----

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
constexpr std::size_t kHeader = 16;  // keeps the block's alignment; holds its size

void* allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const long long live =
      g_live.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}

// Heap held at the peak of f(), beyond what was live before it.
template <typename F>
std::size_t peakHeapOf(F&& f) {
  const long long base = g_live.load();
  g_peak = base;
  f();
  return static_cast<std::size_t>(g_peak.load() - base);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- byte images ----

std::string digits(long value, int width) {
  return fixtures::digits(value, width);
}

// A four-letter tag for every n: AAAA, AAAB, ...
std::string tagFor(int n) {
  std::string tag(4, 'A');
  for (int i = 3; i >= 0; --i, n /= 26)
    tag[static_cast<std::size_t>(i)] = static_cast<char>('A' + n % 26);
  return tag;
}

struct Entry {
  std::string tag;
  std::string content;            // terminator included
  bool sharesFirstField = false;  // points at the first field's bytes instead of its own
};

// A record with 5-digit base address and record length (00000 past 99,999) and the
// entry-map sizes given.
std::string recordImage(char leaderIdentifier, const std::vector<Entry>& entries,
                        int sizeOfFieldLength, int sizeOfFieldPosition) {
  std::string directory, area;
  for (const Entry& e : entries) {
    const long position = e.sharesFirstField ? 0 : static_cast<long>(area.size());
    directory += e.tag + digits(static_cast<long>(e.content.size()), sizeOfFieldLength) +
                 digits(position, sizeOfFieldPosition);
    if (!e.sharesFirstField) area += e.content;
  }
  directory += '\x1e';
  const long base = 24 + static_cast<long>(directory.size());
  const long length = base + static_cast<long>(area.size());
  std::string leader = length <= 99999 ? digits(length, 5) : "00000";
  leader += ' ';
  leader += leaderIdentifier;
  leader += "   ";
  leader += leaderIdentifier == 'L' ? "09" : "  ";
  leader += digits(base, 5) + " ! " + std::to_string(sizeOfFieldLength) +
            std::to_string(sizeOfFieldPosition) + "04";
  return leader + directory + area;
}

std::string join(const std::string& piece, const std::string& separator, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += (i ? separator : "") + piece;
  return s;
}

Bytes toBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// ---- the inputs that found faults ----

// A repeating structure whose values take one bit in all, over 60,000 bytes: B(1) and 510
// binary forms of no width. Each pass moved one bit, so the repeat count and the walk
// multiplied the field by the 511 subfields (50 s for 60 KB).
std::string zeroWidthDescription() {
  return "2600;&   ZERO\x1f*" + join("A", "!", 511) + "\x1f(B(1),510b10)\x1e";
}
Bytes zeroWidthValuesFile() {
  return toBytes(recordImage('L', {{"ZERO", zeroWidthDescription()}}, 5, 5) +
                 recordImage('D', {{"ZERO", std::string(60000, 'x') + "\x1e"}}, 5, 5));
}
Bytes zeroWidthValuesDescription() {
  return toBytes(std::string(1, '\x09') + zeroWidthDescription() + std::string(60000, 'x') +
                 "\x1e");
}

// A description of 10,000 structures and 2,700 fields of a single byte that use it: every
// field delivered every structure's subfield, 27 million for 60 KB (40 s).
Bytes manyStructuresManyFields() {
  const std::string description =
      "1600;&   BIG\x1f" + join("A", "\\\\", 10000) + "\x1f(10000A)\x1e";
  return toBytes(recordImage('L', {{"BIGG", description}}, 5, 5) +
                 recordImage('D', std::vector<Entry>(2700, {"BIGG", "\x1e"}), 1, 5));
}

// 2,000 directory entries of the DDR on the same 31 KB description: each was parsed into
// its own structures, past 6 GB of heap for a 59 KB file.
Bytes overlappingDescriptions() {
  const std::string description = "1600;&   BIG\x1f" + join("A", "!", 500) + "\\\\" +
                                  join("B!C", "\\\\", 6000) + "\x1f(12500A)\x1e";
  std::vector<Entry> entries;
  for (int i = 0; i < 2000; ++i)
    entries.push_back({tagFor(i), description, i > 0});
  return toBytes(recordImage('L', entries, 5, 5));
}

// A record whose leader and directory all later records reuse, with 4,000 entries of no
// bytes: each of the 40,000 one-byte records that followed built 4,000 fields (minutes for
// 64 KB, quadratic).
Bytes reusedDirectoryOfEmptyFields() {
  std::vector<Entry> entries;
  for (int i = 0; i < 4000; ++i)
    entries.push_back({tagFor(i), ""});
  entries.push_back({"LAST", "\x1e"});
  return toBytes(recordImage('L',
                             {{"AAAA",
                               "1600;&   N\x1f"
                               "A\x1f(A)\x1e"}},
                             2, 5) +
                 recordImage('R', entries, 1, 1) + std::string(40000, '\x1e'));
}

// 5,000 fields looked up in the reverse of the DDR's order: the cyclic search compared
// nearly every description at every lookup (2.8 s for 125 KB, quadratic).
Bytes lookupsAgainstDdrOrder() {
  std::vector<Entry> descriptions, fields;
  for (int i = 0; i < 2500; ++i)
    descriptions.push_back({tagFor(i),
                            "1600;&   N\x1f"
                            "A\x1f(A)\x1e"});
  for (int i = 0; i < 5000; ++i)
    fields.push_back({tagFor(2499 - i % 2500), "\x1e"});
  return toBytes(recordImage('L', descriptions, 2, 5) + recordImage('D', fields, 1, 5));
}

// An elementary description with 8,000 format controls and 3,000 empty fields of its tag:
// the dump printed every control for every field (7 s for 49 KB, quadratic).
Bytes elementaryWithManyControls() {
  const std::string description = "0000;&   ELEM\x1f" + join("A", "!", 8000) + "\x1f(8000A)\x1e";
  return toBytes(recordImage('L', {{"ELEM", description}}, 5, 5) +
                 recordImage('D', std::vector<Entry>(3000, {"ELEM", "\x1e"}), 1, 5));
}

// A repeating structure of one B(1) subfield with a 4,000-character label over 20,000
// bytes: the dump's JSON line for the record, 80 MB, was built whole before any of it was
// written. The size is odd, so that the dump target prints JSON.
Bytes longLabelJsonLine() {
  const std::string description = "2600;&   LONG\x1f*" + std::string(4000, 'L') + "\x1f(B(1))\x1e";
  std::string image = recordImage('L', {{"LONG", description}}, 5, 5) +
                      recordImage('D', {{"LONG", std::string(20000, '\xff') + "\x1e"}}, 5, 5);
  if (image.size() % 2 == 0) image += ' ';  // blank padding after the last record
  return toBytes(image);
}

// Writer programs whose values read back otherwise than the writer took them, found once
// the writer target compared them: a B(4) after a B(61), which the writer laid into whole
// bytes while readers take adjacent bit strings packed; a repeating structure given no
// extent, written without its "*" and so read back as stored once; and a structure
// without subfields whose extent text read back as a subfield.
Bytes writerProgram(void (*define)(fuzzing::ProgramBuilder&),
                    void (*values)(fuzzing::ProgramBuilder&)) {
  fuzzing::ProgramBuilder b;
  define(b);
  b.create(0).op(fuzzing::kAddRecord).field(u"BITS");
  values(b);
  b.op(fuzzing::kWriteRecord).op(fuzzing::kClose);
  return b.program();
}

Bytes bitStringAfterAPartByte() {
  return writerProgram(
      [](fuzzing::ProgramBuilder& b) {
        b.createField(u"BITS", u"Bits", u"", 1, 6, u"", u"")
            .structure(0)
            .subfield(u"WIDE", u"B(61)")
            .subfield(u"NIB", u"B(4)")
            .subfield(u"NEXT", u"b11");
      },
      [](fuzzing::ProgramBuilder& b) {
        const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        b.binaryValue(u"WIDE", bytes).binaryValue(u"NIB", bytes).intValue(u"NEXT", 7);
      });
}

Bytes repeatingStructureWithoutExtent() {
  return writerProgram(
      [](fuzzing::ProgramBuilder& b) {
        b.createField(u"BITS", u"Pairs", u"", 1, 6, u"", u"")
            .structure(1)
            .subfield(u"X", u"b12")
            .subfield(u"Y", u"A");
      },
      [](fuzzing::ProgramBuilder& b) {
        for (int i = 0; i < 3; ++i)
          b.intValue(u"X", i).stringValue(u"Y", u"v");
      });
}

Bytes extentOfAStructureWithoutSubfields() {
  return writerProgram(
      [](fuzzing::ProgramBuilder& b) {
        b.createField(u"BITS", u"Extent", u"", 3, 6, u"", u"")
            .structure(1)
            .extent(0, u"ROW")
            .structure(0)
            .subfield(u"X", u"b12");
      },
      [](fuzzing::ProgramBuilder& b) { b.intValue(u"X", 5); });
}

enum class Target { Tamsel, Dump, Description, Writer };

struct Case {
  const char* finding;
  Target target;
  Bytes (*make)();
};

const Case kCases[] = {
    {"values of no width multiplied the walk", Target::Tamsel, zeroWidthValuesFile},
    {"values of no width multiplied the repeat count", Target::Description,
     zeroWidthValuesDescription},
    {"every small field delivered every structure", Target::Tamsel, manyStructuresManyFields},
    {"overlapping DDR entries parsed one description 2,000 times", Target::Tamsel,
     overlappingDescriptions},
    {"lookups against the DDR's order were quadratic", Target::Tamsel, lookupsAgainstDdrOrder},
    {"records reusing a directory of empty fields rebuilt it at every byte", Target::Tamsel,
     reusedDirectoryOfEmptyFields},
    {"the dump printed every elementary control for every field", Target::Dump,
     elementaryWithManyControls},
    {"the dump held a record's JSON line whole", Target::Dump, longLabelJsonLine},
    {"a bit string after one of part of a byte read back shifted", Target::Writer,
     bitStringAfterAPartByte},
    {"a repeating structure given no extent read back as stored once", Target::Writer,
     repeatingStructureWithoutExtent},
    {"the extent of a structure without subfields read back as a subfield", Target::Writer,
     extentOfAStructureWithoutSubfields},
};

bool isReaderTarget(Target t) {
  return t == Target::Tamsel || t == Target::Dump;
}

void runEntryPoint(Target target, const Bytes& b) {
  switch (target) {
    case Target::Tamsel:
      fuzzing::fuzzTamsel(b.data(), b.size());
      break;
    case Target::Dump:
      fuzzing::fuzzDump(b.data(), b.size());
      break;
    case Target::Description:
      fuzzing::fuzzDescription(b.data(), b.size());
      break;
    case Target::Writer:
      fuzzing::fuzzWriter(b.data(), b.size());
      break;
  }
}

TEST(FuzzRegressions, EveryFindingRunsCleanThroughItsEntryPoint) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.finding);
    runEntryPoint(c.target, c.make());
  }
}

TEST(FuzzRegressions, EveryFindingStaysWithinTheHeapBound) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.finding);
    const Bytes b = c.make();
    const std::size_t peak = peakHeapOf([&] { runEntryPoint(c.target, b); });
    EXPECT_LE(peak, fuzzing::kBytesPerInputByte * b.size() + fuzzing::kConstantBytes);
  }
}

TEST(ResourceBounds, AFileDeliversAtMostEightSubfieldsPerByte) {
  fixtures::TempFile file;
  for (const Case& c : kCases) {
    if (!isReaderTarget(c.target)) continue;
    SCOPED_TRACE(c.finding);
    const Bytes b = c.make();
    file.write(std::string(b.begin(), b.end()));
    const fuzzing::WalkCounts counts = fuzzing::walkFile(file.path16(), 0, 1u << 20);
    EXPECT_TRUE(counts.opened);
    EXPECT_LE(counts.subfields, 8 * b.size());
  }
}

TEST(ResourceBounds, BatchDecodingHoldsTheReaderBoundPlusItsCellsAndMatchesTheReader) {
  fixtures::TempFile file;
  for (const Case& c : kCases) {
    if (!isReaderTarget(c.target)) continue;
    SCOPED_TRACE(c.finding);
    const Bytes b = c.make();
    file.write(std::string(b.begin(), b.end()));
    const fuzzing::ExpectedFile want = fuzzing::expectFile(file.path16(), 64);
    ASSERT_TRUE(want.opened);
    fuzzing::DecodedFile got;
    const std::size_t peak =
        peakHeapOf([&] { fuzzing::decodeFile(file.path16(), want.tags, got); });
    EXPECT_LE(peak, fuzzing::batchHeapBound(b.size(), got.cells));
    fuzzing::compareFile(file.path16(), want, got);
  }
}

TEST(ResourceBounds, FieldsThatOverlapOrHoldNothingEndReadingAtTheirRecord) {
  struct Damaged {
    Bytes (*make)();
    const char16_t* where;
  };
  const Damaged kDamaged[] = {{overlappingDescriptions, u"record 1 at byte offset 0"},
                              {reusedDirectoryOfEmptyFields, u"record 2 at byte offset"}};
  for (const Damaged& d : kDamaged) {
    const Bytes b = d.make();
    fixtures::TempFile file(std::string(b.begin(), b.end()));
    ISO8211::Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    EXPECT_FALSE(t.getRecord());
    const std::u16string error = t.getLastError();
    EXPECT_NE(error.find(d.where), std::u16string::npos);
    EXPECT_NE(error.find(u"overlap"), std::u16string::npos);
  }
}

// ---- the DDR lookup: the index finds what the cyclic search finds ----

TEST(DdrLookup, TheIndexFindsWhatTheCyclicSearchFinds) {
  // Duplicate tags, so that which one is found depends on the cursor.
  const std::vector<std::string> tags = {"AAAA", "BBBB", "AAAA", "CCCC", "BBBB",
                                         "DDDD", "AAAA", "EEEE", "CCCC", "FFFF"};
  std::vector<Entry> entries;
  for (const auto& tag : tags)
    entries.push_back({tag,
                       "1600;&   N\x1f"
                       "A\x1f(A)\x1e"});
  fixtures::TempFile file(recordImage('L', entries, 2, 4));
  ISO8211::DataDescriptiveFile ddfile;
  ASSERT_TRUE(ddfile.Open(file.path16()));
  ISO8211::DataDescriptiveRecord& ddr = ddfile.getDataDescriptiveRecord();
  ASSERT_EQ(ddr.getNumDescriptions(), static_cast<int>(tags.size()));

  fixtures::CyclicSearch model{tags};
  const std::vector<std::string> asked = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE",
                                          "FFFF", "ZZZZ", "AAA",  "aaaa"};
  std::mt19937 random(8211);
  for (int i = 0; i < 5000; ++i) {
    const std::string& tag = asked[random() % asked.size()];
    const int expected = model.find(tag);
    const ISO8211::DataDescriptiveField* found = ddr.getDataDescriptiveField(tag.c_str());
    const int index = [&] {
      if (found == nullptr) return -1;
      for (int k = 0; k < ddr.getNumDescriptions(); ++k)
        if (&ddr.getDescription(k) == found) return k;
      return -3;
    }();
    ASSERT_EQ(index, expected) << "lookup " << i << " of " << tag;
    ASSERT_EQ(ddr.getCursor(), model.cursor) << "lookup " << i;  // where the search leaves it
  }
}

}  // namespace
