#include "iso8211/facade/BatchDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/datarecords/detail/StructureDecoder.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/records/Field.h"
#include "iso8211/records/detail/FieldEnd.h"
#include "iso8211/values/detail/Data.h"
#include "iso8211/values/detail/NumberTexts.h"
#include "iso8211/values/detail/TextProblems.h"

namespace ISO8211 {

namespace {

using Column = BatchDecoder::Column;
using Columns = BatchDecoder::Columns;
using ColumnType = BatchDecoder::ColumnType;

constexpr std::size_t kMaxProblems = 100;
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::uint64_t kMaxCopiesPerValue = 64;
constexpr std::uint64_t kCopiesAllowed = 4096;

// The structures the reader walks: those before the first repeating one, and that one.
int walkedStructures(const DataDescriptiveField& description) {
  const int n = description.getNumStructures();
  for (int s = 0; s < n; ++s) {
    if (description.getFieldStructure(s).IsRepeating()) return s + 1;
  }
  return n;
}

Column columnOf(std::string label, std::string format, const ValuePlan& plan) {
  Column column;
  column.label = std::move(label);
  column.format = std::move(format);
  column.type = BatchDecoder::columnTypeOf(plan);
  column.form = plan.getTextForm();
  const ValueKind kind = plan.getKind();
  column.numberText = kind == ValueKind::IntegerText || kind == ValueKind::RealText;
  column.unsigned64 = kind == ValueKind::UnsignedInteger && plan.getWideIntegerBytes() == 8;
  return column;
}

std::vector<Column> columnsOf(const DataDescriptiveField* description) {
  std::vector<Column> columns;
  if (description == nullptr) return columns;
  if (ElementaryValues::describes(*description)) {
    // A column for each format control, labelled "" as reading labels the values.
    const std::vector<ValuePlan>& plans = description->getElementaryPlans();
    for (const ValuePlan& plan : plans)
      columns.push_back(
          columnOf("", FormatControls::FormatToString(plan.getFormatControl()), plan));
    return columns;
  }
  const int structures = walkedStructures(*description);
  for (int s = 0; s < structures; ++s) {
    const FieldStructure& structure = description->getFieldStructure(s);
    for (int k = 0; k < structure.getNumSubfields(); ++k) {
      const Subfield& subfield = structure.getSubfield(k);
      columns.push_back(
          columnOf(subfield.getLabel(), subfield.getFormatString(), subfield.getPlan()));
      columns.back().repeating = structure.IsRepeating();
    }
  }
  return columns;
}

bool sameColumns(const std::vector<Column>& a, const std::vector<Column>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || a[i].format != b[i].format || a[i].type != b[i].type ||
        a[i].form != b[i].form || a[i].repeating != b[i].repeating ||
        a[i].unsigned64 != b[i].unsigned64)
      return false;
  }
  return true;
}

std::string fieldNamed(const Columns& columns, std::int64_t record, std::int64_t field) {
  return "record " + std::to_string(record) + ", field " + std::to_string(field) + " (" +
         columns.tag + "): ";
}

// Keeps at most kMaxProblems sentences, then one with the count of the `rest` after them.
void addBounded(std::vector<std::string>& sentences, std::uint64_t& count, std::string sentence,
                const char* rest) {
  ++count;
  if (sentences.size() < kMaxProblems) {
    sentences.push_back(std::move(sentence));
  } else if (sentences.size() == kMaxProblems) {
    sentences.emplace_back();
  }
  if (count > kMaxProblems) sentences.back() = "and " + std::to_string(count - kMaxProblems) + rest;
}

void addProblem(Columns& columns, std::int64_t record, std::int64_t field, const char* why) {
  addBounded(columns.problems, columns.numProblems, fieldNamed(columns, record, field) + why,
             " more fields left out");
}

// f applied to the vectors that hold the column's values (none for a None column), and
// the texts of a number column.
template <typename F>
void withValues(Column& column, F f) {
  if (column.numberText) {
    f(column.numberTexts);
    f(column.bytes);
  }
  switch (column.type) {
    case ColumnType::Integer:
      f(column.integers);
      break;
    case ColumnType::Real:
      f(column.reals);
      break;
    case ColumnType::Text:
    case ColumnType::Bytes:
      f(column.bytes);
      break;
    case ColumnType::None:
      break;
  }
}

// Whether the column's rows keep byte views: of its values, or of a number's texts.
bool hasViews(const Column& column) {
  return column.type == ColumnType::Text || column.type == ColumnType::Bytes || column.numberText;
}

// What an I (integer) or R and S text holds, by the rule of BatchDecoder::NumberText: an
// infinity, a NaN and a number past a double are no Number there.
template <typename Units>
BatchDecoder::NumberText columnNumberText(const Units& units, bool integer, bool withinInt64) {
  using NumberText = BatchDecoder::NumberText;
  const NumberTextKind kind = numberTextIn(units, integer, withinInt64);
  if (kind == NumberTextKind::Number) return NumberText::Number;
  return kind == NumberTextKind::Blank ? NumberText::Blank : NumberText::NotNumber;
}

void reserveColumn(Column& column, std::size_t n) {
  withValues(column, [n](auto& values) { values.reserve(n); });
}

// Whether the field's description gives the columns' subfields, making the columns from the
// first one.
bool matchDescription(const DataDescriptiveField* description, std::uint64_t readCount,
                      Columns& columns) {
  if (!columns.described) {
    // Columns emptied by clearValues keep their buffers when the description is the same.
    std::vector<Column> fresh = columnsOf(description);
    if (!sameColumns(columns.columns, fresh)) columns.columns = std::move(fresh);
    columns.described = true;
    for (Column& column : columns.columns)
      reserveColumn(column, columns.records.capacity());
  } else if (description != columns.matched || readCount != columns.matchedRead) {
    if (!sameColumns(columns.columns, columnsOf(description))) return false;
  }
  columns.matched = description;
  columns.matchedRead = readCount;
  return true;
}

// One structure the reader walks, with its decoder and the column of its first subfield.
struct WalkedStructure {
  StructureDecoder decoder;
  const FieldStructure* structure;
  std::size_t base;
  int numSubfields;
  bool repeating;
};

// How the fields of one description are walked, made once for the description rather than
// at each field: valid while its DDR is not read again (the read count stays the same). An
// elementary field's values are not walked: isFor does not hold for its recipe, so that
// they take a path of their own, off the one of every other field.
struct Recipe {
  bool made = false;
  const DataDescriptiveField* description = nullptr;
  std::uint64_t readCount = 0;
  std::vector<WalkedStructure> structures;
  bool ucs2 = false;  // the field holds UCS-2 text, ended by a two-byte terminator
  bool utf8 = false;  // its text is UTF-8 ("%/G")
  // The description of an elementary field with values (no structures then), else null.
  const DataDescriptiveField* elementary = nullptr;

  bool isFor(const DataDescriptiveField* d, std::uint64_t count) const {
    return made && d == description && count == readCount;
  }
  bool isElementaryFor(const DataDescriptiveField* d, std::uint64_t count) const {
    return elementary != nullptr && d == description && count == readCount;
  }
  void make(const DataDescriptiveField* d, std::uint64_t count) {
    description = d;
    readCount = count;
    structures.clear();
    ucs2 = d != nullptr && d->getFieldControl().isUcs2();
    utf8 = d != nullptr && d->getFieldControl().isUtf8();
    elementary = d != nullptr && ElementaryValues::describes(*d) ? d : nullptr;
    made = elementary == nullptr;
    const int n = d != nullptr ? walkedStructures(*d) : 0;
    std::size_t base = 0;
    for (int s = 0; s < n; ++s) {
      const FieldStructure& structure = d->getFieldStructure(s);
      structures.push_back(WalkedStructure{StructureDecoder(structure), &structure, base,
                                           structure.getNumSubfields(), structure.IsRepeating()});
      base += static_cast<std::size_t>(structure.getNumSubfields());
    }
  }
};

// Values on their way into a vector of the columns, held in a run and then appended
// together. The vectors of one tag grow in step and their buffers begin at the same place
// in a page, so writing one value to each in turn makes their cache lines evict each other;
// a run written to one vector at a time fills whole lines.
template <typename T>
class Staged {
 public:
  void place(T* values, int run) {
    m_values = values;
    m_run = run;
    m_size = 0;
  }
  void push(T value, std::vector<T>& to) {
    if (m_size == m_run) flush(to);
    m_values[m_size++] = value;
  }
  // `count` values, fill(out, from, n) writing values [from, from + n) at out.
  template <typename Fill>
  void pushMany(int count, std::vector<T>& to, Fill fill) {
    for (int from = 0; from < count;) {
      if (m_size == m_run) flush(to);
      const int n = std::min(m_run - m_size, count - from);
      fill(m_values + m_size, from, n);
      m_size += n;
      from += n;
    }
  }
  void flush(std::vector<T>& to) {
    if (m_size == 0) return;
    to.insert(to.end(), m_values, m_values + m_size);
    m_size = 0;
  }

 private:
  T* m_values = nullptr;
  int m_run = 0;
  int m_size = 0;
};

struct ColumnStage {
  Staged<std::int64_t> integers;
  Staged<double> reals;
  Staged<BatchDecoder::ByteView> bytes;
  Staged<BatchDecoder::NumberText> numberTexts;

  void flush(Column& column) {
    integers.flush(column.integers);
    reals.flush(column.reals);
    bytes.flush(column.bytes);
    numberTexts.flush(column.numberTexts);
  }
};

// The staged values of one tag's columns, and its row numbers (record, field, repetition),
// which go in step. The runs take about 32 KiB a tag: 512 values a column, fewer where a
// description has many subfields, and at least 1 (runs of 64 took about 15% longer than
// runs of 256, which took about 2.5% longer than these; runs of 1024 gained nothing).
class Staging {
 public:
  static constexpr std::size_t kStageBytes = 32 * 1024;

  // Runs of about `bytes` a row of every column together.
  explicit Staging(std::size_t bytes = kStageBytes) : m_bytes(bytes) {}

  bool isFitted() const { return m_fitted; }
  // Stages for the columns, staged values moved into the columns first.
  void fit(Columns& columns) {
    flush(columns);
    m_fitted = true;
    const std::size_t n = columns.columns.size();
    std::size_t rowBytes = 3 * sizeof(std::int64_t);
    std::size_t integers = 0, reals = 0, bytes = 0, texts = 0;
    for (const Column& column : columns.columns) {
      integers += column.type == ColumnType::Integer;
      reals += column.type == ColumnType::Real;
      bytes += hasViews(column);
      texts += column.numberText;
    }
    rowBytes += integers * sizeof(std::int64_t) + reals * sizeof(double) +
                bytes * sizeof(BatchDecoder::ByteView) + texts;
    const int run = static_cast<int>(std::clamp<std::size_t>(m_bytes / rowBytes, 1, kMaxRun));
    const auto size = static_cast<std::size_t>(run);
    // A run for each column of the kind, one value for each other column, so that a push
    // never finds no room.
    m_integers.assign(integers * size + (n - integers), 0);
    m_reals.assign(reals * size + (n - reals), 0.0);
    m_views.assign(bytes * size + (n - bytes), BatchDecoder::ByteView{});
    m_numberTexts.assign(texts * size + (n - texts), BatchDecoder::NumberText::Number);
    m_rows.assign(3 * size, 0);
    m_run = run;
    m_numRows = 0;
    m_columns.assign(n, ColumnStage{});
    std::size_t at[4] = {0, 0, 0, 0};
    for (std::size_t c = 0; c < n; ++c) {
      const Column& column = columns.columns[c];
      const int ints = column.type == ColumnType::Integer ? run : 1;
      const int dbls = column.type == ColumnType::Real ? run : 1;
      const int views = hasViews(column) ? run : 1;
      const int flags = column.numberText ? run : 1;
      m_columns[c].integers.place(m_integers.data() + at[0], ints);
      m_columns[c].reals.place(m_reals.data() + at[1], dbls);
      m_columns[c].bytes.place(m_views.data() + at[2], views);
      m_columns[c].numberTexts.place(m_numberTexts.data() + at[3], flags);
      at[0] += static_cast<std::size_t>(ints);
      at[1] += static_cast<std::size_t>(dbls);
      at[2] += static_cast<std::size_t>(views);
      at[3] += static_cast<std::size_t>(flags);
    }
  }
  ColumnStage* columnStages() { return m_columns.data(); }
  // Rows staged and not yet in the columns.
  std::size_t stagedRows() const { return static_cast<std::size_t>(m_numRows); }

  void pushRow(Columns& columns, std::int64_t record, std::int64_t field, std::int64_t repetition) {
    if (m_numRows == m_run) flushRows(columns);
    std::int64_t* const rows = m_rows.data();
    const auto run = static_cast<std::size_t>(m_run);
    const auto at = static_cast<std::size_t>(m_numRows);
    rows[at] = record;
    rows[run + at] = field;
    rows[2 * run + at] = repetition;
    ++m_numRows;
  }
  // Rows 0 to n - 1 of a field (its repetitions).
  void pushRows(Columns& columns, std::int64_t record, std::int64_t field, std::size_t n) {
    const auto run = static_cast<std::size_t>(m_run);
    for (std::size_t from = 0; from < n;) {
      if (m_numRows == m_run) flushRows(columns);
      const auto at = static_cast<std::size_t>(m_numRows);
      const std::size_t count = std::min(run - at, n - from);
      std::int64_t* const records = m_rows.data() + at;
      std::int64_t* const fields = records + run;
      std::int64_t* const repetitions = fields + run;
      for (std::size_t i = 0; i < count; ++i) {
        records[i] = record;
        fields[i] = field;
        repetitions[i] = static_cast<std::int64_t>(from + i);
      }
      m_numRows += static_cast<int>(count);
      from += count;
    }
  }
  // Every staged value and row into the columns.
  void flush(Columns& columns) {
    const std::size_t n = std::min(m_columns.size(), columns.columns.size());
    for (std::size_t c = 0; c < n; ++c)
      m_columns[c].flush(columns.columns[c]);
    flushRows(columns);
  }

 private:
  static constexpr std::size_t kMaxRun = 512;

  void flushRows(Columns& columns) {
    if (m_numRows == 0) return;
    const std::int64_t* const rows = m_rows.data();
    const auto run = static_cast<std::size_t>(m_run);
    const auto n = static_cast<std::size_t>(m_numRows);
    columns.records.insert(columns.records.end(), rows, rows + n);
    columns.fields.insert(columns.fields.end(), rows + run, rows + run + n);
    columns.repetitions.insert(columns.repetitions.end(), rows + 2 * run, rows + 2 * run + n);
    m_numRows = 0;
  }

  std::vector<ColumnStage> m_columns;
  std::vector<std::int64_t> m_integers;
  std::vector<double> m_reals;
  std::vector<BatchDecoder::ByteView> m_views;
  std::vector<BatchDecoder::NumberText> m_numberTexts;
  std::vector<std::int64_t> m_rows;
  std::size_t m_bytes;
  bool m_fitted = false;
  int m_run = 0;
  int m_numRows = 0;
};

// Receives the values StructureDecoder decodes: column `base + k` takes subfield k.
class ColumnSink {
 public:
  // utf8: the field's text is UTF-8 ("%/G").
  ColumnSink(Columns& columns, Staging& staging, const Field& field, bool utf8, ValueBytes& scratch)
      : m_columns(columns),
        m_stages(staging.columnStages()),
        m_begin(field.getData()),
        m_end(field.getDataEnd()),
        m_scratch(scratch),
        m_utf8(utf8) {}

  // The label of the first text value of the field with problem 1 << i (kMoreAfterNul,
  // kNotUtf8), which toHostString cuts or changes; null when none has it.
  const std::string* textProblem(int i) const { return m_textProblems[i]; }
  bool hasTextProblems() const {
    return std::any_of(std::begin(m_textProblems), std::end(m_textProblems),
                       [](const std::string* label) { return label != nullptr; });
  }

  void setBase(const WalkedStructure& walked) {
    m_column = m_columns.columns.data() + walked.base;
    m_stage = m_stages + walked.base;
    m_steps = walked.structure->getPlan().getSteps().data();
  }
  // The values of an elementary field, which take every column (through other() and
  // wholeInteger()).
  void setElementary() {
    m_column = m_columns.columns.data();
    m_stage = m_stages;
    m_steps = nullptr;
  }

  void integer(int k, std::int32_t value) {
    // A four-byte unsigned integer comes as its bits taken as signed.
    const StructurePlan::Step& step = m_steps[k];
    m_stage[k].integers.push(step.sign == 0 && step.width == 4
                                 ? std::int64_t{static_cast<std::uint32_t>(value)}
                                 : std::int64_t{value},
                             m_column[k].integers);
  }
  // The values of an integer subfield along repetitions (StructureDecoder::integerColumn).
  void integerColumn(int k, const std::uint8_t* first, std::ptrdiff_t stride, int count,
                     const StructurePlan::Step& step) {
    // A four-byte unsigned integer comes as its bits taken as signed: its low 32 bits.
    const std::uint64_t bits = step.sign == 0 && step.width == 4 ? 0xFFFFFFFFu : ~std::uint64_t{0};
    m_stage[k].integers.pushMany(
        count, m_column[k].integers,
        [first, stride, &step, bits](std::int64_t* out, int from, int n) {
          const std::uint8_t* q = first + from * stride;
          for (int i = 0; i < n; ++i, q += stride)
            out[i] = static_cast<std::int64_t>(
                static_cast<std::uint64_t>(std::int64_t{StructureDecoder::readInteger(q, step)}) &
                bits);
        });
  }
  // The texts and bit strings of a subfield along repetitions (StructureDecoder::textColumn
  // and bytesColumn), as text() and bytes() take each.
  void textColumn(int k, const std::uint8_t* first, std::ptrdiff_t stride, int count, int n) {
    for (int r = 0; r < count; ++r) {
      const std::uint8_t* const q = first + std::ptrdiff_t{r} * stride;
      if (m_utf8 || holdsNul(q, n)) checkText(k, q, n);
    }
    viewColumn(k, first, stride, count, n);
  }
  void bytesColumn(int k, const std::uint8_t* first, std::ptrdiff_t stride, int count, int n) {
    viewColumn(k, first, stride, count, n);
  }
  // A value of an Integer column that its plan took as a whole-byte integer
  // (ValuePlan::takeInteger, the first step of Data::GetTypedData).
  void wholeInteger(int k, std::int64_t value) {
    m_stage[k].integers.push(value, m_column[k].integers);
  }
  void text(int k, const std::uint8_t* out, int n) {
    if (m_utf8 || holdsNul(out, n)) checkText(k, out, n);
    push(k, out, n);
  }
  void bytes(int k, const std::uint8_t* out, int n) { push(k, out, n); }
  void other(int k, const ValuePlan& plan, ValueCursor& cursor) {
    Column& column = m_column[k];
    ColumnStage& stage = m_stage[k];
    // A number's text, and whether it is one: the getters give 0 for a blank, and what
    // atoi or atof make of any other text.
    if (column.numberText) {
      const std::uint8_t* out = nullptr;
      ValueCursor at = cursor;
      const int n = Data::GetDataInPlace(plan, at, m_scratch, out);
      const ByteUnits units{out, n > 0 ? static_cast<std::size_t>(n) : 0};
      const bool integer = column.type == ColumnType::Integer;
      stage.numberTexts.push(columnNumberText(units, integer, integer), column.numberTexts);
      checkText(k, out, n);
      push(k, out, n);
    }
    switch (column.type) {
      case ColumnType::Integer: {
        std::int64_t value = 0;
        const ValueCursor at = cursor;
        Data::GetTypedData(plan, cursor, value);
        if (column.unsigned64 && value == std::numeric_limits<std::int64_t>::max())
          value = unsignedBits(plan, at);
        stage.integers.push(value, column.integers);
        break;
      }
      case ColumnType::Real: {
        double value = 0.0;
        Data::GetTypedData(plan, cursor, value);
        stage.reals.push(value, column.reals);
        break;
      }
      case ColumnType::Text:
      case ColumnType::Bytes: {
        const std::uint8_t* out = nullptr;
        const int n = Data::GetDataInPlace(plan, cursor, m_scratch, out);
        checkText(k, out, n);
        push(k, out, n);
        break;
      }
      case ColumnType::None:
        Data::SkipData(plan, cursor);
        break;
    }
  }

  ValueBytes& scratch() { return m_scratch; }

 private:
  // The 64 bits of an unsigned 8-byte integer at `at`, which getInt64Data clamps: its bytes
  // most significant first, as getBinaryStringData gives them.
  std::int64_t unsignedBits(const ValuePlan& plan, ValueCursor at) {
    const std::uint8_t* out = nullptr;
    const int n = Data::GetDataInPlace(plan, at, m_scratch, out);
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
      bits = bits << 8 | out[i];
    return static_cast<std::int64_t>(bits);
  }

  // Whether any of the n bytes at `out` is 0: two words where the field holds 16 bytes from
  // `out`, as it does for nearly every text, the bytes past n read as not 0.
  bool holdsNul(const std::uint8_t* out, int n) const {
    if (n <= 0) return false;
    if (n > 16 || out < m_begin || m_end - out < 16)
      return firstNul(out, static_cast<std::size_t>(n)) != nullptr;
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::uint64_t low = loadLittle64(out) | (n < 8 ? kAll << (8 * n) : 0);
    const std::uint64_t high =
        n <= 8 ? kAll : loadLittle64(out + 8) | (n < 16 ? kAll << (8 * (n - 8)) : 0);
    return (zeroBytes(low) | zeroBytes(high)) != 0;
  }
  [[gnu::noinline]] void checkText(int k, const std::uint8_t* out, int n) {
    const Column& column = m_column[k];
    if (column.type != ColumnType::Text && !column.numberText) return;
    const unsigned problems =
        textProblemsOf(out, n > 0 ? static_cast<std::size_t>(n) : 0, column.form);
    for (int i = 0; i < kNumTextProblems; ++i) {
      if ((problems & (1u << i)) != 0 && m_textProblems[i] == nullptr)
        m_textProblems[i] = &column.label;
    }
  }

  // A view of the value in the field, or of a copy of it.
  void push(int k, const std::uint8_t* out, int n) {
    BatchDecoder::ByteView view;
    if (n > 0 && out != nullptr) {
      const auto size = static_cast<std::size_t>(n);
      view.size = static_cast<std::uint32_t>(size);
      if (out >= m_begin && out < m_end && size <= static_cast<std::size_t>(m_end - out)) {
        view.data = out;
      } else {
        view.data = copy(out, size);
      }
    }
    m_stage[k].bytes.push(view, m_column[k].bytes);
  }

  void viewColumn(int k, const std::uint8_t* first, std::ptrdiff_t stride, int count, int n) {
    if (count <= 0) return;
    const std::uint8_t* const last = first + std::ptrdiff_t{count - 1} * stride;
    // Values that lie in the field, as push finds each.
    if (n <= 0 || first < m_begin || last >= m_end || n > m_end - last) {
      for (int r = 0; r < count; ++r)
        push(k, first + std::ptrdiff_t{r} * stride, n);
      return;
    }
    const auto size = static_cast<std::uint32_t>(n);
    m_stage[k].bytes.pushMany(count, m_column[k].bytes,
                              [first, stride, size](BatchDecoder::ByteView* out, int from, int m) {
                                const std::uint8_t* q = first + from * stride;
                                for (int i = 0; i < m; ++i, q += stride)
                                  out[i] = BatchDecoder::ByteView{q, size};
                              });
  }

  const std::uint8_t* copy(const std::uint8_t* bytes, std::size_t size) {
    auto& copies = m_columns.copies;
    // Chunks that never grow once made, so that the views into them stay valid.
    if (copies.empty() || copies.back().capacity() - copies.back().size() < size) {
      copies.emplace_back();
      copies.back().reserve(std::max(kCopyChunk, size));
    }
    std::vector<std::uint8_t>& chunk = copies.back();
    const std::size_t at = chunk.size();
    chunk.insert(chunk.end(), bytes, bytes + size);
    return chunk.data() + at;
  }

  Columns& m_columns;
  ColumnStage* m_stages;
  const std::uint8_t* m_begin;
  const std::uint8_t* m_end;
  Column* m_column = nullptr;
  ColumnStage* m_stage = nullptr;
  const StructurePlan::Step* m_steps = nullptr;
  ValueBytes& m_scratch;
  const bool m_utf8;
  const std::string* m_textProblems[kNumTextProblems] = {};
};

void resizeColumn(Column& column, std::size_t n) {
  withValues(column, [n](auto& values) { values.resize(n); });
}

// The value at `at` repeated to fill the column to `n` values.
void repeatValue(Column& column, std::size_t at, std::size_t n) {
  withValues(column, [at, n](auto& values) {
    const auto value = values[at];
    values.resize(n, value);
  });
}

// A value of the column in a row that has none: 0, NaN, an empty view, a blank text.
void appendNoValue(Column& column) {
  if (column.numberText) {
    column.numberTexts.push_back(BatchDecoder::NumberText::Blank);
    column.bytes.emplace_back();
  }
  switch (column.type) {
    case ColumnType::Integer:
      column.integers.push_back(0);
      break;
    case ColumnType::Real:
      column.reals.push_back(std::numeric_limits<double>::quiet_NaN());
      break;
    case ColumnType::Text:
    case ColumnType::Bytes:
      column.bytes.emplace_back();
      break;
    case ColumnType::None:
      break;
  }
}

void appendRows(Columns& columns, std::int64_t record, std::int64_t fieldIndex, std::size_t rows) {
  const std::size_t before = columns.records.size();
  columns.records.resize(before + rows, record);
  columns.fields.resize(before + rows, fieldIndex);
  columns.repetitions.resize(before + rows);
  std::int64_t* repetition = columns.repetitions.data() + before;
  for (std::size_t r = 0; r < rows; ++r)
    repetition[r] = static_cast<std::int64_t>(r);
}

// Steps over the values of a structure as the decoder delivers them, for counting rows.
class CountSink {
 public:
  explicit CountSink(ValueBytes& scratch) : m_scratch(scratch) {}
  void setBase(const WalkedStructure&) {}
  void setElementary() {}
  void integer(int, std::int32_t) {}
  void wholeInteger(int, std::int64_t) {}
  void text(int, const std::uint8_t*, int) {}
  void bytes(int, const std::uint8_t*, int) {}
  void other(int, const ValuePlan& plan, ValueCursor& cursor) { Data::SkipData(plan, cursor); }
  ValueBytes& scratch() { return m_scratch; }

 private:
  ValueBytes& m_scratch;
};

// Whether the values of `once` subfields stored once, repeated along `rows` rows of
// `repeating` subfields, would make far more cells than the field delivers values: the
// copies may come to at most 64 times the values, and 4096 more, so that a description of
// many subfields stored once cannot make a small field fill memory. (The empty cells of a
// row with no repetition need no bound: a structure has at most 512 subfields.)
bool repeatsTooOften(std::size_t once, std::size_t repeating, std::size_t rows) {
  if (rows <= 1 || once == 0) return false;
  const std::uint64_t copies = std::uint64_t{rows - 1} * once;
  const std::uint64_t values = once + std::uint64_t{rows} * repeating;
  return copies > kMaxCopiesPerValue * values + kCopiesAllowed;
}

// How a field gives rows: their number, where the repeating structure's columns begin (the
// last ones), and why the field is cut short (null when it is not).
struct FieldRows {
  std::size_t rows = 1;
  std::size_t repeatingFirst = 0;
  const char* cut = nullptr;
  // The bytes the values took, a byte the last took part of counted whole, as the reader
  // counts them (Tamsel::getFieldBytesRead).
  std::int64_t bytesRead = 0;
};

// Whether the field holds values stored once and no repetition of its repeating structure:
// it gives one row of them, with no value of that structure.
bool hasNoRepetition(const FieldRows& f) {
  return f.rows == 0 && f.cut == nullptr && f.repeatingFirst > 0;
}

// The values of an elementary field, where ElementaryValues finds them: one row of a value
// for each format control, none when the field is too short to hold them all.
template <typename Sink>
[[gnu::noinline]] FieldRows walkElementary(const Field& field,
                                           const DataDescriptiveField& description,
                                           std::size_t numColumns, Sink& sink) {
  FieldRows out;
  out.repeatingFirst = numColumns;
  ElementaryValues values(description, field);
  const std::size_t n = description.getElementaryPlans().size();
  if (values.count() < n) {
    out.rows = 0;
    out.cut =
        "its values stop before its format controls end (a field of n bytes holds at most 8n)";
    return out;
  }
  sink.setElementary();
  for (std::size_t k = 0; k < n; ++k) {
    const ValuePlan& plan = values.select(k);
    // Nearly every one: a binary record identifier (b12), taken as other() would take it.
    std::int64_t integer = 0;
    if (plan.takeInteger(values.cursor(), integer)) {
      sink.wholeInteger(static_cast<int>(k), integer);
    } else {
      sink.other(static_cast<int>(k), plan, values.cursor());
    }
  }
  out.bytesRead = values.bytesRead();
  return out;
}

// The values of one field, as the reader walks it: the structures in order, each value
// decoded as its getter decodes it, at most 8 values a byte of the field.
template <typename Sink>
FieldRows walkField(const Field& field, const Recipe& recipe, std::size_t numColumns, Sink& sink) {
  FieldRows out;
  out.repeatingFirst = numColumns;
  std::int64_t valuesLeft = 8 * static_cast<std::int64_t>(std::max(field.getLength(), 0));
  const std::uint8_t* p = field.getData();
  int endBits = 0;
  for (const WalkedStructure& walked : recipe.structures) {
    const int numSubfields = walked.numSubfields;
    sink.setBase(walked);
    const int count = walked.decoder.decode(field, p, sink.scratch(), sink, &endBits);
    if (walked.repeating) {
      out.repeatingFirst = walked.base;
      out.rows = static_cast<std::size_t>(count);
      if (numSubfields > 0 && std::int64_t{count} * numSubfields > valuesLeft) {
        out.rows = static_cast<std::size_t>(valuesLeft / numSubfields);
        out.cut = "its values stop within a repetition (a field of n bytes holds at most 8n)";
      }
      if (repeatsTooOften(walked.base, static_cast<std::size_t>(numSubfields), out.rows)) {
        out.rows = 0;
        out.cut = "its values stored once would repeat along more rows than its values allow";
      }
    } else if (numSubfields > valuesLeft) {
      out.cut = "its values stop within a structure (a field of n bytes holds at most 8n)";
      out.rows = 0;
    }
    if (out.cut != nullptr) break;
    valuesLeft -= numSubfields;
  }
  if (p != nullptr)
    out.bytesRead =
        std::min<std::int64_t>(p - field.getData() + (endBits != 0 ? 1 : 0), field.getLength());
  return out;
}

// The rows of a field that the common case of appendField does not take: cut short, with
// values stored once to repeat along its rows, or with no repetition for them to go with.
[[gnu::noinline]] bool appendUncommonRows(const FieldRows& f, std::int64_t record,
                                          std::int64_t fieldIndex, Staging& staging,
                                          Columns& columns) {
  staging.flush(columns);
  const std::size_t valuesBefore = columns.records.size();  // every column holds one a row
  if (f.cut != nullptr && f.rows == 0) {
    for (Column& column : columns.columns)
      resizeColumn(column, valuesBefore);
    addProblem(columns, record, fieldIndex, f.cut);
    return false;
  }
  if (hasNoRepetition(f)) {
    for (std::size_t c = f.repeatingFirst; c < columns.columns.size(); ++c)
      appendNoValue(columns.columns[c]);
    appendRows(columns, record, fieldIndex, 1);
    columns.repetitions.back() = -1;
    return true;
  }
  for (std::size_t c = 0; c < columns.columns.size(); ++c) {
    Column& column = columns.columns[c];
    if (c >= f.repeatingFirst) {
      // The repetitions the bound of 8 values a byte lets through.
      if (f.cut != nullptr) resizeColumn(column, valuesBefore + f.rows);
    } else if (f.rows != 1) {
      // The values of the structures stored once, along the rows.
      if (f.rows == 0) {
        resizeColumn(column, valuesBefore);
      } else {
        repeatValue(column, valuesBefore, valuesBefore + f.rows);
      }
    }
  }
  appendRows(columns, record, fieldIndex, f.rows);
  if (f.cut != nullptr) addProblem(columns, record, fieldIndex, f.cut);
  return true;
}

// The text problems the sink found in a field given as rows, in Columns::warnings.
[[gnu::noinline]] void addTextProblems(const ColumnSink& sink, std::int64_t record,
                                       std::int64_t fieldIndex, Columns& columns) {
  for (int i = 0; i < kNumTextProblems; ++i) {
    if (sink.textProblem(i) != nullptr)
      addBounded(columns.warnings, columns.numWarnings,
                 fieldNamed(columns, record, fieldIndex) +
                     textProblemSentence(1u << i, *sink.textProblem(i)),
                 " more problems");
  }
}

// A field given as rows whose bytes do not match its description, in Columns::warnings.
[[gnu::noinline]] void addFieldEndProblems(const Field& field, bool ucs2, std::int64_t read,
                                           std::int64_t record, std::int64_t fieldIndex,
                                           Columns& columns) {
  for (const std::string& problem : fieldEndProblems(field, ucs2, read))
    addBounded(columns.warnings, columns.numWarnings,
               fieldNamed(columns, record, fieldIndex) + problem, " more problems");
}

// Whether the field's description matches the columns (a problem said when not), making
// the recipe and stages for it.
[[gnu::noinline]] bool prepareFor(const DataDescriptiveField* description, std::uint64_t readCount,
                                  std::int64_t record, std::int64_t fieldIndex, Recipe& recipe,
                                  Staging& staging, Columns& columns) {
  staging.flush(columns);
  // The columns are made at the first match and stay as they are after it.
  const bool making = !columns.described;
  if (!matchDescription(description, readCount, columns)) {
    addProblem(columns, record, fieldIndex,
               description == nullptr ? "the field has no description"
                                      : "its description differs from the one the columns "
                                        "were made from");
    return false;
  }
  recipe.make(description, readCount);
  if (making || !staging.isFitted()) staging.fit(columns);
  return true;
}

// The row of an elementary field (recipe.elementary), or none when it is cut short.
[[gnu::noinline]] bool appendElementary(const Field& field, std::int64_t record,
                                        std::int64_t fieldIndex, ValueBytes& scratch,
                                        const Recipe& recipe, Staging& staging, Columns& columns) {
  ColumnSink sink(columns, staging, field, recipe.utf8, scratch);
  const FieldRows f = walkElementary(field, *recipe.elementary, columns.columns.size(), sink);
  if (f.cut != nullptr) return appendUncommonRows(f, record, fieldIndex, staging, columns);
  if (sink.hasTextProblems()) addTextProblems(sink, record, fieldIndex, columns);
  if (!endsAsDescribed(field.getData(), field.getLength(), recipe.ucs2, f.bytesRead))
    addFieldEndProblems(field, recipe.ucs2, f.bytesRead, record, fieldIndex, columns);
  staging.pushRow(columns, record, fieldIndex, 0);
  return true;
}

bool appendField(const Field& field, const DataDescriptiveField* description,
                 std::uint64_t readCount, std::int64_t record, std::int64_t fieldIndex,
                 ValueBytes& scratch, Recipe& recipe, Staging& staging, Columns& columns) {
  if (!recipe.isFor(description, readCount)) {
    if (!recipe.isElementaryFor(description, readCount) &&
        !prepareFor(description, readCount, record, fieldIndex, recipe, staging, columns))
      return false;
    if (recipe.elementary != nullptr) {
      // Nearly every one: a record identifier (b12), its value taken where it lies.
      ColumnStage* const stages = staging.columnStages();
      Column* const to = columns.columns.data();
      // (A UCS-2 field's terminator is two bytes: the general path checks it.)
      if (!recipe.ucs2 &&
          ElementaryValues::takeIntegers(*recipe.elementary, field,
                                         [stages, to](std::size_t k, std::int64_t value) {
                                           stages[k].integers.push(value, to[k].integers);
                                         })) {
        staging.pushRow(columns, record, fieldIndex, 0);
        return true;
      }
      return appendElementary(field, record, fieldIndex, scratch, recipe, staging, columns);
    }
  }
  ColumnSink sink(columns, staging, field, recipe.utf8, scratch);
  const FieldRows f = walkField(field, recipe, columns.columns.size(), sink);
  if (sink.hasTextProblems() && (f.cut == nullptr || f.rows > 0))
    addTextProblems(sink, record, fieldIndex, columns);
  // A field of structures walked to its end, as the reader checks it.
  if (f.cut == nullptr && !recipe.structures.empty() &&
      !endsAsDescribed(field.getData(), field.getLength(), recipe.ucs2, f.bytesRead))
    addFieldEndProblems(field, recipe.ucs2, f.bytesRead, record, fieldIndex, columns);
  if (f.cut != nullptr || (f.rows != 1 && f.repeatingFirst != 0))
    return appendUncommonRows(f, record, fieldIndex, staging, columns);
  // Most fields: one row of a structure stored once, or the rows of a field whose only
  // structure repeats.
  if (f.rows == 1) {
    staging.pushRow(columns, record, fieldIndex, 0);
  } else {
    staging.pushRows(columns, record, fieldIndex, f.rows);
  }
  return true;
}

// Whether a field can have the tag: at most kMaxTagLength characters, no NUL.
bool isStorableTag(const std::string& tag) {
  return tag.size() <= kMaxTagLength && tag.find('\0') == std::string::npos;
}

// The tags packed, found by a field's tag key with one probe: a tag the file cannot hold
// (too long, a NUL) is left out, as no field has it.
class TagTable {
 public:
  static constexpr std::size_t kNone = ~std::size_t{0};

  explicit TagTable(const std::vector<std::string>& tags) : m_next(tags.size(), kNone) {
    std::size_t size = 16;
    while (size < 2 * tags.size())
      size *= 2;
    m_mask = size - 1;
    m_slots.assign(size, Slot{});
    for (std::size_t t = tags.size(); t-- > 0;) {
      const std::string& tag = tags[t];
      if (!isStorableTag(tag)) continue;
      const std::uint64_t key = packTag(tag.c_str());
      std::size_t i = slotOf(key);
      while (m_slots[i].first != kNone && m_slots[i].key != key)
        i = (i + 1) & m_mask;
      // The same tag asked for twice: its columns in the order asked.
      m_next[t] = m_slots[i].first;
      m_slots[i] = Slot{key, t};
    }
  }

  // The first index of `key` among the tags, kNone when none; next(t) the index after t.
  std::size_t find(std::uint64_t key) const {
    for (std::size_t i = slotOf(key);; i = (i + 1) & m_mask) {
      const Slot& slot = m_slots[i];
      if (slot.first == kNone || slot.key == key) return slot.first;
    }
  }
  std::size_t next(std::size_t t) const { return m_next[t]; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::size_t first = kNone;
  };
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40) & m_mask;
  }

  std::vector<Slot> m_slots;
  std::vector<std::size_t> m_next;
  std::size_t m_mask = 0;
};

}  // namespace

// What batch decoding reads of the reader: its framing, its DDR and its lookup cursor.
struct BatchDecoder::Access {
  // Each field of a tag in `tags`, in the rest of the reader's file, or up to the record
  // after which `done()` holds: visit(t, field, description, read count of the DDR, record
  // number, field index).
  template <typename Visit, typename Done>
  static bool forEachField(Tamsel& reader, const TagTable& tags, Visit visit, Done done) {
    while (!done() && reader.getRecord()) {
      const DataRecord& record = *reader.m_dataRecord;
      const int numFields = record.get_numFields();
      const std::int64_t recordNumber = reader.getRecordNumber();
      const DataDescriptiveRecord* ddr = reader.m_ddr;
      // Where two descriptions share a tag, the one a lookup finds depends on the lookups
      // before it: every field is then looked up, as the reader's walk looks it up.
      const bool everyField = ddr != nullptr && !ddr->hasUniqueTags();
      for (int i = 0; i < numFields; ++i) {
        const Field* field = record.getField(i);
        if (field == nullptr) break;
        std::size_t t = tags.find(field->getTagKey());
        if (t == TagTable::kNone) {
          if (everyField) ddr->findDescription(*field, reader.m_ddrCursor);
          continue;
        }
        const DataDescriptiveField* description =
            ddr != nullptr ? ddr->findDescription(*field, reader.m_ddrCursor) : nullptr;
        const std::uint64_t readCount = ddr != nullptr ? ddr->getReadCount() : 0;
        for (; t != TagTable::kNone; t = tags.next(t))
          visit(t, *field, description, readCount, recordNumber, i);
      }
    }
    return reader.getLastError().empty();
  }

  static const Field* currentField(const Tamsel& reader) { return reader.m_field; }
  static const DataDescriptiveField* currentDescription(const Tamsel& reader) {
    return reader.m_ddf;
  }
  static std::uint64_t readCount(const Tamsel& reader) {
    return reader.m_ddr != nullptr ? reader.m_ddr->getReadCount() : 0;
  }
  static int currentFieldIndex(const Tamsel& reader) { return reader.m_fieldNumber - 1; }
  static const DataDescriptiveRecord* ddr(const Tamsel& reader) { return reader.m_ddr; }
};

void BatchDecoder::Columns::clear() {
  *this = Columns();
}

void BatchDecoder::Columns::reserveRows(std::size_t n) {
  records.reserve(n);
  fields.reserve(n);
  repetitions.reserve(n);
  for (Column& column : columns)
    reserveColumn(column, n);
}

void BatchDecoder::Columns::clearRows() {
  records.clear();
  fields.clear();
  repetitions.clear();
  for (Column& column : columns) {
    column.integers.clear();
    column.reals.clear();
    column.bytes.clear();
    column.numberTexts.clear();
  }
  copies.clear();
}

void BatchDecoder::Columns::clearValues() {
  clearRows();
  described = false;
  problems.clear();
  numProblems = 0;
  warnings.clear();
  numWarnings = 0;
  matched = nullptr;
  matchedRead = 0;
}

BatchDecoder::ColumnType BatchDecoder::columnTypeOf(const ValuePlan& plan) {
  switch (plan.getKind()) {
    case ValueKind::IntegerText:
      return ColumnType::Integer;
    case ValueKind::RealText:
      return ColumnType::Real;
    case ValueKind::Text:
      return ColumnType::Text;
    case ValueKind::None:
      return ColumnType::None;
    case ValueKind::UnsignedInteger:
    case ValueKind::SignedInteger:
      return plan.getWideIntegerBytes() != 0 ? ColumnType::Integer : ColumnType::Bytes;
    case ValueKind::FloatingPointReal:
      return plan.getBits() == 32 || plan.getBits() == 64 ? ColumnType::Real : ColumnType::Bytes;
    default:
      break;
  }
  return ColumnType::Bytes;
}

bool BatchDecoder::decodeField(Tamsel& reader, Columns& columns) {
  const Field* field = Access::currentField(reader);
  if (field == nullptr) return false;
  ValueBytes scratch;
  Recipe recipe;
  Staging staging(1024);  // one field
  const bool appended =
      appendField(*field, Access::currentDescription(reader), Access::readCount(reader),
                  reader.getRecordNumber(), Access::currentFieldIndex(reader), scratch, recipe,
                  staging, columns);
  staging.flush(columns);
  return appended;
}

bool BatchDecoder::decodeFile(Tamsel& reader, std::string_view tag, Columns& columns) {
  std::vector<std::string> tags{std::string(tag)};
  std::vector<Columns> all(1);
  all[0] = std::move(columns);
  const bool whole = decodeFile(reader, tags, all);
  columns = std::move(all[0]);
  return whole;
}

bool BatchDecoder::decodeFile(Tamsel& reader, const std::vector<std::string>& tags,
                              std::vector<Columns>& columns, std::size_t rowLimit) {
  columns.resize(tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t)
    columns[t].tag = tags[t];
  const TagTable table(tags);
  std::vector<Recipe> recipes(tags.size());
  std::vector<Staging> staging(tags.size());
  ValueBytes scratch;
  std::size_t rows = 0;
  const bool whole = Access::forEachField(
      reader, table,
      [&](std::size_t t, const Field& field, const DataDescriptiveField* description,
          std::uint64_t readCount, std::int64_t record, int index) {
        if (rowLimit == 0) {
          appendField(field, description, readCount, record, index, scratch, recipes[t], staging[t],
                      columns[t]);
          return;
        }
        const std::size_t before = columns[t].numRows() + staging[t].stagedRows();
        appendField(field, description, readCount, record, index, scratch, recipes[t], staging[t],
                    columns[t]);
        rows += columns[t].numRows() + staging[t].stagedRows() - before;
      },
      [&] { return rowLimit != 0 && rows >= rowLimit; });
  for (std::size_t t = 0; t < tags.size(); ++t)
    staging[t].flush(columns[t]);
  // A call stopped by the row limit has not read the file to its end: a later field, under
  // a later DDR, may yet make the columns of a tag it has not met.
  if (rowLimit != 0 && rows >= rowLimit) return whole;
  // A tag of no field: its columns as the DDR in force describes them.
  for (std::size_t t = 0; t < tags.size(); ++t) {
    const DataDescriptiveRecord* ddr = Access::ddr(reader);
    if (columns[t].described || ddr == nullptr || !isStorableTag(tags[t])) continue;
    std::size_t cursor = 0;
    const DataDescriptiveField* description = ddr->findDescription(tags[t].c_str(), cursor);
    if (description == nullptr) continue;
    columns[t].columns = columnsOf(description);
    columns[t].described = true;
  }
  return whole;
}

bool BatchDecoder::countRows(Tamsel& reader, const std::vector<std::string>& tags,
                             std::vector<std::size_t>& rows) {
  rows.assign(tags.size(), 0);
  ValueBytes scratch;
  CountSink sink(scratch);
  std::vector<Recipe> recipes(tags.size());
  return Access::forEachField(
      reader, TagTable(tags),
      [&](std::size_t t, const Field& field, const DataDescriptiveField* description,
          std::uint64_t readCount, std::int64_t, int) {
        Recipe& recipe = recipes[t];
        if (!recipe.isFor(description, readCount) &&
            !recipe.isElementaryFor(description, readCount))
          recipe.make(description, readCount);
        const FieldRows f = recipe.elementary != nullptr
                                ? walkElementary(field, *recipe.elementary, 0, sink)
                                : walkField(field, recipe, 0, sink);
        rows[t] += hasNoRepetition(f) ? 1 : f.rows;
      },
      [] { return false; });
}

BatchDecoder::NumberText BatchDecoder::numberTextOf(std::u16string_view text, bool integer) {
  return columnNumberText(HostUnits{text}, integer, false);
}

std::u16string BatchDecoder::toHostString(ByteView text, TextForm form) {
  if (text.data == nullptr || text.size == 0) return std::u16string();
  switch (form) {
    case TextForm::Utf8:
      return CLIHelper::BSTRToString(CLIHelper::Utf8ToUtf16(text.data, text.size));
    case TextForm::Ucs2:
      return CLIHelper::BSTRToString(CLIHelper::RawUtf16(text.data, text.size));
    case TextForm::Narrow:
      break;
  }
  const void* nul = std::memchr(text.data, 0, text.size);
  const std::size_t n =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text.data)
                     : text.size;
  return std::u16string(text.data, text.data + n);
}

}  // namespace ISO8211
