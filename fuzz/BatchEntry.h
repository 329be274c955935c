#pragma once
// Fuzz entry point of batch decoding, differential against the reader: the input bytes
// become a file; the reader walks it subfield by subfield with the getter of each value's
// column, and BatchDecoder decodes the fields of every tag the walk met (the first
// kMaxTags) in one pass. Every row must hold exactly the values the walk delivered, with
// its record number, field index and repetition index; a field the walk could not give as
// whole rows (a description other than the first of its tag, values cut by the bound of 8
// a byte) must be left out and counted as a problem. An elementary field, which has no
// subfields to walk, is read as the Python layer reads it, through ElementaryValues from
// the field's bytes: each value with the getter of its column, and an I, R or S text and a
// binary integer a second time as text or bytes. The first difference aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/BatchDecoder.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/detail/FieldEnd.h"
#include "iso8211/values/detail/Data.h"
#include "iso8211/values/detail/TextProblems.h"

namespace fuzzing {

using ISO8211::BatchDecoder;

// A value as a getter of the reader gave it.
struct WalkValue {
  std::int64_t integer = 0;
  double real = 0.0;
  std::u16string text;
  std::vector<std::uint8_t> bytes;
  // Of an elementary field's value: its text, read again, for a number column (the text
  // the column keeps), and a binary integer as read composes it from its bytes.
  bool hasText = false;
  bool hasComposed = false;
  std::int64_t composed = 0;
  // Of the repeating structure in the row of a field with no repetition: no value.
  bool absent = false;
};

struct ExpectedRow {
  std::int64_t record = 0;
  std::int64_t field = 0;
  std::int64_t repetition = 0;
  std::vector<WalkValue> values;  // one per column
};

struct ColumnKey {
  std::string label;
  std::string format;
  BatchDecoder::ColumnType type;
  ISO8211::TextForm form;
  bool repeating = false;
  bool unsigned64 = false;  // its integers keep the 64 bits that getInt64Data clamps
  bool operator==(const ColumnKey& o) const {
    return label == o.label && format == o.format && type == o.type && form == o.form &&
           repeating == o.repeating && unsigned64 == o.unsigned64;
  }
};

struct ExpectedTag {
  bool described = false;
  std::vector<ColumnKey> columns;
  std::vector<ExpectedRow> rows;
  std::uint64_t problems = 0;
  // Problems of the fields given as rows whose bytes do not match their description, by
  // where the walk's values ended.
  std::uint64_t warnings = 0;
};

// The text problems (kMoreAfterNul, kNotUtf8) of the value of `plan` at `at`, as the
// reader's getters find them in an A, I, R or S value's bytes.
inline unsigned textProblemsAt(const ISO8211::ValuePlan& plan, ISO8211::ValueCursor at) {
  if (!ISO8211::isReadAsText(plan)) return 0;
  ISO8211::ValueBytes scratch;
  const std::uint8_t* out = nullptr;
  const int n = ISO8211::Data::GetDataInPlace(plan, at, scratch, out);
  return n > 0 ? ISO8211::textProblemsOf(out, static_cast<std::size_t>(n), plan.getTextForm()) : 0;
}

// The sentences of a field whose text values have `problems`: one for each.
inline std::uint64_t textProblemSentences(unsigned problems) {
  return static_cast<std::uint64_t>(__builtin_popcount(problems));
}

// An elementary field whose format controls give values, as the Python layer's read
// takes it: no structures, one control or more.
inline bool readsElementary(const ISO8211::DataDescriptiveField* d) {
  return d != nullptr && d->getNumStructures() == 0 && d->getFieldControl().isElementary() &&
         !d->getFormatControls().empty();
}

// An unsigned integer of 64 bits, whose column keeps the bits that getInt64Data clamps.
inline bool isUnsigned64(const ISO8211::ValuePlan& plan) {
  return plan.getKind() == ISO8211::ValueKind::UnsignedInteger && plan.getBits() == 64;
}

// The columns of a description: the subfields of the structures the reader walks (up to
// and including the first repeating one), and the subfield each column is of; an
// elementary field's format controls, each labelled "" as read labels its values.
inline std::vector<ColumnKey> columnKeys(const ISO8211::DataDescriptiveField* d,
                                         std::vector<const ISO8211::Subfield*>* subfields,
                                         int* repeatingFirst) {
  std::vector<ColumnKey> keys;
  if (repeatingFirst != nullptr) *repeatingFirst = -1;
  if (d == nullptr) return keys;
  if (readsElementary(d)) {
    const std::vector<ISO8211::FormatControl>& controls = d->getFormatControls();
    const std::vector<ISO8211::ValuePlan>& plans = d->getElementaryPlans();
    check(plans.size() == controls.size(), "an elementary field's plans are not its controls'");
    for (std::size_t k = 0; k < controls.size(); ++k)
      keys.push_back({"", ISO8211::FormatControls::FormatToString(controls[k]),
                      BatchDecoder::columnTypeOf(plans[k]), plans[k].getTextForm(), false,
                      isUnsigned64(plans[k])});
    return keys;
  }
  for (int s = 0; s < d->getNumStructures(); ++s) {
    const ISO8211::FieldStructure& structure = d->getFieldStructure(s);
    if (structure.IsRepeating() && repeatingFirst != nullptr)
      *repeatingFirst = static_cast<int>(keys.size());
    for (int k = 0; k < structure.getNumSubfields(); ++k) {
      const ISO8211::Subfield& sf = structure.getSubfield(k);
      keys.push_back({sf.getLabel(), sf.getFormatString(), BatchDecoder::columnTypeOf(sf.getPlan()),
                      sf.getPlan().getTextForm(), structure.IsRepeating(),
                      isUnsigned64(sf.getPlan())});
      if (subfields != nullptr) subfields->push_back(&sf);
    }
    if (structure.IsRepeating()) break;
  }
  return keys;
}

inline WalkValue readWith(ISO8211::Tamsel& t, const ColumnKey& key) {
  WalkValue v;
  switch (key.type) {
    case BatchDecoder::ColumnType::Integer:
      v.integer = t.getInt64Data();
      break;
    case BatchDecoder::ColumnType::Real:
      v.real = t.getFloatData();
      break;
    case BatchDecoder::ColumnType::Text:
      v.text = key.form == ISO8211::TextForm::Ucs2 ? t.getStringDataW() : t.getStringData();
      break;
    case BatchDecoder::ColumnType::Bytes:
      v.bytes = t.getBinaryStringData();
      break;
    case BatchDecoder::ColumnType::None:
      t.skipSubfield();
      break;
  }
  return v;
}

// The row of the reader's current field, elementary: its values as read gives them, from
// the field's bytes; none, and a problem, when the field is too short to hold them all.
inline void expectElementary(ISO8211::Tamsel& t, const ISO8211::DataDescriptiveField& d,
                             std::int64_t fieldIndex, const std::vector<ColumnKey>& keys,
                             ExpectedTag& tag) {
  ISO8211::ElementaryValues values(d, t.getFieldData());
  ISO8211::ElementaryValues again(d, t.getFieldData());
  if (values.count() < keys.size()) {
    ++tag.problems;
    return;
  }
  ExpectedRow row;
  row.record = t.getRecordNumber();
  row.field = fieldIndex;
  unsigned textProblems = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const ISO8211::ValuePlan& plan = values.select(k);
    again.select(k);
    textProblems |= textProblemsAt(plan, values.cursor());
    WalkValue v;
    switch (keys[k].type) {
      case BatchDecoder::ColumnType::Integer:
        v.integer = values.int64();
        break;
      case BatchDecoder::ColumnType::Real:
        v.real = values.real();
        break;
      case BatchDecoder::ColumnType::Text:
        v.text = keys[k].form == ISO8211::TextForm::Ucs2 ? values.stringW() : values.string();
        break;
      case BatchDecoder::ColumnType::Bytes:
        v.bytes = values.binary();
        break;
      case BatchDecoder::ColumnType::None:
        values.skip();
        break;
    }
    const ISO8211::ValueKind kind = plan.getKind();
    if (kind == ISO8211::ValueKind::IntegerText || kind == ISO8211::ValueKind::RealText) {
      v.text = again.string();
      v.hasText = true;
    } else if (plan.getWideIntegerBytes() != 0) {
      // As read composes it: the bytes most significant first, sign-extended when signed;
      // an unsigned one of 8 bytes as its 64 bits.
      const std::vector<std::uint8_t> bytes = again.binary();
      std::uint64_t u = 0;
      for (std::uint8_t b : bytes)
        u = (u << 8) | b;
      const int bits = static_cast<int>(bytes.size()) * 8;
      const bool sign = kind == ISO8211::ValueKind::SignedInteger;
      if (sign && bits > 0 && bits < 64 && (u >> (bits - 1)) != 0) u |= ~std::uint64_t{0} << bits;
      v.composed = static_cast<std::int64_t>(u);
      v.hasComposed = true;
    } else {
      again.skip();
    }
    row.values.push_back(std::move(v));
  }
  // Checked as the reader checks it, from where the values end.
  tag.warnings += ISO8211::fieldEndProblems(*t.getCurrentField(), d.getFieldControl().isUcs2(),
                                            values.bytesRead())
                      .size();
  tag.warnings += textProblemSentences(textProblems);
  tag.rows.push_back(std::move(row));
}

// The rows of the reader's current field, as whole repetitions.
inline void expectField(ISO8211::Tamsel& t, std::int64_t fieldIndex, ExpectedTag& tag) {
  const ISO8211::DataDescriptiveField* d = t.getCurrentDescription();
  std::vector<const ISO8211::Subfield*> subfields;
  int repeatingFirst = -1;
  const std::vector<ColumnKey> keys = columnKeys(d, &subfields, &repeatingFirst);
  if (!tag.described) {
    tag.columns = keys;
    tag.described = true;
  } else if (!(tag.columns == keys)) {
    ++tag.problems;
    return;
  }
  if (readsElementary(d)) {
    check(!t.getSubField(), "the reader delivered a subfield of an elementary field");
    expectElementary(t, *d, fieldIndex, keys, tag);
    return;
  }
  const std::size_t numColumns = keys.size();
  const std::size_t onceColumns =
      repeatingFirst >= 0 ? static_cast<std::size_t>(repeatingFirst) : numColumns;
  std::vector<WalkValue> once(onceColumns);
  std::size_t onceDelivered = 0;
  std::vector<std::vector<WalkValue>> repetitions;
  std::vector<std::size_t> delivered;  // values of each repetition
  std::size_t last = 0;                // where to look for the next subfield's column
  unsigned textProblems = 0;           // of the values delivered, as the reader names them
  while (t.getSubField()) {
    const ISO8211::Subfield* sf = t.getCurrentSubfield();
    std::size_t c = last;
    while (c < numColumns && subfields[c] != sf)
      ++c;
    if (c == numColumns) c = std::find(subfields.begin(), subfields.end(), sf) - subfields.begin();
    check(c < numColumns, "the reader delivered a subfield outside the walked structures");
    last = c;
    const ISO8211::Field& field = *t.getCurrentField();
    textProblems |= textProblemsAt(
        sf->getPlan(),
        ISO8211::ValueCursor{field.getData() + t.getFieldBytesRead(), field.getDataEnd(), 0});
    WalkValue value = readWith(t, keys[c]);
    if (c < onceColumns) {
      once[c] = std::move(value);
      ++onceDelivered;
      continue;
    }
    const auto r = static_cast<std::size_t>(t.getRepeatIndex());
    check(r == repetitions.size() || r + 1 == repetitions.size(),
          "repetitions out of order in the walk");
    if (r == repetitions.size()) {
      repetitions.emplace_back(numColumns - onceColumns);
      delivered.push_back(0);
    }
    repetitions[r][c - onceColumns] = std::move(value);
    ++delivered[r];
  }
  std::size_t rows = 1;
  bool cut = onceDelivered < onceColumns;
  bool noRepetition = false;
  if (repeatingFirst >= 0) {
    const std::size_t width = numColumns - onceColumns;
    rows = 0;
    while (rows < repetitions.size() && delivered[rows] == width)
      ++rows;
    const std::size_t counted =
        t.getNumRepeats() > 0 ? static_cast<std::size_t>(t.getNumRepeats()) : 0;
    if (width > 0 && rows < counted) cut = true;
    // Values stored once repeat along the rows at most 64 times the values, and 4096 more.
    if (rows > 1 && onceColumns > 0 &&
        (rows - 1) * onceColumns > 64 * (onceColumns + rows * width) + 4096) {
      cut = true;
      rows = 0;
    }
    // Values stored once and no repetition: one row, with no value of the repeating
    // structure.
    if (rows == 0 && !cut && onceColumns > 0) {
      noRepetition = true;
      rows = 1;
    }
  }
  if (cut) {
    ++tag.problems;
    if (rows == 0 || onceDelivered < onceColumns) return;
  } else if (d != nullptr && d->getNumStructures() > 0) {
    const bool ucs2 = d->getFieldControl().isUcs2();
    tag.warnings +=
        ISO8211::fieldEndProblems(*t.getCurrentField(), ucs2, t.getFieldBytesRead()).size();
  }
  tag.warnings += textProblemSentences(textProblems);
  for (std::size_t r = 0; r < rows; ++r) {
    ExpectedRow row;
    row.record = t.getRecordNumber();
    row.field = fieldIndex;
    row.repetition = noRepetition ? -1 : static_cast<std::int64_t>(r);
    row.values = once;
    if (noRepetition) {
      row.values.resize(numColumns);
      for (std::size_t c = onceColumns; c < numColumns; ++c)
        row.values[c].absent = true;
    } else if (repeatingFirst >= 0) {
      for (WalkValue& v : repetitions[r])
        row.values.push_back(std::move(v));
    }
    tag.rows.push_back(std::move(row));
  }
}

inline bool sameReal(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b);
}

// An unsigned 8-byte integer's bits as getInt64Data gives it: clamped to int64.
inline std::int64_t clampedUnsigned(std::int64_t bits) {
  return bits < 0 ? INT64_MAX : bits;
}

inline void compareRows(const ExpectedTag& want, const BatchDecoder::Columns& got) {
  check(got.numRows() == want.rows.size(), "batch rows differ in number from the walk's");
  check(got.fields.size() == got.numRows() && got.repetitions.size() == got.numRows(),
        "batch row arrays differ in length");
  check(got.numProblems == want.problems, "batch problems differ from the fields left out");
  check(got.numWarnings == want.warnings,
        "batch warnings differ from where the walk's values end and what its texts hold");
  if (want.rows.empty() && !want.described) return;
  check(got.columns.size() == want.columns.size(), "batch columns differ from the description");
  for (std::size_t c = 0; c < got.columns.size(); ++c) {
    const BatchDecoder::Column& column = got.columns[c];
    const ColumnKey& key = want.columns[c];
    check(column.label == key.label && column.format == key.format && column.type == key.type &&
              column.form == key.form && column.repeating == key.repeating &&
              column.unsigned64 == key.unsigned64,
          "a batch column is not its subfield's");
    const std::size_t n = column.type == BatchDecoder::ColumnType::Integer ? column.integers.size()
                          : column.type == BatchDecoder::ColumnType::Real  ? column.reals.size()
                          : column.type == BatchDecoder::ColumnType::None  ? got.numRows()
                                                                           : column.bytes.size();
    check(n == got.numRows(), "a batch column differs in length from the rows");
    check(column.numberTexts.size() == (column.numberText ? n : 0) &&
              (!column.numberText || column.bytes.size() == n),
          "a batch number column's texts differ in length from its values");
  }
  for (std::size_t r = 0; r < want.rows.size(); ++r) {
    const ExpectedRow& row = want.rows[r];
    check(got.records[r] == row.record && got.fields[r] == row.field &&
              got.repetitions[r] == row.repetition,
          "a batch row is of another record, field or repetition than the walk's");
    for (std::size_t c = 0; c < got.columns.size(); ++c) {
      const BatchDecoder::Column& column = got.columns[c];
      const WalkValue& v = row.values[c];
      if (v.absent) {
        const bool empty =
            column.type == BatchDecoder::ColumnType::Integer ? column.integers[r] == 0
            : column.type == BatchDecoder::ColumnType::Real  ? column.reals[r] != column.reals[r]
            : column.type == BatchDecoder::ColumnType::None  ? true
                                                             : column.bytes[r].size == 0;
        check(empty && (!column.numberText ||
                        (column.bytes[r].size == 0 &&
                         column.numberTexts[r] == BatchDecoder::NumberText::Blank)),
              "a batch cell of a field with no repetition holds a value");
        continue;
      }
      if (column.numberText) {
        // The text kept is the one judged: the rule on it agrees, but for an integer text
        // past int64, which no Integer column holds.
        const bool integer = column.type == BatchDecoder::ColumnType::Integer;
        const BatchDecoder::NumberText state = column.numberTexts[r];
        const BatchDecoder::NumberText rule = BatchDecoder::numberTextOf(
            BatchDecoder::toHostString(column.bytes[r], column.form), integer);
        check(state == rule || (integer && rule == BatchDecoder::NumberText::Number &&
                                state == BatchDecoder::NumberText::NotNumber),
              "a batch number text is judged otherwise than its text");
        check(!v.hasText || BatchDecoder::toHostString(column.bytes[r], column.form) == v.text,
              "a batch number text differs from the text read");
      }
      check(!v.hasComposed || (column.type == BatchDecoder::ColumnType::Integer &&
                               column.integers[r] == v.composed),
            "a batch binary integer differs from its bytes");
      switch (column.type) {
        case BatchDecoder::ColumnType::Integer:
          check((column.unsigned64 ? clampedUnsigned(column.integers[r]) : column.integers[r]) ==
                    v.integer,
                "a batch integer differs from getInt64Data");
          break;
        case BatchDecoder::ColumnType::Real:
          check(sameReal(column.reals[r], v.real), "a batch real differs from getFloatData");
          break;
        case BatchDecoder::ColumnType::Text:
          check(BatchDecoder::toHostString(column.bytes[r], column.form) == v.text,
                "a batch text differs from getStringData");
          break;
        case BatchDecoder::ColumnType::Bytes: {
          const BatchDecoder::ByteView b = column.bytes[r];
          check(b.size == v.bytes.size() &&
                    (b.size == 0 || std::memcmp(b.data, v.bytes.data(), b.size) == 0),
                "batch bytes differ from getBinaryStringData");
          break;
        }
        case BatchDecoder::ColumnType::None:
          break;
      }
    }
  }
}

constexpr std::size_t kMaxTags = 8;

// What the reader's walk delivered, per tag: the first maxTags tags it met.
struct ExpectedFile {
  bool opened = false;
  std::u16string error;  // getLastError after the walk
  std::vector<std::string> tags;
  std::vector<ExpectedTag> expected;
};

inline ExpectedFile expectFile(const std::u16string& path, std::size_t maxTags) {
  ExpectedFile file;
  ISO8211::Tamsel t;
  file.opened = t.open(path) == 1;
  if (!file.opened) return file;
  while (t.getRecord()) {
    std::int64_t index = 0;
    while (t.getField()) {
      const std::u16string wide = t.getFieldName();
      const std::string tag(wide.begin(), wide.end());
      auto at = std::find(file.tags.begin(), file.tags.end(), tag);
      if (at == file.tags.end() && file.tags.size() < maxTags) {
        file.tags.push_back(tag);
        file.expected.emplace_back();
        at = file.tags.end() - 1;
      }
      if (at != file.tags.end()) expectField(t, index, file.expected[at - file.tags.begin()]);
      ++index;
    }
  }
  file.error = t.getLastError();
  return file;
}

// The batch: every tag in one pass over the file.
struct DecodedFile {
  // The reader whose mapping the columns' views point into.
  std::unique_ptr<ISO8211::Tamsel> reader = std::make_unique<ISO8211::Tamsel>();
  bool whole = false;
  std::u16string error;
  std::vector<BatchDecoder::Columns> columns;
  std::uint64_t cells = 0;  // values and rows the columns hold, for the heap bound
};

inline void decodeFile(const std::u16string& path, const std::vector<std::string>& tags,
                       DecodedFile& out) {
  check(out.reader->open(path) == 1, "a file the walk opened does not open again");
  out.whole = BatchDecoder::decodeFile(*out.reader, tags, out.columns);
  out.error = out.reader->getLastError();
  for (const BatchDecoder::Columns& c : out.columns) {
    out.cells += c.numRows();
    for (const BatchDecoder::Column& column : c.columns)
      out.cells += column.integers.size() + column.reals.size() + column.bytes.size();
  }
}

inline void compareFile(const std::u16string& path, const ExpectedFile& want,
                        const DecodedFile& got) {
  check(got.whole == want.error.empty() && got.error == want.error,
        "batch decoding ended otherwise than the walk");
  check(got.columns.size() == want.tags.size(), "batch columns are not one per tag");
  for (std::size_t i = 0; i < want.tags.size(); ++i) {
    check(got.columns[i].tag == want.tags[i], "batch columns of another tag");
    compareRows(want.expected[i], got.columns[i]);
  }
  // Counting gives the rows decoding gives, and the fields it leaves out on top.
  {
    ISO8211::Tamsel c;
    check(c.open(path) == 1, "a file the walk opened does not open again");
    std::vector<std::size_t> rows;
    check(BatchDecoder::countRows(c, want.tags, rows) == got.whole, "counting ended otherwise");
    for (std::size_t i = 0; i < want.tags.size(); ++i) {
      const std::size_t n = got.columns[i].numRows();
      check(got.columns[i].numProblems == 0 ? rows[i] == n : rows[i] >= n,
            "countRows differs from the rows decoded");
    }
  }
  // One field at a time through decodeField must give the same rows.
  if (want.tags.empty()) return;
  ISO8211::Tamsel f;
  check(f.open(path) == 1, "a file the walk opened does not open again");
  BatchDecoder::Columns one;
  one.tag = want.tags[0];
  while (f.getRecord()) {
    while (f.getField()) {
      const std::u16string wide = f.getFieldName();
      if (std::string(wide.begin(), wide.end()) == want.tags[0]) BatchDecoder::decodeField(f, one);
    }
  }
  compareRows(want.expected[0], one);
}

// What the batch decoding of a file may hold at its peak: the reader's bound, and per cell
// a number or a view, grown by doubling, with its share of a row's three numbers.
constexpr std::size_t kBatchBytesPerCell = 80;
inline std::size_t batchHeapBound(std::size_t inputSize, std::uint64_t cells) {
  return 2 * (kBytesPerInputByte * inputSize + kConstantBytes) +
         kBatchBytesPerCell * static_cast<std::size_t>(cells);
}

}  // namespace fuzzing
