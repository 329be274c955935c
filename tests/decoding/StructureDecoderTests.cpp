// StructureDecoder against value-by-value decoding: the same values, in the same order, the
// same repetitions as FieldStructure::getRepeatCount and the same position after them, on
// whole, truncated and damaged fields of every kind of structure, and on the corpus.

#include "iso8211/datarecords/detail/StructureDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "description/DescriptionTestSupport.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"
#include "support/StructureDecoderModel.h"

namespace {

using description_tests::OwnedField;
using ISO8211::FieldControl;
using ISO8211::FieldStructure;
using ISO8211::FormatControl;
using ISO8211::StructureDecoder;
using Kind = ISO8211::StructureDecoder::Kind;
using structure_model::Call;
using structure_model::decoded;
using structure_model::Event;
using structure_model::Outcome;
using structure_model::valueByValue;

// Structures are built with the address of one of these and the cases hold pointers to them, so
// they live at file scope and outlast every structure.
const FieldControl kNarrow("1600;&   ");
const FieldControl kUcs2("1600;&%/A");

// Compares both at several start positions of the field's bytes; false on a difference.
bool sameAtStarts(const FieldStructure& fs, const StructureDecoder& decoder,
                  const std::string& bytes, const std::string& what) {
  // Runs the model and the decoder from the same starts and compares repeat count, end position
  // and the sequence of values. The caller uses the result to stop after the first difference,
  // which keeps one fault from filling the log with thousands of failures.
  OwnedField owned(bytes);
  const ISO8211::Field& field = owned.field;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(bytes.size());
  // Starts inside a value put the decoder out of step with the data, and those at the end leave it
  // two, one or no bytes. In short fields some starts coincide or fall outside; the latter are
  // passed over.
  std::vector<std::ptrdiff_t> starts = {0, 1, 2, 3, 5, size - 2, size - 1, size};
  for (std::ptrdiff_t start : starts) {
    if (start < 0 || start > size) continue;
    // Each start is tried with every way of taking a value, because they may take different routes
    // through the decoder while having to move alike.
    for (Call call : {Call::GetData, Call::Real, Call::Skip, Call::Integer}) {
      const std::uint8_t* p = field.getData() + start;
      const Outcome want = valueByValue(fs, field, p, call);
      const Outcome got = decoded(fs, decoder, field, p, call);
      EXPECT_FALSE(got.deliveredThroughNothing || want.deliveredThroughNothing)
          << what << " from " << start;
      EXPECT_EQ(got.count, want.count) << what << " from " << start;
      EXPECT_EQ(got.end, want.end) << what << " from " << start;
      EXPECT_EQ(got.events, want.events) << what << " from " << start;
      if (got.count != want.count || got.end != want.end || got.events != want.events) {
        return false;
      }
    }
  }
  return true;
}

// A repeating structure has one dimension with the open extent "*", so its count comes from the
// data; one stored once has no dimension. The controls are passed on by address and must outlive
// the result.
std::unique_ptr<FieldStructure> build(bool repeating, const std::vector<const char*>& formats,
                                      const FieldControl& controls = kNarrow) {
  auto s = std::make_unique<FieldStructure>(&controls);
  s->setNumDimensions(repeating ? 1 : 0);
  if (repeating) s->setExtent(0, "*");
  // Labels run A0, A1 and so on by raising the second character. Past A9 it goes on through the
  // characters after '9', so labels stay distinct for the 24 subfields of the longest structure.
  char label[3] = "A0";
  for (const char* format : formats) {
    s->addSubField(label, format);
    ++label[1];
  }
  return s;
}

// The low n bytes of v, least significant first: le(0xABCDEF, 3) is EF CD AB. n may be at most 4,
// since a shift by 32 bits is undefined for this type.
std::string le(std::uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Strings and not chars, because an expression such as "one" + UT has to join text; with a char it
// would be pointer arithmetic.
const std::string FT(1, fixtures::FT);
const std::string UT(1, fixtures::UT);

struct Case {
  const char* name;
  bool repeating;
  std::vector<const char*> formats;
  std::string content;  // the values, without the field terminator
  const FieldControl* controls;
};

std::vector<Case> cases() {
  // Six four-byte integers with both ends of the signed range among them, starting with
  // 0xFFFFFF85, which is -123. They make three pairs, and with three more integers three triples.
  const std::string coords = le(0xFFFFFF85, 4) + le(12345678, 4) + le(0x80000000, 4) + le(7, 4) +
                             le(0x7FFFFFFF, 4) + le(0xFFFFFFFF, 4);
  const std::string names = "\x01\x02\x03\x04\x05" + le(1, 1) + le(2, 1) + le(0xFF, 1) +
                            std::string("\xAA\xBB\xCC\xDD\xEE", 5) + le(9, 1) + le(0x80, 1) +
                            le(3, 1);
  // Each pair is a two-byte code and a delimited text. The third text is empty, so its UT follows
  // the code directly.
  const std::string pairs = le(87, 2) + "4" + UT + le(0xFFFF, 2) + "LIGHTHOUSE" + UT + le(12, 2) +
                            UT + le(300, 2) + "x" + UT;
  // The rows mix fixed widths, delimited text, numbers as text, bit strings and reals, as each
  // mixture may need another way of counting and stepping. In UCS-2 rows delimited text ends in UT
  // and a zero byte, while numbers keep narrow digits and a single UT.
  return {
      {"coordinates (2b24)", true, {"b24", "b24"}, coords, &kNarrow},
      {"soundings (3b24)",
       true,
       {"b24", "b24", "b24"},
       coords + le(5, 4) + le(6, 4) + le(7, 4),
       &kNarrow},
      {"one unsigned byte (b11)", true, {"b11"}, "\x01\x02\xFF\x80\x7F", &kNarrow},
      {"every byte count (b11,b22,b13,b24,b21)",
       true,
       {"b11", "b22", "b13", "b24", "b21"},
       le(200, 1) + le(0x8001, 2) + le(0xABCDEF, 3) + le(0x89ABCDEF, 4) + le(0x80, 1) + le(7, 1) +
           le(0x7FFF, 2) + le(0xFFFFFF, 3) + le(1, 4) + le(0x7F, 1),
       &kNarrow},
      {"most significant first (B14,b12)",
       true,
       {"B14", "b12", "B22"},
       "\x01\x02\x03\x04\x05\x06\xFF\xFE\x80\x00\x00\x01\x00\x00",
       &kNarrow},
      {"pointers (B(40),b11,b11,b11)", true, {"B(40)", "b11", "b11", "b11"}, names, &kNarrow},
      {"fixed text and numbers (A(3),I(2),R(4),b12,X(1))",
       true,
       {"A(3)", "I(2)", "R(4)", "b12", "X(1)"},
       "ab\0" + std::string("-7") + "1.25" + le(65535, 2) + "z" + "XYZ12" + "-0.5" + le(1, 2) + "q",
       &kNarrow},
      {"reals (b48,b14)",
       true,
       {"b48", "b14"},
       std::string("\0\0\0\0\0\0\xF0\x3F", 8) + le(5, 4) + std::string("\0\0\0\0\0\0\0\xC0", 8) +
           le(6, 4),
       &kNarrow},
      {"attribute pairs (b12,A)", true, {"b12", "A"}, pairs, &kNarrow},
      {"attribute pairs in a UCS-2 field (b12,A)",
       true,
       {"b12", "A"},
       le(5, 2) + description_tests::ucs2("ab") + UT + '\0' + le(6, 2) + UT + '\0',
       &kUcs2},
      {"fixed text in a UCS-2 field (b12,A(2))",
       true,
       {"b12", "A(2)"},
       le(5, 2) + "ab" + le(6, 2) + "cd",
       &kUcs2},
      {"numbers as narrow text in a UCS-2 field (b12,I)",
       true,
       {"b12", "I"},
       le(5, 2) + "12" + UT + le(6, 2) + "7" + UT + le(7, 2) + UT,
       &kUcs2},
      {"delimited text only (A,A)",
       true,
       {"A", "A"},
       "one" + UT + UT + "three" + UT + "four five six" + UT,
       &kNarrow},
      {"numbers as text (b11,I,R,S)",
       true,
       {"b11", "I", "R", "S"},
       le(1, 1) + "12" + UT + "3.5" + UT + "-2" + UT + le(2, 1) + UT + "1e3" + UT + UT,
       &kNarrow},
      {"feature pointers (B(64),b11,A)",
       true,
       {"B(64)", "b11", "A"},
       "ABCDEFGH" + le(1, 1) + "c" + UT + "IJKLMNOP" + le(2, 1) + UT,
       &kNarrow},
      {"bit fields (B(4),B(4),b11)",
       true,
       {"B(4)", "B(4)", "b11"},
       "\xA5\x01\x5A\x02\xFF\x03",
       &kNarrow},
      {"complex (b58)", true, {"b58"}, std::string(16, '\x11') + std::string(16, '\x22'), &kNarrow},
      {"record identifier (b11,b12,b14,b12,b11,b12)",
       false,
       {"b11", "b12", "b14", "b12", "b11", "b12"},
       le(100, 1) + le(2, 2) + le(0xDEADBEEF, 4) + le(3, 2) + le(4, 1) + le(0xFFFF, 2),
       &kNarrow},
      {"data set identification (b11,b14,A,A(8),R(4),b12,A)",
       false,
       {"b11", "b14", "A", "A(8)", "R(4)", "b12", "A"},
       le(10, 1) + le(1, 4) + "US4MD81M.000" + UT + "20240101" + "03.1" + le(2, 2) + "note" + UT,
       &kNarrow},
      {"stored once with a bit string (b11,B(3),b12)",
       false,
       {"b11", "B(3)", "b12"},
       le(1, 1) + "\xE0" + le(2, 2),
       &kNarrow},
      // A pass over field terminators moves one byte: the count's bound on passes holds.
      {"eight texts and a byte over terminators (8 A, b11)",
       true,
       {"A", "A", "A", "A", "A", "A", "A", "A", "b11"},
       std::string(20, fixtures::FT),
       &kNarrow},
      {"seventeen subfields (17 b11, A)",
       true,
       {"b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11", "b11",
        "b11", "b11", "b11", "b11", "A"},
       std::string(17, '\x05') + "t" + UT + std::string(17, '\x06') + UT,
       &kNarrow},
  };
}

// Every case whole, cut at every length (with and without a terminator after the cut),
// and damaged by a field or unit terminator at every byte.
TEST(StructureDecoder, DeliversWhatValueByValueDecodingGives) {
  for (const Case& c : cases()) {
    auto fs = build(c.repeating, c.formats, *c.controls);
    const StructureDecoder decoder(*fs);
    // A UCS-2 field ends in a two-byte terminator. Cutting the whole string one byte short
    // therefore also tests a terminator of which only the first half is left.
    const std::string terminator = c.controls == &kUcs2 ? FT + '\0' : FT;
    const std::string whole = c.content + terminator;
    bool same = sameAtStarts(*fs, decoder, whole, std::string(c.name) + " whole");
    // A plain cut ends the bytes inside a value with nothing behind it, while the second form puts
    // a terminator where the rest of the value should be. In a UCS-2 field n can pass the end of
    // the content; substr then gives all of it, which repeats the whole field.
    for (std::size_t n = 0; same && n < whole.size(); ++n) {
      same = sameAtStarts(*fs, decoder, whole.substr(0, n), std::string(c.name) + " cut") &&
             sameAtStarts(*fs, decoder, c.content.substr(0, n) + terminator,
                          std::string(c.name) + " ended early at " + std::to_string(n));
    }
    // In a binary or fixed-width value the planted byte is ordinary data, while in delimited text
    // it ends a value early and shifts all that follow. Each damage starts from a fresh copy, so
    // only one byte differs from the whole field.
    for (std::size_t i = 0; same && i < c.content.size(); ++i) {
      for (char damage : {fixtures::FT, fixtures::UT}) {
        std::string bytes = whole;
        bytes[i] = damage;
        same = same && sameAtStarts(*fs, decoder, bytes,
                                    std::string(c.name) + " damaged at " + std::to_string(i));
      }
    }
  }
}

// Counts what it is given; fixed values only.
struct Counter {
  // The receiver that decode calls once for each value. The structures it serves hold only b11 and
  // A with a width, which arrive as integers and text, so a value handed to other means the wrong
  // kind was chosen and fails the test.
  std::size_t values = 0;
  void integer(int, std::int32_t) { ++values; }
  void text(int, const std::uint8_t*, int) { ++values; }
  void bytes(int, const std::uint8_t*, int) { ++values; }
  void other(int, const ISO8211::ValuePlan&, ISO8211::ValueCursor&) { ADD_FAILURE(); }
};

TEST(StructureDecoder, RepeatCountOfFixedWidthsMatchesAroundEveryMultiple) {
  // The fixed count divides by a reciprocal of the width: widths of integers and of text,
  // against lengths at and around their multiples and large fields.
  std::vector<std::pair<int, std::unique_ptr<FieldStructure>>> structures;
  // Widths 1 to 24 are made of that many one-byte integers, so the number of subfields varies
  // along with the width.
  for (int width = 1; width <= 24; ++width)
    structures.emplace_back(width, build(true, std::vector<const char*>(width, "b11")));
  std::vector<std::string> texts;
  // Widths on both sides of one byte, and up to and beyond 16 bits, where a reciprocal with too
  // few bits would give a count that is off by one.
  for (int width : {3, 7, 255, 256, 1000, 4099, 65535, 100000})
    texts.push_back("A(" + std::to_string(width) + ")");
  // The texts are complete before pointers into them are taken, since a growing vector may move
  // its strings. The width is read back from the text itself: stoi gets "4099)" and stops at the
  // bracket.
  for (const std::string& text : texts)
    structures.emplace_back(std::stoi(text.substr(2)), build(true, {text.c_str()}));
  for (const auto& [width, fs] : structures) {
    const StructureDecoder decoder(*fs);
    // An error in the division shows first next to a multiple. For width 7 the list has 6, 7, 8,
    // 14, 15 and 51, and the last must give 7 repetitions with 2 bytes left over. The L suffixes
    // give all entries one type, which the braced list needs.
    for (std::int64_t length : {0L, 1L, 2L, width - 1L, width + 0L, width + 1L, 2L * width,
                                2L * width + 1L, 7L * width + 2L, 997L, 70001L, 1L << 20}) {
      if (length < 0) continue;
      // No byte is a terminator, so the count depends on the length alone.
      OwnedField owned(std::string(static_cast<std::size_t>(length), '\x01'));
      const std::uint8_t* p = owned.field.getData();
      Counter counter;
      ISO8211::ValueBytes scratch;
      const int count = decoder.decode(owned.field, p, scratch, counter);
      ASSERT_EQ(count, fs->getRepeatCount(owned.field, owned.field.getData()))
          << width << " " << length;
      ASSERT_EQ(counter.values, static_cast<std::size_t>(count) * fs->getNumSubfields());
      // Only whole repetitions are consumed: for width 7 and length 51 the position ends at 49,
      // and the leftover bytes stay unread.
      ASSERT_EQ(p - owned.field.getData(), std::int64_t{count} * width);
    }
  }
}

// Here the field has no bytes and the start is a null pointer, unlike an empty field with storage
// behind it. Count and values are compared, but not the end position.
TEST(StructureDecoder, FieldsWithoutBytesGiveNoRepetitions) {
  for (const Case& c : cases()) {
    auto fs = build(c.repeating, c.formats, *c.controls);
    const StructureDecoder decoder(*fs);
    ISO8211::Field none;  // no data at all
    for (Call call : {Call::GetData, Call::Skip}) {
      const Outcome want = valueByValue(*fs, none, nullptr, call);
      const Outcome got = decoded(*fs, decoder, none, nullptr, call);
      EXPECT_EQ(got.count, want.count) << c.name;
      EXPECT_EQ(got.events, want.events) << c.name;
    }
  }
}

// A value gets a direct kind only where its bytes can be handed over simply: whole-byte integers,
// narrow text and bit strings that fill whole bytes. B(40) is 5 bytes and counts as Bytes, while
// B(4) ends inside a byte and is Other, as are UCS-2 text and numbers written as text.
TEST(StructureDecoder, KindsFollowTheGetterEachValueFits) {
  struct KindCase {
    const char* format;
    const FieldControl* controls;
    Kind kind;
  };
  const KindCase kCases[] = {
      {"b11", &kNarrow, Kind::Integer}, {"b24", &kNarrow, Kind::Integer},
      {"B14", &kNarrow, Kind::Integer}, {"A", &kNarrow, Kind::Text},
      {"A(8)", &kNarrow, Kind::Text},   {"A", &kUcs2, Kind::Other},
      {"B(40)", &kNarrow, Kind::Bytes}, {"B(4)", &kNarrow, Kind::Other},
      {"B", &kNarrow, Kind::Other},     {"R(4)", &kNarrow, Kind::Other},
      {"I", &kNarrow, Kind::Other},     {"b48", &kNarrow, Kind::Other},
      {"C(3)", &kNarrow, Kind::Other},  {"X(2)", &kNarrow, Kind::Other},
  };
  for (const KindCase& c : kCases) {
    auto fs = build(true, {c.format}, *c.controls);
    // Each structure has a single subfield, so its first step is the one that belongs to the
    // format.
    EXPECT_EQ(fs->getPlan().getSteps()[0].kind, c.kind) << c.format;
  }
}

// Every field of every corpus file, structure after structure from where the last ended.
TEST(StructureDecoder, CorpusFieldsDecodeAsValueByValue) {
  const auto files = fixtures::corpusFiles();
  // The corpus is optional: without it the test is reported as skipped, not failed. A file that
  // cannot be opened is passed over in the same spirit.
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    ISO8211::DataDescriptiveFile file;
    const std::string name = path.string();
    if (!file.Open(std::u16string(name.begin(), name.end()))) continue;
    ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
    // One decoder for each structure, built at first use and kept for all records of the file. The
    // key is the structure's address, so the map must not outlive the file: another file could
    // place a different structure at the same address.
    std::map<const FieldStructure*, std::unique_ptr<StructureDecoder>> decoders;
    std::uint64_t fields = 0;
    bool same = true;
    while (same && file.ReadRecord()) {
      ISO8211::DataRecord& record = file.getCurrentDataRecord();
      for (int i = 0; same && i < record.get_numFields(); ++i) {
        const ISO8211::Field& field = *record.getField(i);
        const ISO8211::DataDescriptiveField* ddf = ddr.getDataDescriptiveField(field.getTag());
        // A field whose tag has no description cannot be decoded by either side and is not
        // counted.
        if (ddf == nullptr) continue;
        ++fields;
        const std::uint8_t* p = field.getData();
        for (int s = 0; same && s < ddf->getNumStructures(); ++s) {
          const FieldStructure& fs = ddf->getFieldStructure(s);
          auto& decoder = decoders[&fs];
          if (!decoder) decoder = std::make_unique<StructureDecoder>(fs);
          const Outcome want = valueByValue(fs, field, p, Call::GetData);
          const Outcome got = decoded(fs, *decoder, field, p, Call::GetData);
          same = got.count == want.count && got.end == want.end && got.events == want.events;
          EXPECT_TRUE(same) << field.getTag() << " structure " << s;
          // The next structure starts where the model stopped, given as an offset from the field's
          // first byte. A difference ends the loops, so no later structure is compared from a
          // disputed position.
          p = field.getData() + want.end;
          // A repeating structure is taken as the last of its field, so the walk ends here.
          if (fs.IsRepeating()) break;
        }
      }
    }
    // Guards against a pass without any comparison, as when no record is read or no tag is
    // described.
    EXPECT_GT(fields, 0u);
  }
}

}  // namespace
