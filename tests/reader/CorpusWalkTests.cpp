// Every corpus file walked through the reader, every value read by the getter that fits
// its format, without a warning; the record identifiers of S-57 and S-101 cells checked on
// the way.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "iso8211/description/BinaryType.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/facade/Tamsel.h"
#include "support/Fixtures.h"

namespace {

using ISO8211::FormatControl;
using ISO8211::Tamsel;

// Reads the current value with the getter its format calls for; integers are returned.
std::int64_t readByFormat(Tamsel& t) {
  const FormatControl* control = t.getFormatControl();
  if (control == nullptr) return 0;
  switch (control->dataType) {
    case '0':
      return static_cast<std::int64_t>(control->wide ? t.getStringDataW().size()
                                                     : t.getStringData().size());
    case '1':
      return t.getIntData();
    case '2':
    case '3':
      t.getFloatData();
      return 0;
    case '4':
      return static_cast<std::int64_t>(t.getBinaryStringData().size());
    case '5':
      switch (control->binaryType & ISO8211::kBinaryTypeMask) {
        case ISO8211::UInt:
        case ISO8211::SInt:
          return t.getIntData();
        case ISO8211::FixedPointReal:
        case ISO8211::FloatingPointReal:
        case ISO8211::FloatingPointComplex:
          t.getFloatData();
          return 0;
        default:
          return static_cast<std::int64_t>(t.getBinaryStringData().size());
      }
    default:
      t.skipSubfield();
      return 0;
  }
}

// Where a cell keeps its record identifier, and the record names it may carry. An S-57
// cell (its DDR describes 0001) starts each record with the 0001 field and names the
// record in the field after it; an S-101 cell has no 0001 field and names the record in
// its first field. Exchange-set catalogues and ADRG products are neither.
struct CellFamily {
  int identifierField = -1;  // -1: no record identifier to check
  std::set<std::int64_t> recordNames;
};

CellFamily cellFamily(const std::filesystem::path& p, Tamsel& reader) {
  const std::string ext = p.extension().string();
  if (ext.size() != 4 || ext == ".031" || ext == ".GEN" || ext == ".IMG" || ext == ".THF") {
    return {};
  }
  const ISO8211::DataDescriptiveRecord* ddr = reader.getDataDescriptiveRecord();
  std::size_t cursor = 0;
  if (ddr == nullptr) return {};
  if (ddr->findDescription("0001", cursor) != nullptr) {
    return {1, {10, 20, 100, 110, 120, 130, 140}};
  }
  if (ddr->findDescription("DSID", cursor) != nullptr) {
    return {0, {10, 15, 100, 110, 115, 120, 125, 130, 150}};
  }
  return {};
}

TEST(CorpusWalk, EveryFileWalksWholeWithEveryValueRead) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    Tamsel reader;
    ASSERT_EQ(reader.open(fixtures::hostPath(path)), 1);
    // No file of the corpus holds a description that cannot be read as written.
    EXPECT_EQ(reader.getWarnings(), std::vector<std::u16string>{});
    const CellFamily family = cellFamily(path, reader);
    std::uint64_t records = 0, fields = 0, values = 0, undescribed = 0, strangeNames = 0;
    while (reader.getRecord()) {
      ++records;
      EXPECT_GT(reader.getRecordLength(), 0);
      int fieldIndex = 0;
      while (reader.getField()) {
        ++fields;
        if (reader.getCurrentDescription() == nullptr) ++undescribed;
        const bool identifierField = fieldIndex == family.identifierField;
        bool first = true;
        while (reader.getSubField()) {
          ++values;
          const std::u16string label = reader.getSubfieldName();
          const std::int64_t value = readByFormat(reader);
          // The record identifier field of a cell starts with its record name. Some test
          // cells carry a wrong one on purpose, so only a rare miss is allowed.
          if (identifierField && first) {
            EXPECT_EQ(label, u"RCNM");
            if (family.recordNames.count(value) == 0) ++strangeNames;
          }
          first = false;
        }
        if (family.identifierField == 1 && fieldIndex == 0) {
          EXPECT_EQ(reader.getFieldName(), u"0001");
        }
        ++fieldIndex;
      }
    }
    // Nor a later DDR; the fields are sound but in two files. GDAL's ADRG image gives its
    // last field's length without the terminator that follows it, and an S-58 test cell
    // has a FOID of one byte more than its values.
    const std::string name = path.filename().string();
    std::vector<std::u16string> expected;
    if (name == "SMALLA01.IMG") {
      expected = {
          u"record 2 at byte offset 185: field 2 (tag \"SCN\"): it does not end with a "
          u"field terminator, so its directory entry may be wrong: its values are read "
          u"from all its bytes, and may be shifted"};
    } else if (name == "AA400015.000") {
      expected = {
          u"record 165 at byte offset 24560: field 2 (tag \"FOID\"): 1 byte after its "
          u"values, which its description does not describe, is not read"};
    }
    EXPECT_EQ(reader.getWarnings(), expected);
    const std::u16string error = reader.getLastError();
    if (!error.empty()) {
      // A file that ends early says which record and where.
      EXPECT_NE(error.find(u"record "), std::u16string::npos);
      EXPECT_NE(error.find(u"offset "), std::u16string::npos);
    }
    EXPECT_GT(records, 0u);
    EXPECT_GT(fields, records);
    EXPECT_GT(values, 0u);
    EXPECT_EQ(undescribed, 0u);
    EXPECT_LE(strangeNames * 100, records) << strangeNames << " unknown record names";
  }
}

}  // namespace
