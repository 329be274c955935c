#pragma once
// Host strings on the Python side: str in and out, converted to and from UTF-16 with
// "surrogatepass", so that every sequence of code units (unpaired surrogates included)
// crosses the boundary both ways unchanged. Host byte arrays are bytes, or any object
// with the buffer protocol on the way in. Lists are made at their size.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace iso8211py {

namespace py = pybind11;

// The code units of a str. None and other types raise TypeError naming the argument, as
// the host's null-reference error does.
std::u16string toU16(py::handle value, const char* argument);
// Null host string allowed: None gives the empty string.
std::u16string toU16OrNull(py::handle value, const char* argument);
py::str fromU16(const std::u16string& units);
// The bytes of a bytes-like object (contiguous or not), or TypeError.
std::vector<std::uint8_t> toBytes(py::handle value, const char* argument);
py::bytes fromBytes(const std::uint8_t* data, std::size_t length);
inline py::bytes fromBytes(const std::vector<std::uint8_t>& bytes) {
  return fromBytes(bytes.data(), bytes.size());
}
// The number an I (integer) or R and S text spells, as the library's rule of number texts
// has it: an int of any size or a float; None when the text is blank, the text itself when
// it is not a number.
py::object numberFromText(const std::u16string& units, bool integer);
// Narrow text of the library (ISO 8859-1) as str.
py::str fromNarrow(const std::string& text);
// A list of exactly these items, which are moved into it: appending one by one leaves room
// for more in each list, and a field may hold a list for every byte.
py::list listOf(std::vector<py::object>& items);

}  // namespace iso8211py
