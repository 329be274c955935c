/*
 * Converts values between Python objects and the library's C++ strings and byte vectors. Text
 * passes through an encoded bytes object in one direction and the UTF-16 decoder in the other, and
 * number texts are first classified by BatchDecoder, falling back to fromU16 when they spell no
 * number. CPython calls that return a new reference have it adopted by a pybind11 object at once,
 * and a failed call is rethrown as the Python error already set.
 */
#include "PyText.h"

#include <cstring>
#include <string>

#include "iso8211/facade/BatchDecoder.h"

namespace iso8211py {

namespace {

[[noreturn]] void notText(py::handle value, const char* argument) {
  throw py::type_error(std::string(argument) + " must be str, not " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

}  // namespace

std::u16string toU16(py::handle value, const char* argument) {
  if (!PyUnicode_Check(value.ptr())) notText(value, argument);
  // The codec name states the byte order, so no byte order mark is written; plain "utf-16" would
  // put one in front as an extra unit.
  py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(value.ptr(), "utf-16-le", "surrogatepass"));
  if (!encoded) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &length) != 0) throw py::error_already_set();
  // Two bytes make a unit, so a character above U+FFFF, such as U+1F600, gives 4 bytes and 2
  // units.
  std::u16string units(static_cast<std::size_t>(length) / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  return units;
}

std::u16string toU16OrNull(py::handle value, const char* argument) {
  if (value.is_none()) return std::u16string();
  return toU16(value, argument);
}

py::str fromU16(const std::u16string& units) {
  // A fixed order also keeps a leading U+FEFF as text; with 0 the decoder would take it for a byte
  // order mark and drop it.
  int byteorder = -1;  // little-endian, as the units lie in memory on this platform
  PyObject* text =
      PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units.data()),
                            static_cast<Py_ssize_t>(units.size() * 2), "surrogatepass", &byteorder);
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::vector<std::uint8_t> toBytes(py::handle value, const char* argument) {
  if (!PyObject_CheckBuffer(value.ptr()))
    throw py::type_error(std::string(argument) + " must be a bytes-like object, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  Py_buffer view;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_FULL_RO) != 0) throw py::error_already_set();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(view.len));
  // The result is held until the view is released, so a failed copy does not leave the exporter's
  // buffer locked.
  const int copied = bytes.empty() ? 0 : PyBuffer_ToContiguous(bytes.data(), &view, view.len, 'C');
  PyBuffer_Release(&view);
  if (copied != 0) throw py::error_already_set();
  return bytes;
}

py::bytes fromBytes(const std::uint8_t* data, std::size_t length) {
  return py::bytes(reinterpret_cast<const char*>(data), length);
}

py::object numberFromText(const std::u16string& units, bool integer) {
  switch (ISO8211::BatchDecoder::numberTextOf(units, integer)) {
    case ISO8211::BatchDecoder::NumberText::Blank:
      return py::none();
    case ISO8211::BatchDecoder::NumberText::NotNumber:
      return fromU16(units);
    case ISO8211::BatchDecoder::NumberText::Number:
      break;
  }
  // ASCII up to a NUL, with spaces around it, which both parsers pass over.
  std::string ascii;
  ascii.reserve(units.size());
  // Stopping at the NUL matters for the float parser, which sees the whole str and would reject
  // one inside it.
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i)
    ascii += static_cast<char>(units[i]);
  PyObject* value = integer ? PyLong_FromString(ascii.c_str(), nullptr, 10)
                            : PyFloat_FromString(py::str(ascii).ptr());
  if (value == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

py::str fromNarrow(const std::string& text) {
  // ISO 8859-1: every byte is the code point of the same value.
  PyObject* result =
      PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(result);
}

py::list listOf(std::vector<py::object>& items) {
  py::list out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), items[i].release().ptr());
  // The caller's vector is left empty for reuse, as readSubfields does with each repetition.
  items.clear();
  return out;
}

}  // namespace iso8211py
