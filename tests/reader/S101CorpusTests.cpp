// The 32 S-101 cells of the corpus (IHO test datasets, S-100 Part 10a encoding) read whole
// through the reader: no warning, every subfield of every record, the bytes of each field
// used up exactly by its values, and valid UTF-8 in every value of a "%/G" field. Counts
// of records, fields and subfields pinned per cell.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/facade/Tamsel.h"
#include "support/Fixtures.h"

namespace {

using ISO8211::FormatControl;
using ISO8211::Tamsel;

std::string narrow(const std::u16string& s) {
  return std::string(s.begin(), s.end());
}

struct Counts {
  std::uint64_t records = 0, fields = 0, subfields = 0;
  bool operator==(const Counts& o) const {
    return records == o.records && fields == o.fields && subfields == o.subfields;
  }
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{" << c.records << ", " << c.fields << ", " << c.subfields << "}";
}

// Records, fields and subfields of each cell (the DDR not counted).
const std::map<std::string, Counts> kCells = {
    {"101AA00DS0001.000", {52, 163, 1184}},    {"101AA00DS0002.000", {15, 54, 372}},
    {"101AA00DS0003.000", {291, 896, 4909}},   {"101AA00DS0004.000", {83, 262, 1527}},
    {"101AA00DS0005.000", {208, 616, 2908}},   {"101AA00DS0006.000", {479, 1435, 7815}},
    {"101AA00DS0007.000", {183, 553, 3590}},   {"101AA00DS0008.000", {893, 2710, 14526}},
    {"101AA00DS0009.000", {27, 90, 590}},      {"101AA00DS0010.000", {91, 282, 2357}},
    {"101AA00DS0011.000", {312, 967, 5082}},   {"101AA00DS0012.000", {337, 1033, 5413}},
    {"101AA00DS0013.000", {394, 1210, 6515}},  {"101AA00DS0014.000", {247, 760, 3722}},
    {"101AA00DS0015.000", {570, 1786, 11390}}, {"101AA00DS0016.000", {1031, 3144, 15509}},
    {"101AA00DS0017.000", {339, 1044, 5821}},  {"101AA00DS0018.000", {15, 54, 372}},
    {"101AA00DS0019.000", {200, 620, 5783}},   {"101AA00DS0020.000", {324, 991, 6938}},
    {"101AA00DS0021.000", {45, 146, 1175}},    {"101AA00DS0022.000", {75, 234, 1564}},
    {"101AA00DS0023.000", {47, 169, 1890}},    {"101AA00DS0024.000", {10, 41, 238}},
    {"101AA00DS0025.000", {10, 41, 238}},      {"101AA00DS0026.000", {10, 41, 238}},
    {"101AA00DS0027.000", {10, 41, 238}},      {"101AA00DS0028.000", {10, 41, 238}},
    {"101AA00DS0029.000", {10, 41, 238}},      {"101AA00DS0030.000", {10, 41, 238}},
    {"101AA00DS0031.000", {10, 41, 231}},      {"101AA00DS0032.000", {10, 41, 238}},
};

// Walks the cell taking each value's bytes, and checks as it goes that the values of a
// field use up its bytes exactly and that "%/G" text is valid UTF-8.
Counts walkCell(Tamsel& reader) {
  Counts counts;
  while (reader.getRecord()) {
    ++counts.records;
    while (reader.getField()) {
      ++counts.fields;
      const ISO8211::DataDescriptiveField* description = reader.getCurrentDescription();
      EXPECT_NE(description, nullptr) << narrow(reader.getFieldName());
      if (description == nullptr) continue;
      const bool utf8 = description->getFieldControl().isUtf8();
      std::size_t used = 0;
      while (reader.getSubField()) {
        ++counts.subfields;
        const FormatControl control = *reader.getFormatControl();
        const std::vector<std::uint8_t> bytes = reader.getBinaryStringData();
        const bool binary = control.dataType == '5';
        if (binary) {
          EXPECT_EQ(control.width % 8, 0);
          EXPECT_EQ(bytes.size() * 8, static_cast<std::size_t>(control.width));
        } else if (control.width > 0) {
          EXPECT_EQ(bytes.size(), static_cast<std::size_t>(control.width));
        }
        // A value of no width ends at its unit terminator.
        used += bytes.size() + (binary || control.width > 0 ? 0 : 1);
        if (utf8 && control.dataType == '0') {
          const std::u16string text = ISO8211::Utf8Codec::decode(bytes.data(), bytes.size());
          EXPECT_EQ(ISO8211::Utf8Codec::encode(text), std::string(bytes.begin(), bytes.end()))
              << "invalid UTF-8 in " << narrow(reader.getFieldName()) << "/"
              << narrow(reader.getSubfieldName()) << " of record " << reader.getRecordNumber();
        }
      }
      EXPECT_EQ(used, reader.getFieldData().size())
          << narrow(reader.getFieldName()) << " of record " << reader.getRecordNumber();
    }
  }
  return counts;
}

TEST(S101Corpus, EveryCellReadsWholeWithoutWarningAndAsPinned) {
  const auto dir = fixtures::corpusDir();
  if (dir.empty() || !std::filesystem::is_directory(dir / "s101")) GTEST_SKIP() << "corpus absent";
  std::map<std::string, Counts> found;
  for (const auto& path : fixtures::corpusFiles()) {
    if (path.parent_path().filename() != "s101") continue;
    SCOPED_TRACE(path.string());
    Tamsel reader;
    ASSERT_EQ(reader.open(fixtures::hostPath(path)), 1);
    EXPECT_EQ(reader.getWarnings(), std::vector<std::u16string>{});
    found[path.filename().string()] = walkCell(reader);
    EXPECT_EQ(reader.getLastError(), u"");
  }
  EXPECT_EQ(found, kCells);
}

}  // namespace
