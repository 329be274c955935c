// Every data record of every corpus file, walked through the DDR's descriptions the way the
// reader does: fields in order, structures in order, a repeating structure ending the
// field, the bit offset reset at each field and structure, one decode per subfield.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "iso8211/description/BinaryType.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Codec.h"
#include "support/Fixtures.h"

namespace {

using Data = support::Decoder;
using ISO8211::DataDescriptiveField;
using ISO8211::DataDescriptiveFile;
using ISO8211::DataDescriptiveRecord;
using ISO8211::Field;
using ISO8211::FieldStructure;
using ISO8211::FormatControl;

struct Value {
  std::uint32_t dataRecord;  // 1 for the first data record
  std::uint32_t offset;      // of the record in the file
  std::string tag;
  std::string label;
  // Counted from 0, and 0 as well for a structure stored once or an elementary field.
  int repetition;
  std::string text;  // integers and reals in decimal, text as it is, bit strings in hex
  bool wide;
};

struct Totals {
  std::uint32_t dataRecords = 0;
  std::uint64_t fields = 0;
  std::uint64_t values = 0;
  std::uint64_t undescribed = 0;        // fields whose tag has no description
  std::vector<std::string> unfinished;  // fields with bytes left before the terminator
  std::string lastError;
};

// Widens char by char, which gives the right UTF-16 path only for ASCII names.
std::u16string widePath(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// Two capital digits a byte, so 0A FF becomes "0AFF"; the buffer's third char is for the null that
// snprintf writes. A length of zero or less gives an empty string.
std::string hex(const std::uint8_t* p, int n) {
  std::string s;
  char buf[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    s += buf;
  }
  return s;
}

// One decode of the value at p, by the kind of its control.
std::string decode(Data& d, const FormatControl& c, const std::uint8_t*& p,
                   const std::uint8_t* end) {
  // The kind is chosen from the type bits alone, while the getters receive the whole control.
  const int binary = c.binaryType & ISO8211::kBinaryTypeMask;
  if (c.dataType == '5' && (binary == ISO8211::UInt || binary == ISO8211::SInt)) {
    // Both integer types are read into a signed 32-bit variable and told apart only when printed:
    // a v of -1 becomes "4294967295" for UInt and "-1" for SInt.
    std::int32_t v = 0;
    d.GetTypedData(c, p, end, v);
    return binary == ISO8211::UInt ? std::to_string(static_cast<std::uint32_t>(v))
                                   : std::to_string(v);
  }
  // A range test, so it depends on the real and complex types lying between these two in the
  // enumeration. to_string writes six decimals: 1.5 becomes "1.500000".
  if (c.dataType == '5' && binary >= ISO8211::FixedPointReal &&
      binary <= ISO8211::FloatingPointComplex) {
    double v = 0;
    d.GetTypedData(c, p, end, v);
    return std::to_string(v);
  }
  const std::uint8_t* out = nullptr;
  const int n = d.GetData(c, p, end, out, true);
  if (c.dataType == '5' || c.dataType == '4') return hex(out, n);
  // The check on n comes before the cast, because a negative length turned into size_t would be
  // enormous, and an empty value need not have a pointer.
  return n > 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n))
               : std::string();
}

// Walks one file; `keep` chooses the values handed to `values`.
template <typename Keep>
Totals walk(const std::filesystem::path& path, Keep keep, std::vector<Value>* values) {
  // The walk has one read position, p, for each field, and one decoder, d, for the file. Each
  // decode moves p, so a value that is skipped or read twice would misplace the rest of its field.
  Totals totals;
  DataDescriptiveFile file;
  if (!file.Open(widePath(path))) {
    totals.lastError = "cannot open";
    return totals;
  }
  DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  Data d;
  Value v;
  while (file.ReadRecord()) {
    ISO8211::DataRecord& record = file.getCurrentDataRecord();
    ++totals.dataRecords;
    for (int i = 0; i < record.get_numFields(); ++i) {
      const Field* field = record.getField(i);
      EXPECT_NE(field, nullptr);
      if (field == nullptr) continue;
      ++totals.fields;
      const DataDescriptiveField* ddf = ddr.getDataDescriptiveField(field->getTag());
      if (ddf == nullptr) {
        ++totals.undescribed;
        continue;
      }
      const std::uint8_t* p = field->getData();
      const std::uint8_t* const end = field->getDataEnd();
      d.m_bitOffset = 0;
      // Decodes and counts before asking keep, because an unwanted value must still be stepped
      // over. Everything is captured by reference, so the p it moves is the same one that
      // getRepeatCount is given below.
      auto one = [&](const std::string& label, const FormatControl& c, int repetition) {
        const std::string text = decode(d, c, p, end);
        ++totals.values;
        // The null check comes first, so keep is not called when nobody collects values.
        if (values != nullptr && keep(field->getTag(), label)) {
          v.dataRecord = totals.dataRecords;
          v.offset = file.getRecordOffset();
          v.tag = field->getTag();
          v.label = label;
          v.repetition = repetition;
          v.text = text;
          v.wide = c.wide;
          values->push_back(v);
        }
      };
      if (ddf->getNumStructures() == 0) {
        // An elementary field: its format controls describe its value.
        for (const FormatControl& c : ddf->getFormatControls())
          one("", c, 0);
      }
      for (int s = 0; s < ddf->getNumStructures(); ++s) {
        const FieldStructure& structure = ddf->getFieldStructure(s);
        // Reset again for each structure, since a bit string in the one before may have left the
        // offset inside a byte.
        d.m_bitOffset = 0;
        // Counted from p, where this structure starts, and not from the start of the field,
        // because structures stored once may precede it.
        const int repeats = structure.IsRepeating() ? structure.getRepeatCount(*field, p) : 1;
        for (int r = 0; r < repeats; ++r) {
          for (int k = 0; k < structure.getNumSubfields(); ++k) {
            const ISO8211::Subfield& sf = structure.getSubfield(k);
            one(sf.getLabel(), sf.getFormatControl(), r);
          }
        }
        if (structure.IsRepeating()) break;  // a repeating structure ends the field
      }
      // A position equal to end is allowed: the last value may take the field up to its final
      // byte.
      EXPECT_TRUE(p >= field->getData() && p <= end) << path << " " << field->getTag();
      // Bytes left before the terminator of a field whose structures were all read.
      if (end - p > 1 && ddf->getNumStructures() > 0 && !ddf->hasNumericDescriptor()) {
        // One byte left is the terminator itself, so a difference of 1 counts as finished and 2
        // means one surplus byte. The test below compares this text whole, as in "FOID in data
        // record 164", so its wording matters.
        totals.unfinished.push_back(std::string(field->getTag()) + " in data record " +
                                    std::to_string(totals.dataRecords));
      }
    }
  }
  // ReadRecord returns false both at the end of the file and on an error; an empty message here
  // tells the two apart.
  totals.lastError = file.getLastError();
  return totals;
}

// For walks that only need the totals.
auto none = [](const char*, const std::string&) { return false; };

TEST(CorpusWalk, EveryCorpusFileDecodesCompletely) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : files) {
    const Totals t = walk(path, none, nullptr);
    SCOPED_TRACE(path.string());
    EXPECT_EQ(t.lastError, "");
    EXPECT_GT(t.dataRecords, 0u);
    EXPECT_EQ(t.undescribed, 0u);
    // One S-58 cell is faulty on purpose: a FOID with a byte more than its three values.
    const bool faulty = path.filename() == "AA400015.000";
    // The surplus must be found exactly once and in that record, so the walk is also shown to
    // notice leftover bytes and not just to stay silent.
    EXPECT_EQ(t.unfinished, faulty ? std::vector<std::string>{"FOID in data record 164"}
                                   : std::vector<std::string>{});
  }
}

// Returns the first match in the order of reading, or null. The pointer goes into the vector and
// is valid only until the vector grows, so it may be kept once the walk is over but not during it.
const Value* find(const std::vector<Value>& values, const std::string& tag,
                  const std::string& label) {
  for (const Value& v : values) {
    if (v.tag == tag && v.label == label) return &v;
  }
  return nullptr;
}

TEST(CorpusWalk, NoaaCellGivesItsRecordsAndValues) {
  const auto dir = fixtures::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus absent";
  std::vector<Value> values;
  // walk appends to the same vector this looks into, so after the first YCOO of SG2D is stored,
  // later ones are turned down. The search stays short because the vector holds at most one value
  // for each tag and label.
  auto keep = [&](const char* tag, const std::string& label) {
    const std::string t = tag;
    if (t != "DSID" && t != "SG2D" && t != "ATTF") return false;
    return find(values, t, label) == nullptr;  // the first of each
  };
  const Totals t = walk(dir / "noaa" / "US4MD81M.000", keep, &values);
  EXPECT_EQ(t.lastError, "");
  // These totals belong to this one edition of the cell and change if the file is replaced.
  EXPECT_EQ(t.dataRecords, 21997u);
  EXPECT_EQ(t.fields, 88633u);
  EXPECT_EQ(t.undescribed, 0u);
  EXPECT_TRUE(t.unfinished.empty());

  // The texts are as decode writes them: STED keeps its leading zero because it comes through as
  // text, where a real would read "3.100000".
  const std::map<std::string, std::string> dsid = {{"RCNM", "10"},
                                                   {"RCID", "1"},
                                                   {"DSNM", "US4MD81M.000"},
                                                   {"EDTN", "31"},
                                                   {"UPDN", "0"},
                                                   {"ISDT", "20250722"},
                                                   {"STED", "03.1"},
                                                   {"PRED", "2.0"},
                                                   {"AGEN", "550"},
                                                   {"COMT", "Produced by NOAA"}};
  for (const auto& [label, expected] : dsid) {
    const Value* v = find(values, "DSID", label);
    ASSERT_NE(v, nullptr) << label;
    EXPECT_EQ(v->text, expected) << label;
    EXPECT_EQ(v->dataRecord, 1u);
  }

  const Value* y = find(values, "SG2D", "YCOO");
  const Value* x = find(values, "SG2D", "XCOO");
  ASSERT_NE(y, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(y->dataRecord, 55u);
  EXPECT_EQ(y->offset, 44890u);
  EXPECT_EQ(y->repetition, 0);
  EXPECT_EQ(y->text, "387105681");
  // The sign matters here: the same four bytes printed as unsigned would give 3532380910.
  EXPECT_EQ(x->text, "-762586386");

  const Value* attl = find(values, "ATTF", "ATTL");
  const Value* atvl = find(values, "ATTF", "ATVL");
  ASSERT_NE(attl, nullptr);
  ASSERT_NE(atvl, nullptr);
  EXPECT_EQ(attl->dataRecord, 14664u);
  EXPECT_EQ(attl->offset, 2285090u);
  EXPECT_EQ(attl->text, "147");
  EXPECT_EQ(atvl->text, "200610");
}

TEST(CorpusWalk, NationalAttributesOfTheS58CellAreNarrowText) {
  const auto dir = fixtures::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus absent";
  const auto path = dir / "s58" / "AA400012" / "AA400012.000";
  DataDescriptiveFile file;
  ASSERT_TRUE(file.Open(widePath(path)));
  const DataDescriptiveField* natf =
      file.getDataDescriptiveRecord().getDataDescriptiveField("NATF");
  ASSERT_NE(natf, nullptr);
  EXPECT_FALSE(natf->getFieldControl().isUcs2());

  std::vector<Value> values;
  // Unlike the filter of the previous test this keeps each ATVL of the field, not just the first,
  // so the number found can be checked too.
  auto keep = [](const char* tag, const std::string& label) {
    return std::string(tag) == "NATF" && label == "ATVL";
  };
  walk(path, keep, &values);
  // ASSERT and not EXPECT, because the next lines index the vector.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].text, "AA400E.TXT");
  EXPECT_EQ(values[1].text, "AA4E0012.TXT");
  for (const Value& v : values)
    EXPECT_FALSE(v.wide);
}

TEST(CorpusWalk, NoCorpusFieldIsUcsTwo) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : files) {
    DataDescriptiveFile file;
    // Ends the whole test at the first file that does not open, since its descriptions could not
    // be checked.
    ASSERT_TRUE(file.Open(widePath(path))) << path;
    DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
    // The descriptions alone are examined, so no data record is read. Both the field control and
    // the wide flag of each subfield's format are checked, because decoding goes by the latter.
    for (int i = 0; i < ddr.getNumDescriptions(); ++i) {
      const DataDescriptiveField& d = ddr.getDescription(i);
      EXPECT_FALSE(d.getFieldControl().isUcs2()) << path << " " << d.getTag();
      for (int s = 0; s < d.getNumStructures(); ++s) {
        for (int k = 0; k < d.getFieldStructure(s).getNumSubfields(); ++k) {
          EXPECT_FALSE(d.getFieldStructure(s).getSubfield(k).getFormatControl().wide);
        }
      }
    }
  }
}

}  // namespace
