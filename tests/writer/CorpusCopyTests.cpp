// A value-by-value copy of every corpus file whose layout the writer can hold: the field
// definitions come from its DDR through the description classes, the values are read with
// Tamsel, everything is written with ISO8211Writer, and the copy must read back equal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WriterSupport.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"
#include "support/Codec.h"

namespace {

using fixtures::TempFile;
using ISO8211::DataDescriptiveField;
using ISO8211::FormatControl;
using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;
using writertests::u16;
using Bytes = std::vector<std::uint8_t>;

// Indexed by the structure code less '0', so the order is the mapping: '2' selects array. A
// reordered table would declare the wrong structure without any error here.
const char16_t* const kStructureKeywords[] = {u"elementary", u"vector", u"array", u"concatenated"};
// Seven entries for the data type codes '0' to '6', looked up the same way; '5' gives bit_string.
const char16_t* const kTypeKeywords[] = {
    u"char_string",     u"implicit_point", u"explicit_point", u"explicit_point_scaled",
    u"char_bit_string", u"bit_string",     u"mixed_data"};

// How a value is carried over: through the setter that keeps it unchanged.
enum class Kind { Bytes, Int, Real, ReversedBytes };

// copyRecords picks its setter and compare its getter from this one answer, so a value is checked
// in the form in which it was copied.
Kind kindOf(const FormatControl& fc) {
  if (fc.dataType != '5') return Kind::Bytes;              // text and C values, byte for byte
  // Equality, not a bit test: MSOF together with a type goes on to the switch below.
  if (fc.binaryType == ISO8211::MSOF) return Kind::Bytes;  // bit strings
  switch (fc.binaryType & ISO8211::kBinaryTypeMask) {
    case ISO8211::UInt:
    case ISO8211::SInt:
      return Kind::Int;
    case ISO8211::FloatingPointReal:
      return Kind::Real;
    case ISO8211::FixedPointReal:
    case ISO8211::FloatingPointComplex:
      // The reader delivers these most significant octet first; the writer copies as
      // they lie.
      return (fc.binaryType & ISO8211::MSOF) ? Kind::Bytes : Kind::ReversedBytes;
    default:
      return Kind::Bytes;
  }
}

// Defines the descriptions of the source DDR; the reason when the writer cannot hold them.
std::string defineFrom(const ISO8211::DataDescriptiveRecord& ddr, ISO8211Writer& w) {
  // An early return leaves the writer half defined. The caller then never calls create on it, and
  // each file gets a writer of its own.
  for (int i = 0; i < ddr.getNumDescriptions(); ++i) {
    const DataDescriptiveField& d = ddr.getDescription(i);
    const std::string tag = d.getTag();
    if (tag.size() != 4) return "tag \"" + tag + "\" is not 4 characters";
    if (d.hasNumericDescriptor()) return "field " + tag + " has a numeric array descriptor";
    const char dsc = d.getFieldControl().getDataStructureCode();
    const char dtc = d.getFieldControl().getDataTypeCode();
    // Guards both table lookups below: a data type code of '7' would read past the last keyword.
    if (dsc < '0' || dsc > '3' || dtc < '0' || dtc > '6')
      return "field " + tag + " has codes the writer does not take";
    // Positions count from 1, so in controls such as "2100;&%/G" these three are "%/G".
    const std::string esc = {d.getFieldControl().at(7), d.getFieldControl().at(8),
                             d.getFieldControl().at(9)};
    const bool elementary = d.getFieldControl().isElementary();
    // Descriptor and format texts are handed over for elementary fields only; for the others the
    // writer builds both from the structures declared below.
    w.createField(u16(tag), u16(d.getFieldName()), elementary ? u16(d.getArrayDescriptor()) : u"",
                  kStructureKeywords[dsc - '0'], kTypeKeywords[dtc - '0'], u16(esc),
                  elementary ? u16(d.getFormatText()) : u"");
    if (elementary) {
      if (d.getFormatControls().empty()) continue;
      const FormatControl& fc = d.getFormatControls().front();
      // copyRecords writes each elementary value with setIntField, so the control must be implicit
      // point text ('1') or a binary integer. A format of A, type '0', is refused.
      if (fc.dataType != '1' && kindOf(fc) != Kind::Int)
        return "elementary field " + tag + " holds no integer";
      continue;
    }
    for (int s = 0; s < d.getNumStructures(); ++s) {
      const auto& structure = d.getFieldStructure(s);
      w.createStructure();
      // The last level gets no extent: with two levels there is one dimension, and the loop sets
      // extent 0 alone. The labels of that last level come from the createSubfield calls.
      w.setNumDimensions(structure.getNumLevels() - 1);
      for (int k = 0; k + 1 < structure.getNumLevels(); ++k) {
        const auto extent = structure.getExtents()[static_cast<std::size_t>(k)];
        // Extent 0 means that the DDR fixes no count and the structure repeats to the end of the
        // field, which the writer takes as "*".
        w.setExtent(k, extent == 0 ? u"*" : u16(std::to_string(extent)));
      }
      for (int f = 0; f < structure.getNumSubfields(); ++f) {
        const auto& subfield = structure.getSubfield(f);
        if (subfield.getFormatControl().delimiter != 0 &&
            subfield.getFormatControl().delimiter != 0x1F)
          return "field " + tag + " has a subfield with a delimiter of its own";
        // Each subfield passes its own control, so a source format of 2A arrives as two calls.
        w.createSubfield(u16(subfield.getLabel()),
                         u16(ISO8211::FormatControls::FormatToString(subfield.getFormatControl())));
      }
    }
  }
  // The empty string means success; the caller goes by why.empty().
  return std::string();
}

// Call this only after isElementary has returned true: the description is dereferenced and its
// first control taken without a check.
std::int32_t elementaryValue(Tamsel& t) {
  const DataDescriptiveField* d = t.getCurrentDescription();
  Bytes bytes = t.getFieldData();
  // The appended field terminator gives a value without a fixed width a delimiter to stop at. It
  // has to go in before data() is taken, since push_back may move the buffer.
  bytes.push_back(0x1E);
  support::Decoder data;
  const std::uint8_t* p = bytes.data();
  std::int32_t value = 0;
  data.GetTypedData(d->getFormatControls().front(), p, bytes.data() + bytes.size(), value);
  return value;
}

bool isElementary(Tamsel& t) {
  const DataDescriptiveField* d = t.getCurrentDescription();
  // An elementary field without controls answers false, so copyRecords and compare walk it through
  // getSubField instead.
  return d && d->getFieldControl().isElementary() && !d->getFormatControls().empty();
}

// Copies every record; false (with a failure reported) when a setter refuses a value.
void copyRecords(Tamsel& t, ISO8211Writer& w, long& values) {
  // A failed ASSERT returns from this function alone, which is why the caller looks at
  // HasFatalFailure afterwards.
  while (t.getRecord()) {
    w.addRecord();
    while (t.getField()) {
      w.addField(t.getFieldName());
      if (isElementary(t)) {
        ASSERT_EQ(w.setIntField(elementaryValue(t)), 1);
        ++values;
        continue;
      }
      while (t.getSubField()) {
        const std::u16string label = t.getSubfieldName();
        std::int32_t result = 0;
        // Has no default: a Kind without a case would leave result at 0 and fail the ASSERT below.
        switch (kindOf(*t.getFormatControl())) {
          case Kind::Int:
            // The second argument is 0 for each repeat of a label, so only the order of the calls
            // tells repeats apart.
            result = w.setIntSubfield(label, 0, t.getIntData());
            break;
          case Kind::Real:
            result = w.setFloatSubfield(label, 0, t.getFloatData());
            break;
          case Kind::Bytes:
            result = w.setBinarySubfield(label, 0, t.getBinaryStringData());
            break;
          case Kind::ReversedBytes: {
            Bytes b = t.getBinaryStringData();
            // Puts the octets back in file order: a value stored as 34 12 is delivered as 12 34
            // and must be written as 34 12.
            std::reverse(b.begin(), b.end());
            result = w.setBinarySubfield(label, 0, b);
            break;
          }
        }
        ASSERT_EQ(result, 1);
        ++values;
      }
    }
    ASSERT_EQ(w.writeRecord(), 1);
  }
}

// Walks source and copy side by side; every record, field, label and value must agree.
void compare(Tamsel& a, Tamsel& b, const std::string& name) {
  // The source leads and the copy has to follow. Whenever a loop over the source runs out, the
  // copy must be at its end too, or surplus subfields, fields or records would go unseen.
  long record = 0;
  while (a.getRecord()) {
    ++record;
    ASSERT_TRUE(b.getRecord()) << name << " record " << record;
    while (a.getField()) {
      ASSERT_TRUE(b.getField()) << name << " record " << record;
      ASSERT_EQ(a.getFieldName(), b.getFieldName()) << name << " record " << record;
      if (isElementary(a)) {
        ASSERT_EQ(elementaryValue(a), elementaryValue(b)) << name << " record " << record;
        continue;
      }
      while (a.getSubField()) {
        ASSERT_TRUE(b.getSubField()) << name << " record " << record;
        ASSERT_EQ(a.getSubfieldName(), b.getSubfieldName());
        // Catches a value that moved to another repetition, where the label alone would still
        // agree.
        ASSERT_EQ(a.getRepeatIndex(), b.getRepeatIndex());
        switch (kindOf(*a.getFormatControl())) {
          case Kind::Int:
            ASSERT_EQ(a.getIntData(), b.getIntData()) << name << " record " << record;
            break;
          case Kind::Real: {
            const double x = a.getFloatData(), y = b.getFloatData();
            // Compares the bits: a NaN equals itself and 0.0 differs from -0.0, both unlike a
            // comparison with ==.
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << name << " record " << record;
            break;
          }
          default:
            // Serves Bytes and ReversedBytes alike: both sides come from a reader, in the same
            // octet order, so nothing is reversed.
            ASSERT_EQ(a.getBinaryStringData(), b.getBinaryStringData())
                << name << " record " << record;
        }
      }
      ASSERT_FALSE(b.getSubField()) << name << " record " << record;
    }
    ASSERT_FALSE(b.getField()) << name << " record " << record;
  }
  EXPECT_FALSE(b.getRecord()) << name;
  // getRecord also ends a loop when it fails, so the copy must have no error left behind.
  EXPECT_TRUE(b.getLastError().empty()) << name;
}

TEST(CorpusCopy, EveryCellCopiedValueByValueReadsBackEqual) {
  const auto files = fixtures::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int copied = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    Tamsel source;
    if (source.open(u16(path.string())) != 1) continue;
    const ISO8211::DataDescriptiveRecord* ddr = source.getDataDescriptiveRecord();
    ASSERT_NE(ddr, nullptr) << name;
    TempFile copy;
    ISO8211Writer w;
    const std::string why = defineFrom(*ddr, w);
    if (!why.empty()) {
      std::printf("[ skipped  ] %s: %s\n", name.c_str(), why.c_str());
      continue;
    }
    // Comes after defineFrom, because create writes the DDR and later definitions don't reach the
    // file.
    ASSERT_EQ(w.create(copy.path16()), 1) << name;
    long values = 0;
    copyRecords(source, w, values);
    if (HasFatalFailure()) return;
    // Closed before the copy is opened, so that all its records are in the file.
    w.close();
    EXPECT_GT(values, 0) << name;

    // The first reader has been read to its end, so the comparison opens the source afresh.
    Tamsel again, read;
    ASSERT_EQ(again.open(u16(path.string())), 1);
    ASSERT_EQ(read.open(copy.path16()), 1);
    compare(again, read, name);
    if (HasFatalFailure()) return;
    ++copied;
  }
  // A corpus in which nothing could be copied counts as skipped, not as passed.
  if (copied == 0) GTEST_SKIP() << "no corpus file has a layout the writer holds";
  std::printf("[ copied   ] %d corpus files\n", copied);
}

}  // namespace
