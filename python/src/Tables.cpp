// Tables for the Python layer: the rows of a tag decoded by BatchDecoder with the GIL
// released, then handed over as numpy arrays. Number columns and the row arrays become
// arrays over the decoded buffers, with no copy; text and bytes become object arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

py::array objectsOf(BatchDecoder::Column& column, std::size_t rows) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
  auto** cells = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t r = 0; r < rows; ++r) {
    py::object value;
    switch (column.type) {
      case BatchDecoder::ColumnType::Text:
        value = textOf(column.bytes[r], column.form);
        break;
      case BatchDecoder::ColumnType::Bytes:
        value = fromBytes(column.bytes[r].data, column.bytes[r].size);
        break;
      default:
        value = py::none();
        break;
    }
    // numpy made the array of None; the cell takes the new reference.
    Py_XDECREF(cells[r]);
    cells[r] = value.release().ptr();
  }
  std::vector<BatchDecoder::ByteView>().swap(column.bytes);
  return out;
}

// The numbers of an I, R or S column of which some text is blank, so that a blank is not
// read as 0: R and S as float64 with NaN there, I as an object array of int with None there
// (exact, as float64 would not be past 2^53). Null when no value of the column is blank.
py::object withBlanks(BatchDecoder::Column& column) {
  const std::vector<std::uint8_t>& blank = column.blank;
  if (!column.numberText || std::find(blank.begin(), blank.end(), std::uint8_t{1}) == blank.end())
    return py::none();
  if (column.type == BatchDecoder::ColumnType::Real) {
    for (std::size_t r = 0; r < blank.size(); ++r)
      if (blank[r] != 0) column.reals[r] = std::numeric_limits<double>::quiet_NaN();
    return arrayOf(std::move(column.reals));
  }
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(blank.size())});
  auto** cells = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t r = 0; r < blank.size(); ++r) {
    PyObject* value =
        blank[r] != 0 ? (Py_INCREF(Py_None), Py_None) : PyLong_FromLongLong(column.integers[r]);
    if (value == nullptr) throw py::error_already_set();
    Py_XDECREF(cells[r]);  // numpy made the array of None
    cells[r] = value;
  }
  return out;
}

// A label that repeats an earlier column's name is told apart by "#2", "#3", ...
std::string uniqueKey(const py::dict& table, const std::string& label) {
  if (!table.contains(label)) return label;
  for (int n = 2;; ++n) {
    std::string key = label + "#" + std::to_string(n);
    if (!table.contains(key)) return key;
  }
}

py::dict tableOf(BatchDecoder::Columns& c) {
  py::dict table;
  const std::size_t rows = c.numRows();
  table["record"] = arrayOf(std::move(c.records));
  table["field"] = arrayOf(std::move(c.fields));
  table["repetition"] = arrayOf(std::move(c.repetitions));
  for (BatchDecoder::Column& column : c.columns) {
    const std::string key = uniqueKey(table, column.label);
    py::object blanks = withBlanks(column);
    if (!blanks.is_none()) {
      table[py::str(key)] = std::move(blanks);
      continue;
    }
    switch (column.type) {
      case BatchDecoder::ColumnType::Integer:
        table[py::str(key)] = arrayOf(std::move(column.integers));
        break;
      case BatchDecoder::ColumnType::Real:
        table[py::str(key)] = arrayOf(std::move(column.reals));
        break;
      default:
        table[py::str(key)] = objectsOf(column, rows);
        break;
    }
  }
  return table;
}

// (tables, problems, whole): per tag a dict of arrays or None when the file has no field
// and no description of it; the sentences of the fields left out; and whether reading went
// to the end of the file (the reader's getLastError says why not).
py::tuple readTables(Tamsel& reader, const py::list& tagList) {
  // Tags as ISO 8859-1; a character beyond it (as a NUL) matches no field.
  std::vector<std::string> tags;
  for (py::handle tag : tagList) {
    const std::u16string units = toU16(tag, "tag");
    std::string narrow;
    for (char16_t u : units)
      narrow += u <= 0xFF ? static_cast<char>(u) : '\0';
    tags.push_back(std::move(narrow));
  }
  std::vector<BatchDecoder::Columns> columns;
  bool whole = false;
  {
    py::gil_scoped_release unlocked;
    // Counted first, so that each array is allocated once at its size: a table holds its
    // arrays and little more at its peak.
    std::vector<std::size_t> rows;
    if (BatchDecoder::countRows(reader, tags, rows) && reader.seekRecord(0)) {
      columns.resize(tags.size());
      for (std::size_t t = 0; t < tags.size(); ++t)
        columns[t].reserveRows(rows[t]);
    }
    whole = BatchDecoder::decodeFile(reader, tags, columns);
  }
  py::list tables;
  py::list problems;
  for (BatchDecoder::Columns& c : columns) {
    for (const std::string& p : c.problems)
      problems.append(fromNarrow(p));
    if (c.described || c.numRows() > 0) {
      tables.append(tableOf(c));
    } else {
      tables.append(py::none());
    }
  }
  return py::make_tuple(std::move(tables), std::move(problems), whole);
}

}  // namespace

void bindTables(py::module_& m) {
  m.def("_read_tables", &readTables, py::arg("reader"), py::arg("tags"),
        "The rows of each tag from the reader's position to the end of the file, decoded "
        "with the GIL released: (tables, problems, whole).");
}

}  // namespace iso8211py
