// Damaged descriptions and field data: every byte of a small DDR and of its data fields
// replaced in turn by the characters the grammar reacts to. Parsing, lookup, repetition
// counts and stepping over values must stay inside their bytes and end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "description/DescriptionTestSupport.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/StringTokenizer.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Codec.h"
#include "support/Fixtures.h"

namespace {

using description_tests::OwnedField;
using fixtures::description;
using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::UT;
using ISO8211::DataDescriptiveField;
using ISO8211::DataDescriptiveRecord;
using ISO8211::FieldStructure;

// walkAll finds a description by tag, so an entry in kData needs its match here. In C++ source
// "\\\\" is the two backslashes that separate one structure from the next.
const std::vector<FieldBytes> kDescriptions = {
    {"0000", std::string("0000;&   File") + FT},
    {"0001", description("0500;&   ", "Id", "", "(b12)")},
    {"DSID", description("1600;&   ", "Set", "RCNM!RCID!NAME", "(b11,b14,A)")},
    {"ATTF", description("2600;&   ", "Attributes", "*ATTL!ATVL", "(b12,A)")},
    {"SG2D", description("2500;&   ", "Points", "*YCOO!XCOO", "(2b24)")},
    {"MIXD", description("3600;&%/A", "Mixed", "A!B\\\\*C!D!E", "(A(2),I,2(B(4),A))")},
    {"GRID", description("2600;&   ", "Grid", "2,3\\\\*V", "(A,A,B,C(3))")},
};

// Lengths are passed where a literal holds NUL bytes, because a plain C string would stop at the
// first. The MIXD literal is split after \xa5 since the following c would be read as another hex
// digit. DSID fits (b11,b14,A): one byte 0x0a, four bytes for b14, then CELL up to its unit
// terminator.
const std::vector<FieldBytes> kData = {
    {"0001", std::string("\x01\x00", 2) + FT},
    {"DSID", std::string("\x0a\x01\x00\x00\x00", 5) + "CELL" + UT + FT},
    {"ATTF",
     std::string("\x93\x00", 2) + "200610" + UT + std::string("\x01\x00", 2) + "x" + UT + FT},
    {"SG2D", std::string(16, '\x11') + FT},
    {"MIXD", std::string("ab12\x1f\xa5"
                         "c\0d\0\x1f\0\x5a"
                         "\x1f\0\x1e\0\x1e",
                         18)},
    {"GRID", std::string("212") + "\xab\xc0" + "101" + FT},
};

const char kProbes[] = {FT, UT, '\0', '*', '!', '\\', '(', ')', ',', '0', '9', 'A', 'B', '%', ' '};

// Walks every data field through the description the DDR gives its tag.
void walkAll(DataDescriptiveRecord& ddr, const std::vector<FieldBytes>& data) {
  support::Decoder d;
  for (const FieldBytes& f : data) {
    const DataDescriptiveField* ddf = ddr.getDataDescriptiveField(f.tag.c_str());
    if (ddf == nullptr) continue;
    OwnedField owned(f.content);
    const ISO8211::Field& field = owned.field;
    // p runs on through the structures: each one starts where the one before it stopped.
    const std::uint8_t* p = field.getData();
    const std::uint8_t* const end = field.getDataEnd();
    for (int s = 0; s < ddf->getNumStructures(); ++s) {
      const FieldStructure& structure = ddf->getFieldStructure(s);
      // The decoder outlives a structure, so a part-byte position left by a value such as B(4)
      // must not carry into the next one.
      d.m_bitOffset = 0;
      const int repeats = structure.IsRepeating() ? structure.getRepeatCount(field, p) : 1;
      ASSERT_GE(repeats, 0);
      // A repetition uses up at least one byte, so the bytes left bound the count. SG2D has 17
      // left and 8 per repetition, which gives 2. The max allows a count of 1 even when p has
      // reached end.
      ASSERT_LE(repeats, structure.IsRepeating() ? std::max<int>(1, static_cast<int>(end - p)) : 1);
      for (int r = 0; r < repeats; ++r) {
        for (int k = 0; k < structure.getNumSubfields(); ++k) {
          d.SkipData(structure.getSubfield(k).getFormatControl(), p, end);
          // p may equal end, which is one past the last byte. A failed assertion returns from
          // walkAll alone, so callers have to check HasFatalFailure.
          ASSERT_TRUE(p >= field.getData() && p <= end);
        }
      }
      // The count was taken over the rest of the field, so a later structure has no start of its
      // own.
      if (structure.IsRepeating()) break;
    }
  }
}

// The DDR of a file of the record image alone.
struct Framed {
  explicit Framed(const std::string& image) : file(image), ddr(ddf.getDataDescriptiveRecord()) {
    ddf.Open(file.path16());
  }
  // Members are initialised in this order: the file exists before it is opened, and ddr binds to a
  // ddf already constructed.
  fixtures::TempFile file;
  ISO8211::DataDescriptiveFile ddf;
  DataDescriptiveRecord& ddr;
};

TEST(HostileInput, EveryDamagedDescriptionByteParsesAndWalksSoundly) {
  const std::string image = fixtures::record('L', kDescriptions);
  {
    // The undamaged record goes first, so a failure in the sweep below comes from the damage.
    Framed intact(image);
    ASSERT_EQ(intact.ddr.getNumDescriptions(), 6);
    walkAll(intact.ddr, kData);
  }
  testing::internal::CaptureStderr();  // damaged descriptions report format errors
  // Past the directory: the directory itself is the framing's to check.
  const std::size_t base = std::stoul(image.substr(12, 5));
  // The start comes from the five digits at offset 12 of the leader, the base address of the field
  // area.
  for (std::size_t i = base; i < image.size(); ++i) {
    for (char probe : kProbes) {
      std::string damaged = image;
      damaged[i] = probe;
      Framed f(damaged);
      walkAll(f.ddr, kData);
      if (HasFatalFailure()) {
        // Capturing has to end before FAIL leaves the test.
        testing::internal::GetCapturedStderr();
        FAIL() << "byte " << i << " = " << static_cast<int>(probe);
      }
    }
  }
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  // The string acts as a set of characters, so any number of these messages passes, none included.
  EXPECT_EQ(diagnostics.find_first_not_of("format error\n"), std::string::npos);
}

TEST(HostileInput, EveryDamagedDataByteWalksSoundly) {
  // Only the data changes here, so one parsed description serves all the runs.
  Framed f(fixtures::record('L', kDescriptions));
  for (std::size_t n = 0; n < kData.size(); ++n) {
    for (std::size_t i = 0; i < kData[n].content.size(); ++i) {
      for (char probe : kProbes) {
        std::vector<FieldBytes> data = {kData[n]};
        data[0].content[i] = probe;
        walkAll(f.ddr, data);
        ASSERT_FALSE(HasFatalFailure()) << kData[n].tag << " byte " << i;
      }
      // The field cut short at every length.
      std::vector<FieldBytes> cut = {{kData[n].tag, kData[n].content.substr(0, i)}};
      // i stops short of the full size, so the cuts run from an empty field to one lacking just
      // its last byte.
      walkAll(f.ddr, cut);
      ASSERT_FALSE(HasFatalFailure()) << kData[n].tag << " cut at " << i;
    }
  }
}

TEST(HostileInput, DescriptionsThatTryToExhaustTheParser) {
  const std::string manyLevels(4000, '*');
  std::string manyLabels;
  for (int i = 0; i < 3000; ++i)
    manyLabels += "L!";
  std::string manyNumeric;
  for (int i = 0; i < 5000; ++i)
    manyNumeric += "99999999\\\\";
  std::string manySegments;
  for (int i = 0; i < 1000; ++i)
    manySegments += "*X\\\\";
  struct Case {
    std::string descriptor;
    std::string formats;
  };
  // The repeat counts and nesting are far larger than the labels they apply to, and 99999999999
  // does not fit in 32 bits.
  const Case kCases[] = {
      {manyLevels + "A", "(A)"},
      {manyLabels, "(999999999A)"},
      {manySegments, "(9999999(A,I,9999999(B(8))))"},
      {"*A", std::string(5000, '(') + "A" + std::string(5000, ')')},
      {"99999999999,2", "(99999999A)"},
      {manyNumeric + "*A", "(999999999A)"},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : kCases) {
    description_tests::ParsedDescription p(description("3600;&   ", "F", c.descriptor, c.formats));
    std::size_t subfields = 0;
    for (int s = 0; s < p.ddf.getNumStructures(); ++s) {
      const FieldStructure& structure = p.ddf.getFieldStructure(s);
      EXPECT_LE(structure.getNumLevels(), ISO8211::StringTokenizer::kCapacity);
      subfields += static_cast<std::size_t>(structure.getNumSubfields());
    }
    // Subfields are bounded by the descriptor's length, not by the format's repeat counts: "*A"
    // allows at most two, however deep its parentheses.
    EXPECT_LE(subfields, c.descriptor.size());
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
