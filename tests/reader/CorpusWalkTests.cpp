// Every corpus file walked through the reader, every value read by the getter that fits
// its format; S-57 record identifiers checked on the way.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "iso8211/description/BinaryType.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/facade/Tamsel.h"
#include "support/Fixtures.h"

namespace {

using ISO8211::FormatControl;
using ISO8211::Tamsel;

std::u16string hostPath(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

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

bool isS57Cell(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext.size() == 4 && ext != ".031" && ext != ".GEN" && ext != ".IMG" && ext != ".THF";
}

TEST(CorpusWalk, EveryFileWalksWholeWithEveryValueRead) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  const std::set<std::int64_t> kRecordNames = {10, 20, 100, 110, 120, 130, 140};
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    Tamsel reader;
    ASSERT_EQ(reader.open(hostPath(path)), 1);
    std::uint64_t records = 0, fields = 0, values = 0, undescribed = 0, strangeNames = 0;
    while (reader.getRecord()) {
      ++records;
      EXPECT_GT(reader.getRecordLength(), 0);
      int fieldIndex = 0;
      while (reader.getField()) {
        ++fields;
        if (reader.getCurrentDescription() == nullptr) ++undescribed;
        const bool identifierField = isS57Cell(path) && fieldIndex == 1;
        bool first = true;
        while (reader.getSubField()) {
          ++values;
          const std::u16string label = reader.getSubfieldName();
          const std::int64_t value = readByFormat(reader);
          // The record identifier field of an S-57 cell starts with its record name. Some
          // test cells carry a wrong one on purpose, so only a rare miss is allowed.
          if (identifierField && first) {
            EXPECT_EQ(label, u"RCNM");
            if (kRecordNames.count(value) == 0) ++strangeNames;
          }
          first = false;
        }
        if (isS57Cell(path) && fieldIndex == 0) {
          EXPECT_EQ(reader.getFieldName(), u"0001");
        }
        ++fieldIndex;
      }
    }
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
