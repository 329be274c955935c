// Tables for the Python layer: the rows of a tag decoded by BatchDecoder with the GIL
// released, then handed over as numpy arrays. Number columns and the row arrays become
// arrays over the buffers the slices of decoded rows are gathered in, with no further
// copy; text and bytes become object arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "Facades.h"
#include "PyText.h"
#include "iso8211/facade/BatchDecoder.h"
#include "iso8211/facade/Tamsel.h"

namespace iso8211py {

namespace {

using ISO8211::BatchDecoder;
using ISO8211::Tamsel;

// An array over the vector's buffer, which the array then owns.
template <typename T>
py::array arrayOf(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule release(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), release);
}

py::object textOf(BatchDecoder::ByteView view, ISO8211::TextForm form) {
  if (form == ISO8211::TextForm::Narrow) {
    // ISO 8859-1 up to the first NUL, as getStringData gives it.
    const void* nul = view.size > 0 ? std::memchr(view.data, 0, view.size) : nullptr;
    const auto n = nul != nullptr ? static_cast<const std::uint8_t*>(nul) - view.data
                                  : static_cast<std::ptrdiff_t>(view.size);
    PyObject* s = PyUnicode_DecodeLatin1(reinterpret_cast<const char*>(view.data), n, nullptr);
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }
  return fromU16(BatchDecoder::toHostString(view, form));
}

using NumberText = BatchDecoder::NumberText;

// One column's values wherever they lie (the column's vectors, or a table's buffers): its
// type and form from `column`, and `rows` values in the arrays of its type.
struct Values {
  const BatchDecoder::Column* column = nullptr;
  const std::int64_t* integers = nullptr;
  const double* reals = nullptr;
  const BatchDecoder::ByteView* bytes = nullptr;
  const NumberText* numberTexts = nullptr;  // of a numberText column
  std::size_t rows = 0;
  // Of a column of the repeating structure, the rows' repetition indexes, when some row is
  // of a field with no repetition (-1), which holds no value of the column; else null.
  const std::int64_t* absentAt = nullptr;
};

// Whether some row is of a field with no repetition.
bool anyNoRepetition(const std::int64_t* repetitions, std::size_t rows) {
  return std::any_of(repetitions, repetitions + rows, [](std::int64_t r) { return r < 0; });
}

bool isAbsent(const Values& values, std::size_t r) {
  return values.absentAt != nullptr && values.absentAt[r] < 0;
}

// Column k of the columns' rows.
Values valuesOf(const BatchDecoder::Columns& columns, std::size_t k) {
  const BatchDecoder::Column& column = columns.columns[k];
  Values v;
  v.column = &column;
  v.integers = column.integers.data();
  v.reals = column.reals.data();
  v.bytes = column.bytes.data();
  v.numberTexts = column.numberTexts.data();
  switch (column.type) {
    case BatchDecoder::ColumnType::Integer:
      v.rows = column.integers.size();
      break;
    case BatchDecoder::ColumnType::Real:
      v.rows = column.reals.size();
      break;
    case BatchDecoder::ColumnType::Text:
    case BatchDecoder::ColumnType::Bytes:
      v.rows = column.bytes.size();
      break;
    case BatchDecoder::ColumnType::None:
      v.rows = 0;
      break;
  }
  if (column.repeating && anyNoRepetition(columns.repetitions.data(), v.rows))
    v.absentAt = columns.repetitions.data();
  return v;
}

NumberText numberTextOf(const Values& values, std::size_t r) {
  return values.column->numberText ? values.numberTexts[r] : NumberText::Number;
}

// Whether every value of a number column is a number that an int64 or float64 array holds
// as it is (a blank R or S, and no value of a real, as NaN); a text that is not a number, a
// blank I, no value of an integer, and an unsigned value past int64 make an object array.
bool exactNumbers(const Values& values) {
  const BatchDecoder::Column& column = *values.column;
  const bool integers = column.type == BatchDecoder::ColumnType::Integer;
  if (!integers && column.type != BatchDecoder::ColumnType::Real) return false;
  if (integers && values.absentAt != nullptr) return false;
  // An unsigned 8-byte value past int64 (its bits negative there).
  if (column.unsigned64 && std::any_of(values.integers, values.integers + values.rows,
                                       [](std::int64_t v) { return v < 0; }))
    return false;
  if (!column.numberText) return true;
  const auto inexact = [integers](NumberText t) {
    return t == NumberText::NotNumber || (integers && t == NumberText::Blank);
  };
  return std::none_of(values.numberTexts, values.numberTexts + values.rows, inexact);
}

// A number column's value of row r as a float64 array holds it: NaN for a blank (and
// where a real has no value, as the column holds NaN there).
double realOf(const Values& values, std::size_t r) {
  if (numberTextOf(values, r) == NumberText::Blank) return std::numeric_limits<double>::quiet_NaN();
  return values.column->type == BatchDecoder::ColumnType::Integer
             ? static_cast<double>(values.integers[r])
             : values.reals[r];
}

// A column's value of row r as a table's object array holds it: int, float (NaN for a blank
// R or S, and for no value of a real), str, bytes, or None (for X, a blank I, and no value);
// an I, R or S text that is not a number as read gives it (its text, or an int past int64).
py::object cellOf(const Values& values, std::size_t r) {
  const BatchDecoder::Column& column = *values.column;
  if (isAbsent(values, r) && column.type != BatchDecoder::ColumnType::Real) return py::none();
  const NumberText number = numberTextOf(values, r);
  const bool integer = column.type == BatchDecoder::ColumnType::Integer;
  if (number == NumberText::NotNumber || (integer && number == NumberText::Blank))
    return numberFromText(BatchDecoder::toHostString(values.bytes[r], column.form), integer);
  switch (column.type) {
    case BatchDecoder::ColumnType::Integer:
      if (column.unsigned64) return py::int_(static_cast<std::uint64_t>(values.integers[r]));
      return py::int_(values.integers[r]);
    case BatchDecoder::ColumnType::Real:
      return py::float_(realOf(values, r));
    case BatchDecoder::ColumnType::Text:
      return textOf(values.bytes[r], column.form);
    case BatchDecoder::ColumnType::Bytes:
      return fromBytes(values.bytes[r].data, values.bytes[r].size);
    case BatchDecoder::ColumnType::None:
      break;
  }
  return py::none();
}

// Rows [0, rows) of the column in cells [start, start + rows), each cell empty (null or
// None) before.
void placeObjects(const Values& values, PyObject** cells, std::size_t start, std::size_t rows) {
  for (std::size_t r = 0; r < rows; ++r) {
    Py_XDECREF(cells[start + r]);
    cells[start + r] = cellOf(values, r).release().ptr();
  }
}

py::array objectsOf(const Values& values, std::size_t rows) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
  placeObjects(values, static_cast<PyObject**>(out.mutable_data()), 0, rows);
  return out;
}

// Bytes appended that are not copied as they grow: on Linux pages of their own, moved by
// mremap, so that a table's arrays grow to their size in one pass over the file with no
// copy and no room taken beyond the pages written (the decoding then need not count the rows
// first); elsewhere realloc.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    return *this;
  }
  ~Buffer() { release(m_data, m_capacity); }

  template <typename T>
  void append(const std::vector<T>& values) {
    const std::size_t n = values.size() * sizeof(T);
    if (n == 0) return;
    if (n > m_capacity - m_size) grow(m_size + n);
    std::memcpy(static_cast<char*>(m_data) + m_size, values.data(), n);
    m_size += n;
  }
  // Room for n more values of T at the end, which the caller writes.
  template <typename T>
  T* extend(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes > m_capacity - m_size) grow(m_size + bytes);
    T* at = reinterpret_cast<T*>(static_cast<char*>(m_data) + m_size);
    m_size += bytes;
    return at;
  }
  template <typename T>
  T* data() const {
    return static_cast<T*>(m_data);
  }
  std::size_t size() const { return m_size; }

  // An array of the buffer's values, which then owns its bytes.
  template <typename T>
  py::array array() {
    const auto n = static_cast<py::ssize_t>(m_size / sizeof(T));
    if (m_data == nullptr) return py::array_t<T>(0);
    auto* owned = new Owned{std::exchange(m_data, nullptr), std::exchange(m_capacity, 0)};
    m_size = 0;
    py::capsule free(owned, [](void* p) {
      const auto* o = static_cast<Owned*>(p);
      release(o->data, o->capacity);
      delete o;
    });
    return py::array_t<T>(n, static_cast<T*>(owned->data), free);
  }

  // An object array of the buffer's references (PyObject*), which then owns them and its
  // bytes; the GIL held.
  py::array objects() {
    const std::size_t n = m_size / sizeof(PyObject*);
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(n)};
    if (m_data == nullptr) return py::array(py::dtype("O"), shape);
    auto* owned = new Owned{std::exchange(m_data, nullptr), std::exchange(m_capacity, 0), n};
    m_size = 0;
    py::capsule free(owned, [](void* p) {
      const auto* o = static_cast<Owned*>(p);
      releaseReferences(static_cast<PyObject**>(o->data), o->count);
      release(o->data, o->capacity);
      delete o;
    });
    return py::array(py::dtype("O"), shape,
                     std::vector<py::ssize_t>{static_cast<py::ssize_t>(sizeof(PyObject*))},
                     owned->data, free);
  }
  // Releases the references a buffer of PyObject* holds (the GIL held) and empties it.
  void releaseObjects() {
    releaseReferences(data<PyObject*>(), m_size / sizeof(PyObject*));
    m_size = 0;
  }

 private:
  struct Owned {
    void* data;
    std::size_t capacity;
    std::size_t count = 0;  // of an object array, its references
  };
  static void releaseReferences(PyObject** cells, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      Py_XDECREF(cells[i]);
  }
  static constexpr std::size_t kPage = 4096;

  static void release(void* data, std::size_t capacity) {
    if (data == nullptr) return;
#ifdef __linux__
    munmap(data, capacity);
#else
    (void)capacity;
    std::free(data);
#endif
  }
  void grow(std::size_t need) {
    std::size_t capacity = std::max({need, 2 * m_capacity, kPage});
    capacity = (capacity + kPage - 1) / kPage * kPage;
#ifdef __linux__
    void* p = m_data == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                : mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
#else
    void* p = std::realloc(m_data, capacity);
    if (p == nullptr) throw std::bad_alloc();
#endif
    m_data = p;
    m_capacity = capacity;
  }

  void* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// The rows of one tag gathered a slice at a time from columns that BatchDecoder decodes
// into (and that are emptied between slices): their numbers in buffers, and their other
// values made into objects, so that no view into a slice is kept past it.
struct Gathered {
  std::size_t rows = 0;
  Buffer records, fields, repetitions;
  bool noRepetition = false;  // some row is of a field with no repetition
  // A row of an I, R or S column whose text is not a number: what read gives of it (the
  // text, or an int past int64), or null for a blank (or no value).
  struct TextException {
    std::size_t row;
    PyObject* cell;
  };
  struct Column {
    Buffer integers, reals;
    // Of a Text or Bytes column, which is always an object array: its str or bytes made a
    // slice at a time, so that the views of the whole column are never held at once.
    Buffer objects;
    // Of an I, R or S column, its TextExceptions, in row order: the texts of the other rows
    // are not kept, as their numbers are exact.
    Buffer exceptions;
  };
  std::vector<Column> columns;

  Gathered() = default;
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;
  ~Gathered() {
    for (Column& c : columns) {
      c.objects.releaseObjects();
      const auto* e = c.exceptions.data<TextException>();
      for (std::size_t i = 0; i < c.exceptions.size() / sizeof(TextException); ++i)
        Py_XDECREF(e[i].cell);
    }
  }

  static bool isObjectColumn(const BatchDecoder::Column& column) {
    return column.type == BatchDecoder::ColumnType::Text ||
           column.type == BatchDecoder::ColumnType::Bytes;
  }

  // The rows of `c`; called without the GIL, which it takes to make the objects of the
  // slice.
  void take(BatchDecoder::Columns& c) {
    const std::size_t first = rows;
    rows += c.numRows();
    records.append(c.records);
    fields.append(c.fields);
    repetitions.append(c.repetitions);
    noRepetition = noRepetition || anyNoRepetition(c.repetitions.data(), c.numRows());
    if (columns.size() < c.columns.size()) columns.resize(c.columns.size());
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      const BatchDecoder::Column& from = c.columns[k];
      Column& to = columns[k];
      to.integers.append(from.integers);
      to.reals.append(from.reals);
      if (from.numberText) takeExceptions(iso8211py::valuesOf(c, k), first, to.exceptions);
    }
    if (std::any_of(c.columns.begin(), c.columns.end(), isObjectColumn) && c.numRows() > 0) {
      py::gil_scoped_acquire locked;
      for (std::size_t k = 0; k < c.columns.size(); ++k) {
        if (!isObjectColumn(c.columns[k])) continue;
        const Values values = iso8211py::valuesOf(c, k);
        PyObject** cells = columns[k].objects.extend<PyObject*>(values.rows);
        std::fill(cells, cells + values.rows, nullptr);
        placeObjects(values, cells, 0, values.rows);
      }
    }
  }

  // The TextExceptions of a slice's number column, its rows from `first`: the cells of
  // texts that are not numbers made with the GIL, taken only when there are some.
  static void takeExceptions(const Values& values, std::size_t first, Buffer& exceptions) {
    const std::size_t before = exceptions.size() / sizeof(TextException);
    bool notNumbers = false;
    for (std::size_t r = 0; r < values.rows; ++r) {
      const NumberText t = values.numberTexts[r];
      if (t == NumberText::Number) continue;
      *exceptions.extend<TextException>(1) = TextException{first + r, nullptr};
      notNumbers = notNumbers || t == NumberText::NotNumber;
    }
    if (!notNumbers) return;
    py::gil_scoped_acquire locked;
    const bool integer = values.column->type == BatchDecoder::ColumnType::Integer;
    auto* e = exceptions.data<TextException>();
    for (std::size_t i = before; i < exceptions.size() / sizeof(TextException); ++i) {
      const std::size_t r = e[i].row - first;
      if (values.numberTexts[r] != NumberText::NotNumber) continue;
      e[i].cell =
          numberFromText(BatchDecoder::toHostString(values.bytes[r], values.column->form), integer)
              .release()
              .ptr();
    }
  }

  // Of an Integer, Real or None column other than an I, R or S one.
  Values valuesOf(const BatchDecoder::Column& column, std::size_t k) const {
    Values v;
    v.column = &column;
    v.rows = rows;
    if (k < columns.size()) {
      const Column& c = columns[k];
      v.integers = c.integers.data<std::int64_t>();
      v.reals = c.reals.data<double>();
    }
    // A None column holds no values.
    if (column.type == BatchDecoder::ColumnType::None) v.rows = 0;
    return v;
  }
};

// The numbers of an I, R or S column, so that no text that is not one reads as the
// getters' 0: as they are when every text is a number; R and S as float64 with NaN at a
// blank; else an object array, holding where a text is not a number what read gives of it,
// and None at a blank I (exact, as float64 would not be past 2^53).
py::object numbersOf(const BatchDecoder::Column& column, Gathered::Column& buffers,
                     std::size_t rows) {
  using TextException = Gathered::TextException;
  auto* exceptions = buffers.exceptions.data<TextException>();
  const std::size_t n = buffers.exceptions.size() / sizeof(TextException);
  const bool integer = column.type == BatchDecoder::ColumnType::Integer;
  const bool blanksOnly = std::all_of(exceptions, exceptions + n,
                                      [](const TextException& e) { return e.cell == nullptr; });
  if (!integer && blanksOnly) {
    double* reals = buffers.reals.data<double>();
    for (std::size_t i = 0; i < n; ++i)
      reals[exceptions[i].row] = std::numeric_limits<double>::quiet_NaN();
  }
  if (n == 0 || (!integer && blanksOnly))
    return integer ? buffers.integers.array<std::int64_t>() : buffers.reals.array<double>();
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
  PyObject** cells = static_cast<PyObject**>(out.mutable_data());
  const std::int64_t* integers = buffers.integers.data<std::int64_t>();
  const double* reals = buffers.reals.data<double>();
  std::size_t e = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    py::object cell;
    if (e < n && exceptions[e].row == r) {
      if (exceptions[e].cell != nullptr) {
        cell = py::reinterpret_steal<py::object>(std::exchange(exceptions[e].cell, nullptr));
      } else if (integer) {
        cell = py::none();
      } else {
        cell = py::float_(std::numeric_limits<double>::quiet_NaN());
      }
      ++e;
    } else if (integer) {
      cell = py::int_(integers[r]);
    } else {
      cell = py::float_(reals[r]);
    }
    Py_XDECREF(cells[r]);
    cells[r] = cell.release().ptr();
  }
  return out;
}

// The keys of a table's arrays: "record", "field", "repetition", then the labels, a label
// that repeats an earlier key told apart by "#2", "#3", ...
std::vector<std::string> keysOf(const BatchDecoder::Columns& c) {
  std::vector<std::string> keys{"record", "field", "repetition"};
  const auto taken = [&keys](const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  for (const BatchDecoder::Column& column : c.columns) {
    std::string key = column.label;
    for (int n = 2; taken(key); ++n)
      key = column.label + "#" + std::to_string(n);
    keys.push_back(std::move(key));
  }
  return keys;
}

py::dict tableOf(const BatchDecoder::Columns& c, Gathered& g) {
  py::dict table;
  const std::size_t rows = g.rows;
  const std::vector<std::string> keys = keysOf(c);
  // The repetitions stay where they are when their array takes them.
  const std::int64_t* repetitions = g.repetitions.data<std::int64_t>();
  table["record"] = g.records.array<std::int64_t>();
  table["field"] = g.fields.array<std::int64_t>();
  table["repetition"] = g.repetitions.array<std::int64_t>();
  g.columns.resize(c.columns.size());
  for (std::size_t k = 0; k < c.columns.size(); ++k) {
    const BatchDecoder::Column& column = c.columns[k];
    Gathered::Column& buffers = g.columns[k];
    const py::str key(keys[k + 3]);
    if (column.numberText) {
      // (A row with no value holds a blank text.)
      table[key] = numbersOf(column, buffers, rows);
      continue;
    }
    Values values = g.valuesOf(column, k);
    if (column.repeating && g.noRepetition) values.absentAt = repetitions;
    switch (column.type) {
      case BatchDecoder::ColumnType::Integer:
        // None in the rows of no value.
        table[key] = exactNumbers(values) ? py::object(buffers.integers.array<std::int64_t>())
                                          : py::object(objectsOf(values, rows));
        break;
      case BatchDecoder::ColumnType::Real:
        table[key] = buffers.reals.array<double>();
        break;
      case BatchDecoder::ColumnType::Text:
      case BatchDecoder::ColumnType::Bytes:
        table[key] = buffers.objects.objects();
        break;
      case BatchDecoder::ColumnType::None:
        table[key] = objectsOf(values, rows);
        break;
    }
  }
  return table;
}

// Tags as ISO 8859-1; a character beyond it (as a NUL) matches no field.
std::vector<std::string> narrowTags(const py::list& tagList) {
  std::vector<std::string> tags;
  for (py::handle tag : tagList) {
    const std::u16string units = toU16(tag, "tag");
    std::string narrow;
    for (char16_t u : units)
      narrow += u <= 0xFF ? static_cast<char>(u) : '\0';
    tags.push_back(std::move(narrow));
  }
  return tags;
}

// Whether the tag's columns hold a table: rows, or columns the DDR describes.
bool found(const BatchDecoder::Columns& c, std::size_t rows) {
  return c.described || rows > 0;
}

// The fields left out, then those given whose bytes do not match their description.
py::list problemsOf(const std::vector<BatchDecoder::Columns>& columns) {
  py::list problems;
  for (const BatchDecoder::Columns& c : columns)
    for (const std::string& p : c.problems)
      problems.append(fromNarrow(p));
  for (const BatchDecoder::Columns& c : columns)
    for (const std::string& p : c.warnings)
      problems.append(fromNarrow(p));
  return problems;
}

// Rows a slice: a few hundred KiB of columns.
constexpr std::size_t kSliceRows = 8192;

// (tables, problems, whole): per tag a dict of arrays or None when the file has no field
// and no description of it; the sentences of the fields left out or not as described; and whether
// reading went to the end of the file (the reader's getLastError says why not).
py::tuple readTables(Tamsel& reader, const py::list& tagList) {
  const std::vector<std::string> tags = narrowTags(tagList);
  std::vector<BatchDecoder::Columns> columns;
  std::vector<Gathered> gathered(tags.size());
  bool whole = false;
  {
    py::gil_scoped_release unlocked;
    // One pass, a slice at a time into columns that stay in the cache, gathered into
    // buffers that grow without a copy: a table holds its arrays and little more at its
    // peak.
    for (;;) {
      whole = BatchDecoder::decodeFile(reader, tags, columns, kSliceRows);
      std::size_t rows = 0;
      for (std::size_t t = 0; t < tags.size(); ++t) {
        rows += columns[t].numRows();
        gathered[t].take(columns[t]);
        columns[t].clearRows();
      }
      if (!whole || rows < kSliceRows) break;
    }
  }
  py::list tables;
  for (std::size_t t = 0; t < tags.size(); ++t)
    tables.append(found(columns[t], gathered[t].rows) ? py::object(tableOf(columns[t], gathered[t]))
                                                      : py::object(py::none()));
  return py::make_tuple(std::move(tables), problemsOf(columns), whole);
}

// A worker's columns for tables over many files, kept from file to file: each file is
// decoded into them a slice at a time, in buffers that stay in the cache.
struct TableScratch {
  std::vector<BatchDecoder::Columns> columns;
};

// Decodes the tag's rows from the reader's position into the scratch a slice at a time, with
// the GIL released, handing each slice to `slice`, which returns whether to go on. Returns
// whether reading went to the end of the file.
template <typename Slice>
bool decodeSlices(Tamsel& reader, const std::string& tag, TableScratch& scratch, Slice slice) {
  py::gil_scoped_release unlocked;
  for (BatchDecoder::Columns& c : scratch.columns)
    c.clearValues();
  const std::vector<std::string> tags{tag};
  for (;;) {
    const bool whole = BatchDecoder::decodeFile(reader, tags, scratch.columns, kSliceRows);
    BatchDecoder::Columns& c = scratch.columns[0];
    const std::size_t rows = c.numRows();
    if (!slice(c) || !whole || rows < kSliceRows) return whole;
    c.clearRows();
  }
}

// The numpy type a column's values take in a table: int64, float64 or object (a column of
// which some value is not exactNumbers).
const char* dtypeOf(const BatchDecoder::Column& column, bool exact) {
  if (!exact) return "object";
  switch (column.type) {
    case BatchDecoder::ColumnType::Integer:
      return "int64";
    case BatchDecoder::ColumnType::Real:
      return "float64";
    default:
      return "object";
  }
}

// As readTables for one tag, the table given as its layout (rows, keys, numpy types): what
// tables over many files place before they fill their arrays.
py::tuple readLayout(Tamsel& reader, const py::str& tag, TableScratch& scratch) {
  const std::string narrow = narrowTags(py::list(py::make_tuple(tag)))[0];
  std::size_t rows = 0;
  std::vector<bool> exact;
  const bool whole = decodeSlices(reader, narrow, scratch, [&](const BatchDecoder::Columns& c) {
    rows += c.numRows();
    exact.resize(c.columns.size(), true);
    for (std::size_t k = 0; k < c.columns.size(); ++k)
      exact[k] = exact[k] && exactNumbers(valuesOf(c, k));
    return true;
  });
  const BatchDecoder::Columns& c = scratch.columns[0];
  py::list layouts;
  if (found(c, rows)) {
    py::list keys;
    py::list dtypes;
    for (const std::string& key : keysOf(c))
      keys.append(py::str(key));
    for (int k = 0; k < 3; ++k)
      dtypes.append("int64");
    exact.resize(c.columns.size(), true);
    for (std::size_t k = 0; k < c.columns.size(); ++k)
      dtypes.append(dtypeOf(c.columns[k], exact[k]));
    layouts.append(py::make_tuple(rows, std::move(keys), std::move(dtypes)));
  } else {
    layouts.append(py::none());
  }
  return py::make_tuple(std::move(layouts), problemsOf(scratch.columns), whole);
}

// An array a file's rows are placed in: its kind (i for int64, f for float64, O for object;
// 0 for any other) and its cells, both taken with the GIL held.
struct Target {
  char kind = 0;
  void* cells = nullptr;
  std::size_t size = 0;
};

Target targetOf(py::handle handle) {
  auto array = py::reinterpret_borrow<py::array>(handle);
  const char kind = array.dtype().kind();
  Target target;
  if ((kind == 'i' || kind == 'f') && array.itemsize() == 8) target.kind = kind;
  if (kind == 'O') target.kind = kind;
  target.cells = array.mutable_data();
  target.size = static_cast<std::size_t>(array.size());
  return target;
}

// Whether the column's values can go to an array of that kind: a column of its layout.
bool fits(const Values& values, char kind) {
  switch (kind) {
    case 'i':
      return values.column->type == BatchDecoder::ColumnType::Integer && exactNumbers(values);
    case 'f':
      return exactNumbers(values);
    case 'O':
      return true;
    default:
      return false;
  }
}

// The values of a number column from `start` in an int64 or float64 array.
void placeNumbers(const Values& values, const Target& target, std::size_t start) {
  if (target.kind == 'i') {
    std::copy(values.integers, values.integers + values.rows,
              static_cast<std::int64_t*>(target.cells) + start);
    return;
  }
  double* out = static_cast<double*>(target.cells) + start;
  for (std::size_t r = 0; r < values.rows; ++r)
    out[r] = realOf(values, r);
}

// `value` in cells [start, start + rows) of an object array that _object_array made, whose
// cells are null: they are written without the GIL and without being read first (reading
// a page of a new array maps it once for the read and again for the write), and the
// references they take are counted once, with it.
void placeEach(const Target& target, std::size_t start, std::size_t rows, py::handle value) {
  PyObject** cells = static_cast<PyObject**>(target.cells) + start;
  {
    py::gil_scoped_release unlocked;
    std::fill(cells, cells + rows, value.ptr());
  }
  Py_SET_REFCNT(value.ptr(), Py_REFCNT(value.ptr()) + static_cast<Py_ssize_t>(rows));
}

// Decodes the tag again and places its rows from `start` in `arrays` (the row arrays, then
// a column's each, in the order of its layout) and the file's path in `paths` (an array of
// _object_array), a slice at a time. False when the file no longer gives the rows of its
// layout (the arrays are then part filled).
bool fillTable(Tamsel& reader, const py::str& tag, TableScratch& scratch, const py::list& arrays,
               std::size_t start, std::size_t rows, py::handle path, py::handle paths) {
  const std::string narrow = narrowTags(py::list(py::make_tuple(tag)))[0];
  std::vector<Target> out;
  for (py::handle a : arrays)
    out.push_back(targetOf(a));
  const Target pathCells = targetOf(paths);
  if (pathCells.kind != 'O' || pathCells.size < start + rows || out.size() < 3) return false;
  for (const Target& t : out)
    if (t.size < start + rows) return false;
  for (int k = 0; k < 3; ++k)
    if (out[k].kind != 'i') return false;
  // The path cells must be new, as placeEach takes them (a cheap check of the first).
  if (rows > 0 && static_cast<PyObject**>(pathCells.cells)[start] != nullptr) return false;
  std::size_t at = start;
  bool fitted = true;
  const bool whole = decodeSlices(reader, narrow, scratch, [&](const BatchDecoder::Columns& c) {
    const std::size_t n = c.numRows();
    fitted = at + n <= start + rows && out.size() == c.columns.size() + 3;
    if (!fitted) return false;
    // Each column's values found once for the slice.
    std::vector<Values> values;
    for (std::size_t k = 0; k < c.columns.size(); ++k)
      values.push_back(valuesOf(c, k));
    for (std::size_t k = 0; fitted && k < c.columns.size(); ++k)
      fitted = fits(values[k], out[k + 3].kind);
    if (!fitted) return false;
    const std::vector<std::int64_t>* rowArrays[] = {&c.records, &c.fields, &c.repetitions};
    for (int k = 0; k < 3; ++k)
      std::copy(rowArrays[k]->begin(), rowArrays[k]->end(),
                static_cast<std::int64_t*>(out[k].cells) + at);
    bool objects = false;
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      if (out[k + 3].kind != 'O') {
        placeNumbers(values[k], out[k + 3], at);
      } else {
        objects = true;
      }
    }
    if (objects) {
      py::gil_scoped_acquire locked;
      for (std::size_t k = 0; k < c.columns.size(); ++k)
        if (out[k + 3].kind == 'O')
          placeObjects(values[k], static_cast<PyObject**>(out[k + 3].cells), at, n);
    }
    at += n;
    return true;
  });
  if (!whole || !fitted || at != start + rows) return false;
  placeEach(pathCells, start, rows, path);
  return true;
}

}  // namespace

void bindTables(py::module_& m) {
  m.def("_read_tables", &readTables, py::arg("reader"), py::arg("tags"),
        "The rows of each tag from the reader's position to the end of the file, decoded "
        "with the GIL released: (tables, problems, whole).");
  py::class_<TableScratch>(m, "_TableScratch",
                           "A worker's columns, reused from file to file by tables().")
      .def(py::init<>());
  m.def("_read_layout", &readLayout, py::arg("reader"), py::arg("tag"), py::arg("scratch"),
        "As _read_tables for one tag, the table given as (rows, keys, numpy types).");
  m.def(
      "_object_array",
      [](py::ssize_t n) { return py::array(py::dtype("O"), std::vector<py::ssize_t>{n}); },
      py::arg("n"), "An object array of n cells.");
  m.def("_fill_table", &fillTable, py::arg("reader"), py::arg("tag"), py::arg("scratch"),
        py::arg("arrays"), py::arg("start"), py::arg("rows"), py::arg("path"), py::arg("paths"),
        "Decodes the tag and places its rows from start in the arrays, the path in paths (an "
        "array of _object_array); False when the file no longer gives the rows of its "
        "layout.");
}

}  // namespace iso8211py
