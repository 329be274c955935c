#include "iso8211/description/FieldStructure.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "description/DescriptionTestSupport.h"
#include "support/Codec.h"
#include "support/Fixtures.h"

namespace {

using description_tests::OwnedField;
using description_tests::ucs2;
using fixtures::FT;
using fixtures::UT;
using ISO8211::FieldControl;
using ISO8211::FieldStructure;

const FieldControl kNarrow("1600;&   ");
const FieldControl kUcs2("1600;&%/A");

// A structure with the given dimensions (extent texts) and subfield formats.
std::unique_ptr<FieldStructure> build(const std::vector<const char*>& extents,
                                      const std::vector<const char*>& formats,
                                      const FieldControl& controls = kNarrow) {
  auto s = std::make_unique<FieldStructure>(&controls);
  s->setNumDimensions(static_cast<int>(extents.size()));
  for (std::size_t i = 0; i < extents.size(); ++i)
    s->setExtent(static_cast<int>(i), extents[i]);
  char label[2] = "A";
  for (const char* format : formats) {
    s->addSubField(label, format);
    ++label[0];
  }
  return s;
}

// The repetitions a value-by-value skip finds from `start`: passes over every subfield
// until the field terminator is reached or a pass moves nothing.
int skipPasses(const FieldStructure& s, const ISO8211::Field& field, const std::uint8_t* start) {
  const std::uint8_t* p = start;
  const std::uint8_t* end = field.getDataEnd();
  support::Decoder skipper;
  int passes = 0;
  // The values end before the field terminator, or with the field when it has none.
  const bool terminated = field.getLength() > 0 && end[-1] == FT;
  while (p - field.getData() < field.getLength() - (terminated ? 1 : 0)) {
    const std::uint8_t* before = p;
    for (int k = 0; k < s.getNumSubfields(); ++k)
      skipper.SkipData(s.getSubfield(k).getFormatControl(), p, end);
    if (p <= before) break;
    ++passes;
  }
  return passes;
}

TEST(FieldStructureBuilding, StoredOnceStructureOccursOnceWhateverTheData) {
  auto s = build({}, {"A", "I(5)"});
  EXPECT_FALSE(s->IsRepeating());
  EXPECT_EQ(s->getNumLevels(), 1);
  EXPECT_EQ(s->getExtents(), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(s->getArrayDescriptor(), "A!B");
  OwnedField empty(std::string(1, FT));
  EXPECT_EQ(s->getRepeatCount(empty.field, empty.field.getData()), 1);
  EXPECT_EQ(s->getRepeatCount(empty.field, nullptr), 1);
}

TEST(FieldStructureBuilding, ExtentTextsSetExtentsAndOnlyLabelsEnterTheDescriptor) {
  struct Case {
    const char* extent;
    std::int32_t expected;
    const char* descriptor;
  };
  const Case kCases[] = {
      {"*", 0, "*A!B"},      {"12", 12, "*A!B"}, {"7x", 7, "*A!B"}, {"ROW!COL", 2, "ROW!COL*A!B"},
      {"ROW", 1, "ROW*A!B"},
  };
  for (const Case& c : kCases) {
    auto s = build({c.extent}, {"A", "A"});
    EXPECT_TRUE(s->IsRepeating()) << c.extent;
    EXPECT_EQ(s->getExtents(), (std::vector<std::int32_t>{c.expected, 2})) << c.extent;
    EXPECT_EQ(s->getArrayDescriptor(), c.descriptor) << c.extent;
  }
  auto three = build({"*", "12", "ROW!COL"}, {"A"});
  EXPECT_EQ(three->getExtents(), (std::vector<std::int32_t>{0, 12, 2, 1}));
  EXPECT_EQ(three->getArrayDescriptor(), "**ROW!COL*A");
}

// Written without its star, the structure would read back as stored once.
TEST(FieldStructureBuilding, DimensionWithoutExtentRepeatsAndIsUnboundedInTheDescriptor) {
  auto s = std::make_unique<FieldStructure>(&kNarrow);
  s->setNumDimensions(1);
  s->addSubField("X", "b24");
  s->addSubField("Y", "b24");
  EXPECT_TRUE(s->IsRepeating());
  EXPECT_EQ(s->getArrayDescriptor(), "*X!Y");
  EXPECT_EQ(s->getExtents(), (std::vector<std::int32_t>{0, 2}));
  auto two = std::make_unique<FieldStructure>(&kNarrow);
  two->setNumDimensions(2);
  two->setExtent(0, "3");
  two->addSubField("X", "b24");
  EXPECT_EQ(two->getArrayDescriptor(), "**X");
}

TEST(FieldStructureBuilding, OutOfRangeCallsAreIgnoredOrStoredOnce) {
  FieldStructure early(&kNarrow);
  early.addSubField("A", "A");  // before setNumDimensions
  EXPECT_FALSE(early.IsRepeating());
  EXPECT_EQ(early.getExtents(), (std::vector<std::int32_t>{1}));

  FieldStructure s(&kNarrow);
  s.setNumDimensions(1);
  s.setExtent(1, "ROW!COL");  // the subfield level takes no extent text
  s.setExtent(-1, "*");
  s.setExtent(0, nullptr);
  EXPECT_EQ(s.getExtents(), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(s.getArrayDescriptor(), "*");
}

TEST(FieldStructureBuilding, WidthsFollowTheFormatAndOneVariableSubfieldEndsTheFixedLength) {
  auto widths = build({"*"}, {"A", "I(5)", "B(12)", "b14", "B(40)", "b48", "A(0)"});
  const std::int32_t expected[] = {0, 5, 2, 4, 5, 8, 0};
  for (int i = 0; i < widths->getNumSubfields(); ++i) {
    EXPECT_EQ(widths->getSubfield(i).getWidth(), expected[i]) << i;
  }

  auto s = build({"*"}, {"I(5)", "b14"});
  EXPECT_EQ(s->getFixedLength(), 9);
  s->addSubField("V", "A");
  EXPECT_EQ(s->getFixedLength(), 0);
  s->addSubField("W", "I(5)");
  EXPECT_EQ(s->getFixedLength(), 0);
  EXPECT_EQ(s->getExtents().back(), 4);
  EXPECT_EQ(s->getSubfield(2).getLabel(), "V");

  auto variableFirst = build({"*"}, {"A", "I(5)"});
  EXPECT_EQ(variableFirst->getFixedLength(), 0);
}

TEST(FieldStructureBuilding, FormatTextGroupsRunsOfEqualControls) {
  struct Case {
    std::vector<const char*> formats;
    const char* expected;
  };
  const Case kCases[] = {
      {{"A", "A", "I(5)"}, "2A,I(5)"},
      {{"A", "I"}, "A,I"},
      {{"b14", "b14", "b14"}, "3b14"},
      {{"A(2)", "A(3)"}, "A(2),A(3)"},
      {{"A(,)", "A"}, "A(,),A"},  // a delimiter of its own is kept
      {{"A(,)", "A(,)"}, "2A(,)"},
      {{"b14", "B14"}, "b14,B14"},
      {{"B(12)", "B(12)", "A", "B(12)"}, "2B(12),A,B(12)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(build({}, c.formats)->getFormatText(), c.expected) << c.expected;
  }
}

TEST(FieldStructureBuilding, UcsTwoFieldControlsMakeUnsizedTextWide) {
  auto s = build({"*"}, {"A", "A(10)", "I"}, kUcs2);
  EXPECT_TRUE(s->getSubfield(0).getFormatControl().wide);
  EXPECT_FALSE(s->getSubfield(1).getFormatControl().wide);
  EXPECT_FALSE(s->getSubfield(2).getFormatControl().wide);
  EXPECT_EQ(s->getFieldControl(), &kUcs2);
}

TEST(FieldStructureRepeatCount, RepeatCountDividesWhenEverySubfieldIsFixed) {
  struct Case {
    std::vector<const char*> formats;
    const FieldControl* controls;
    std::string terminator;
    int bytesLeft;  // terminator included
    int expected;
  };
  const std::string ft(1, FT);
  const std::string ucs2Ft("\x1e\x00", 2);
  const Case kCases[] = {
      {{"A(2)", "b14"}, &kNarrow, ft, 25, 4},  // fixed length 6, remainder dropped
      {{"A(1)"}, &kUcs2, ucs2Ft, 5, 3},        // two-byte terminator
      {{"A(1)"}, &kNarrow, ft, 5, 4},
      {{"b24", "b24"}, &kNarrow, ft, 1, 0},  // only the terminator left
      {{"b24", "b24"}, &kNarrow, ft, 6, 0},  // less than one repetition
      {{"A(1)"}, &kUcs2, ucs2Ft, 2, 0},      // only the two-byte terminator left
      // No terminator (a field written or edited without one): every byte is a value's.
      {{"b24", "b24"}, &kNarrow, "", 16, 2},
      {{"A(1)"}, &kUcs2, ft, 3, 3},  // a lone 0x1E does not end UCS-2 text
  };
  for (const Case& c : kCases) {
    auto s = build({"*"}, c.formats, *c.controls);
    // Three bytes of an earlier structure before the position.
    const auto values = static_cast<std::size_t>(c.bytesLeft) - c.terminator.size();
    OwnedField f("xyz" + std::string(values, '\x55') + c.terminator);
    EXPECT_EQ(s->getRepeatCount(f.field, f.field.getData() + 3), c.expected) << c.bytesLeft;
  }
}

TEST(FieldStructureRepeatCount, VariableStructureIsCountedByWholePasses) {
  auto s = build({"*"}, {"b12", "A"});
  struct Case {
    std::string bytes;
    int expected;
  };
  const Case kCases[] = {
      {std::string("\x01\x00", 2) + "ab" + UT + std::string("\x02\x00", 2) + "c" + UT + FT, 2},
      // The last value runs to the terminator without its delimiter.
      {std::string("\x01\x00", 2) + "ab" + UT + std::string("\x02\x00", 2) + "c" + FT, 2},
      // A pass that runs past the limit still counts.
      {std::string("\x01\x00", 2) + "ab" + UT + "\x02" + FT, 2},
      {std::string("\x01\x00", 2) + UT + FT, 1},
  };
  for (const Case& c : kCases) {
    OwnedField f(c.bytes);
    EXPECT_EQ(s->getRepeatCount(f.field, f.field.getData()), c.expected);
  }
}

TEST(FieldStructureRepeatCount, CountingDoesNotMoveTheCallersPosition) {
  auto s = build({"*"}, {"A", "A"});
  OwnedField f(std::string("a") + UT + "b" + UT + "c" + UT + "d" + UT + FT);
  const std::uint8_t* position = f.field.getData();
  EXPECT_EQ(s->getRepeatCount(f.field, position), 2);
  EXPECT_EQ(position, f.field.getData());
  // A second count starts afresh.
  EXPECT_EQ(s->getRepeatCount(f.field, position + 4), 1);
  EXPECT_EQ(s->getRepeatCount(f.field, position), 2);
}

TEST(FieldStructureRepeatCount, UcsTwoTextIsSkippedInTwoByteUnits) {
  auto s = build({"*"}, {"A"}, kUcs2);
  const std::string wideUt("\x1f\x00", 2);
  OwnedField twoByteEnd(ucs2("ab") + wideUt + ucs2("c") + wideUt + std::string("\x1e\x00", 2));
  EXPECT_EQ(s->getRepeatCount(twoByteEnd.field, twoByteEnd.field.getData()), 2);
  OwnedField oneByteEnd(ucs2("ab") + wideUt + ucs2("c") + wideUt + FT);
  EXPECT_EQ(s->getRepeatCount(oneByteEnd.field, oneByteEnd.field.getData()), 2);
  // A narrow unit terminator inside wide text does not end a value.
  OwnedField narrowUt(ucs2("a") + UT + 'b' + wideUt + std::string("\x1e\x00", 2));
  EXPECT_EQ(s->getRepeatCount(narrowUt.field, narrowUt.field.getData()), 1);
}

TEST(FieldStructureRepeatCount, HostileCasesEndWithoutPhantomRepetitions) {
  auto variable = build({"*"}, {"A"});
  OwnedField text(std::string("ab") + UT + FT);
  const std::uint8_t* begin = text.field.getData();
  // At the field terminator, past it, and outside the field.
  EXPECT_EQ(variable->getRepeatCount(text.field, begin + 3), 0);
  EXPECT_EQ(variable->getRepeatCount(text.field, begin + 4), 0);
  EXPECT_EQ(variable->getRepeatCount(text.field, nullptr), 0);
  OwnedField elsewhere(std::string("ab") + UT + FT);
  EXPECT_EQ(variable->getRepeatCount(text.field, elsewhere.field.getData()), 0);

  // A field terminator inside the field: the pass moves nothing and is not counted.
  OwnedField earlyEnd(std::string(1, FT) + "ab" + FT);
  EXPECT_EQ(variable->getRepeatCount(earlyEnd.field, earlyEnd.field.getData()), 0);

  // A repeating structure without subfields.
  FieldStructure none;
  none.setNumDimensions(1);
  EXPECT_EQ(none.getRepeatCount(text.field, begin), 0);

  // An empty field and a field of the terminator alone.
  ISO8211::Field empty;
  EXPECT_EQ(variable->getRepeatCount(empty, nullptr), 0);
  OwnedField terminatorOnly(std::string(1, FT));
  EXPECT_EQ(variable->getRepeatCount(terminatorOnly.field, terminatorOnly.field.getData()), 0);
  auto fixed = build({"*"}, {"A(1)"});
  EXPECT_EQ(fixed->getRepeatCount(terminatorOnly.field, terminatorOnly.field.getData()), 0);
}

TEST(FieldStructureRepeatCount, CountNeverExceedsTheRemainingBytes) {
  // Values without delimiters: every value runs to the terminator.
  auto s = build({"*"}, {"A", "B(4)", "A(0)"});
  for (int n = 1; n < 40; ++n) {
    OwnedField f(std::string(static_cast<std::size_t>(n), 'a') + FT);
    const int count = s->getRepeatCount(f.field, f.field.getData());
    EXPECT_GE(count, 0);
    EXPECT_LE(count, n);
  }
  // Delimiters only: one repetition per delimiter, none beyond.
  auto one = build({"*"}, {"A"});
  OwnedField delimiters(std::string(100, UT) + FT);
  EXPECT_EQ(one->getRepeatCount(delimiters.field, delimiters.field.getData()), 100);
}

TEST(FieldStructureRepeatCount, LongTextsEndAtTheirFirstDelimiterOrTerminator) {
  // Attribute pairs whose texts are long enough to be searched several bytes at a time,
  // with a field terminator or a delimiter of another structure inside them: the count
  // is the number of passes a value-by-value skip makes.
  auto s = build({"*"}, {"b12", "A", "A(3)"});
  for (int length = 0; length < 20; ++length) {
    for (int stop = 0; stop <= length; ++stop) {
      for (const char inside : {FT, '\x1d', '\x1f'}) {
        std::string text(static_cast<std::size_t>(length), 'x');
        if (stop < length) text[static_cast<std::size_t>(stop)] = inside;
        OwnedField f(std::string("\x01\x00", 2) + text + UT + "abc" + std::string("\x02\x00", 2) +
                     text + UT + "d" + FT);
        EXPECT_EQ(s->getRepeatCount(f.field, f.field.getData()),
                  skipPasses(*s, f.field, f.field.getData()))
            << length << " " << stop << " " << int{inside};
      }
    }
  }
}

TEST(FieldStructureRepeatCount, TextsOfAnyDelimiterEndWhereAValueByValueSkipEndsThem) {
  // Fields of bytes near the delimiters (';', and ':' one bit from it) and the terminators,
  // so that a text's end falls anywhere within the eight-byte tests, the last of them
  // included; short fields and long ones, one delimiter and two: the count is the number
  // of passes a value-by-value skip makes.
  const std::vector<std::vector<const char*>> structures = {
      {"b12", "A(;)"}, {"b12", "A(;)", "A"}, {"A", "b11", "A(3)"}, {"b12", "A("}};
  const char alphabet[] = {';', ':', 'x', FT, UT, '\x1d', '\0', '\x01'};
  std::mt19937 random(8211);
  for (const auto& formats : structures) {
    // The last: text ended by NUL, as an unclosed A( says.
    auto s = build({"*"}, formats);
    for (int i = 0; i < 3000; ++i) {
      std::string bytes(1 + random() % (i % 2 == 0 ? 24 : 150), 'x');
      for (std::size_t k = 2; k < bytes.size(); ++k)
        bytes[k] = alphabet[random() % sizeof alphabet];
      // A field cut short lacks its terminator.
      OwnedField f(i % 4 == 1 ? bytes : bytes + FT);
      // From the start of the field, and from anywhere in it.
      const std::uint8_t* start = f.field.getData() + (i % 3 == 0 ? random() % bytes.size() : 0);
      ASSERT_EQ(s->getRepeatCount(f.field, start), skipPasses(*s, f.field, start))
          << formats[1] << " " << i << " " << bytes.size() << " " << start - f.field.getData();
    }
  }
}

}  // namespace
