// The Python layer's fast paths: a whole record's fields read into Python values in one
// call, and a whole record's fields written from them, with each value typed by its format
// control:
//   A text                          str (UCS-2 text in a "%/A" field, UTF-8 in "%/G")
//   I text                          int, R and S text float; None when blank; str when the
//                                   text is not a number
//   b1x, b2x binary integers        int, exactly, at every width up to 64 bits
//   b44, b48 binary reals           float
//   bit strings, C, fixed-point and complex binary forms
//                                   bytes, most significant octet first
//   X                               None
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Facades.h"
#include "PyText.h"
#include "iso8211/description/BinaryType.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/values/Data.h"

namespace iso8211py {

namespace {

using ISO8211::DataDescriptiveField;
using ISO8211::DataField;
using ISO8211::FormatControl;
using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;

bool isBinaryInteger(const FormatControl& c) {
  const int type = c.binaryType & ISO8211::kBinaryTypeMask;
  return c.dataType == '5' && (type == ISO8211::UInt || type == ISO8211::SInt) && c.width > 0 &&
         c.width % 8 == 0 && c.width <= 64;
}

bool isBinaryReal(const FormatControl& c) {
  return c.dataType == '5' &&
         (c.binaryType & ISO8211::kBinaryTypeMask) == ISO8211::FloatingPointReal &&
         (c.width == 32 || c.width == 64);
}

// A binary form other than a bit string: delivered most significant octet first, so the
// bytes of one stored least significant octet first are reversed on the way back.
bool isReversedOnWriting(const FormatControl& c) {
  return c.dataType == '5' && (c.binaryType & ISO8211::MSOF) == 0 &&
         (c.binaryType & ISO8211::kBinaryTypeMask) != ISO8211::BitString;
}

// ---- reading ----

// The subfields of a field come from the reader's getters.
struct SubfieldSource {
  Tamsel& reader;
  std::u16string string() { return reader.getStringData(); }
  std::u16string stringW() { return reader.getStringDataW(); }
  std::vector<std::uint8_t> binary() { return reader.getBinaryStringData(); }
  double real() { return reader.getFloatData(); }
  void skip() { reader.skipSubfield(); }
};

// The number an I, R or S text spells: None when it is blank, the text itself when it is
// not a number.
py::object numberFromText(const std::u16string& units, bool integer) {
  std::size_t begin = 0;
  std::size_t end = units.size();
  while (begin < end && units[begin] == u' ')
    ++begin;
  while (end > begin && units[end - 1] == u' ')
    --end;
  if (begin == end) return py::none();
  std::string ascii;
  ascii.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (units[i] > 0x7F) return fromU16(units);
    ascii += static_cast<char>(units[i]);
  }
  const char* first = ascii.data();
  const char* last = first + ascii.size();
  const char* digits = first + (*first == '+' || *first == '-' ? 1 : 0);
  if (integer) {
    bool allDigits = digits < last;
    for (const char* p = digits; p < last; ++p)
      allDigits = allDigits && *p >= '0' && *p <= '9';
    if (allDigits) {
      PyObject* value = PyLong_FromString(ascii.c_str(), nullptr, 10);
      if (value == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(value);
    }
  } else if (digits < last && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    double value = 0.0;
    const auto result = std::from_chars(digits, last, value);
    if (result.ec == std::errc() && result.ptr == last)
      return py::float_(*first == '-' ? -value : value);
  }
  return fromU16(units);
}

template <typename Source>
py::object readValue(Source& source, const FormatControl& c) {
  switch (c.dataType) {
    case '0':
      return fromU16(c.wide ? source.stringW() : source.string());
    case '1':
    case '2':
    case '3':
      return numberFromText(c.wide ? source.stringW() : source.string(), c.dataType == '1');
    case '4':
      return fromBytes(source.binary());
    case '5':
      break;
    default:
      source.skip();
      return py::none();
  }
  if (isBinaryInteger(c)) {
    const std::vector<std::uint8_t> bytes = source.binary();
    std::uint64_t u = 0;
    for (std::uint8_t b : bytes)
      u = (u << 8) | b;
    const int bits = static_cast<int>(bytes.size()) * 8;
    const bool sign = (c.binaryType & ISO8211::kBinaryTypeMask) == ISO8211::SInt;
    if (sign && bits > 0 && bits < 64 && (u >> (bits - 1)) != 0) u |= ~std::uint64_t{0} << bits;
    PyObject* value = sign ? PyLong_FromLongLong(static_cast<long long>(u))
                           : PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(u));
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
  }
  if (isBinaryReal(c)) return py::float_(source.real());
  return fromBytes(source.binary());
}

// Labels made once per subfield of a description within one record: a repeating structure
// gives the same few labels again and again.
class LabelCache {
 public:
  py::str get(Tamsel& reader, const FormatControl* control) {
    for (const auto& entry : m_entries)
      if (entry.first == control) return entry.second;
    py::str label = fromU16(reader.getSubfieldName());
    if (m_entries.size() < kMaxEntries) m_entries.emplace_back(control, label);
    return label;
  }

 private:
  static constexpr std::size_t kMaxEntries = 64;
  std::vector<std::pair<const FormatControl*, py::str>> m_entries;
};

// Each structure stored once is one repetition; each repetition of a repeating structure
// is one more. The reader enters the structures in order, and a repeating one ends the
// field, so a repetition starts at the first subfield of the next structure with
// subfields, or again at that of the repeating one: each subfield costs one comparison.
py::list readSubfields(Tamsel& reader, DataDescriptiveField& description) {
  LabelCache labels;
  py::list repetitions;
  std::vector<py::object> current;
  bool started = false;
  int next = 0;                             // the structure the reader enters next
  const FormatControl* repeated = nullptr;  // the first subfield of the repeating one
  const int structures = description.getNumStructures();
  SubfieldSource source{reader};
  while (reader.getSubField()) {
    const FormatControl* control = reader.getFormatControl();
    bool first = control != nullptr && control == repeated;
    while (!first && next < structures &&
           description.getFieldStructure(next).getNumSubfields() == 0)
      ++next;
    if (!first && next < structures) {
      ISO8211::FieldStructure& structure = description.getFieldStructure(next);
      if (&structure.getSubfield(0).m_formatControl == control) {
        first = true;
        repeated = structure.IsRepeating() ? control : nullptr;
        ++next;
      }
    }
    if (first || !started) {
      if (started) repetitions.append(listOf(current));
      started = true;
    }
    py::str label = control ? labels.get(reader, control) : fromU16(reader.getSubfieldName());
    py::object value = control ? readValue(source, *control) : py::none();
    current.push_back(py::make_tuple(std::move(label), std::move(value)));
  }
  if (started) repetitions.append(listOf(current));
  return repetitions;
}

py::list readElementary(Tamsel& reader, const DataDescriptiveField& description) {
  ISO8211::ElementaryValues source(description, reader.getFieldData());
  py::list values;
  for (std::size_t i = 0; i < source.count(); ++i)
    values.append(py::make_tuple(py::str(""), readValue(source, source.select(i))));
  py::list repetitions;
  repetitions.append(values);
  return repetitions;
}

// The current record's fields as (tag, name, values, data) tuples: data is the field's
// bytes (without its terminator) when the description gives no values to read them as,
// else None.
py::list readRecord(Tamsel& reader) {
  py::list fields;
  while (reader.getField()) {
    py::str tag = fromU16(reader.getFieldName());
    py::str name = fromU16(reader.getFieldDescription());
    DataDescriptiveField* description = reader.getCurrentDescription();
    py::object values = py::list();
    py::object data = py::none();
    if (description != nullptr && description->getNumStructures() > 0) {
      values = readSubfields(reader, *description);
    } else if (description != nullptr && description->m_fieldControl.isElementary() &&
               !description->m_formatControls.m_controls.empty()) {
      values = readElementary(reader, *description);
    } else {
      data = fromBytes(reader.getFieldData());
    }
    fields.append(
        py::make_tuple(std::move(tag), std::move(name), std::move(values), std::move(data)));
  }
  return fields;
}

// The key of each data record for Reader.index: the first value of each label in
// `labels` within the record's first field tagged `tag`, with the record's offset. A
// record lacking the field or one of the values (or whose value is None) gives none.
py::list indexRecords(Tamsel& reader, const std::u16string& tag,
                      const std::vector<std::u16string>& labels) {
  py::list entries;
  SubfieldSource source{reader};
  while (reader.getRecord()) {
    while (reader.getField() && reader.getFieldName() != tag) {
    }
    DataDescriptiveField* description = reader.getCurrentDescription();
    if (description == nullptr || reader.getFieldName() != tag) continue;
    std::vector<py::object> values(labels.size());
    std::size_t found = 0;
    if (description->getNumStructures() > 0) {
      while (found < labels.size() && reader.getSubField()) {
        const FormatControl* control = reader.getFormatControl();
        const auto at = std::find(labels.begin(), labels.end(), reader.getSubfieldName());
        const auto k = static_cast<std::size_t>(at - labels.begin());
        if (control == nullptr || at == labels.end() || values[k]) {
          reader.skipSubfield();
          continue;
        }
        values[k] = readValue(source, *control);
        ++found;
      }
    } else if (labels.size() == 1 && labels[0].empty() &&
               description->m_fieldControl.isElementary() &&
               !description->m_formatControls.m_controls.empty()) {
      // An elementary field's value has the label "", as the reader gives it.
      ISO8211::ElementaryValues elementary(*description, reader.getFieldData());
      if (elementary.count() > 0) {
        values[0] = readValue(elementary, elementary.select(0));
        found = 1;
      }
    }
    if (found < labels.size()) continue;
    py::tuple key(values.size());
    bool blank = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
      blank = blank || values[k].is_none();
      key[k] = std::move(values[k]);
    }
    if (!blank) entries.append(py::make_tuple(std::move(key), reader.getRecordOffset()));
  }
  return entries;
}

// ---- writing ----

// The storage bytes of a binary integer, or ValueError when it does not fit.
std::vector<std::uint8_t> integerBytes(py::handle value, const FormatControl& c,
                                       const std::string& label) {
  const int n = c.width / 8;
  const bool sign = (c.binaryType & ISO8211::kBinaryTypeMask) == ISO8211::SInt;
  std::uint64_t bits = 0;
  bool fits = true;
  if (sign) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    const long long limit = n == 8 ? 0 : (1LL << (8 * n - 1));
    fits = overflow == 0 && (n == 8 || (v >= -limit && v < limit));
    bits = static_cast<std::uint64_t>(v);
  } else {
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      fits = false;
    }
    fits = fits && (n == 8 || v < (1ULL << (8 * n)));
    bits = v;
  }
  if (!fits)
    throw py::value_error("subfield \"" + label + "\": " + std::string(py::str(value)) +
                          " does not fit its format " + std::string(py::str(py::cast(c))));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  const bool msof = (c.binaryType & ISO8211::MSOF) != 0;
  for (int k = 0; k < n; ++k)
    bytes[static_cast<std::size_t>(msof ? n - 1 - k : k)] =
        static_cast<std::uint8_t>(bits >> (8 * k));
  return bytes;
}

bool fitsInt32(py::handle value, std::int32_t& out) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

std::u16string decimalText(py::handle value) {
  return toU16(py::str(value), "value");
}

void check(std::int32_t result, ISO8211Writer& writer) {
  if (result == 0) throw py::value_error(std::string(py::str(fromU16(writer.getLastError()))));
}

// One subfield value through the writer's set... operations.
void putSubfield(ISO8211Writer& writer, const std::u16string& label, const FormatControl& c,
                 py::handle value) {
  const std::string narrow = ISO8211::CLIHelper::StringToStlString(label);
  if (value.is_none()) {
    check(
        c.wide ? writer.setStringSubfieldW(label, 0, u"") : writer.setStringSubfield(label, 0, u""),
        writer);
  } else if (PyLong_Check(value.ptr())) {
    std::int32_t v = 0;
    if (isBinaryInteger(c)) {
      check(writer.setBinarySubfield(label, 0, integerBytes(value, c, narrow)), writer);
    } else if (c.dataType == '2' || c.dataType == '3' || isBinaryReal(c)) {
      const double d = PyLong_AsDouble(value.ptr());
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      check(writer.setFloatSubfield(label, 0, d), writer);
    } else if (fitsInt32(value, v)) {
      check(writer.setIntSubfield(label, 0, v), writer);
    } else {
      check(writer.setStringSubfield(label, 0, decimalText(value)), writer);
    }
  } else if (PyFloat_Check(value.ptr())) {
    check(writer.setFloatSubfield(label, 0, PyFloat_AS_DOUBLE(value.ptr())), writer);
  } else if (PyUnicode_Check(value.ptr())) {
    const std::u16string units = toU16(value, "value");
    check(c.wide ? writer.setStringSubfieldW(label, 0, units)
                 : writer.setStringSubfield(label, 0, units),
          writer);
  } else if (PyObject_CheckBuffer(value.ptr())) {
    std::vector<std::uint8_t> bytes = toBytes(value, "value");
    if (isReversedOnWriting(c)) std::reverse(bytes.begin(), bytes.end());
    check(writer.setBinarySubfield(label, 0, bytes), writer);
  } else {
    throw py::type_error("subfield \"" + narrow +
                         "\": a value must be int, float, str, bytes or "
                         "None, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
}

// The bytes a text takes in a field, by the writer's setStringSubfield rules: UTF-8 in a
// "%/G" field, UTF-16 little-endian for UCS-2 text, else the low byte of each code unit.
std::string textBytes(const std::u16string& units, const FormatControl& c, bool utf8) {
  if (utf8 && !units.empty()) return ISO8211::CLIHelper::Utf16ToUtf8(units, false);
  if (c.wide) {
    std::string bytes(2 * units.size(), '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return bytes;
  }
  std::string narrow = ISO8211::CLIHelper::StringToStlString(units);
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

// The encoder counts bit strings and C values in bits.
int encoderLength(const FormatControl& c, std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT32_MAX / 8))
    throw py::value_error("a value of more than 268,435,455 bytes");
  const int n = static_cast<int>(bytes);
  return c.dataType == '5' || c.dataType == '4' ? 8 * n : n;
}

void putData(DataField& field, const FormatControl& c, const std::uint8_t* data, std::size_t n) {
  field.m_fieldData.PutData(c, data, encoderLength(c, n));
}

// One value of an elementary field, encoded under its format control.
void putElementary(DataField& field, const FormatControl& c, py::handle value, bool utf8) {
  ISO8211::Data& data = field.m_fieldData;
  if (value.is_none()) {
    data.PutData(c, nullptr, 0);
  } else if (PyLong_Check(value.ptr())) {
    std::int32_t v = 0;
    if (isBinaryInteger(c)) {
      const std::vector<std::uint8_t> bytes = integerBytes(value, c, field.m_tag);
      putData(field, c, bytes.data(), bytes.size());
    } else if (c.dataType == '2' || c.dataType == '3' || isBinaryReal(c)) {
      const double d = PyLong_AsDouble(value.ptr());
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      data.PutTypedData<double>(c, d, 0);
    } else if (fitsInt32(value, v)) {
      data.PutTypedData<std::int32_t>(c, v, 0);
    } else {
      const std::string text = textBytes(decimalText(value), c, false);
      putData(field, c, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
  } else if (PyFloat_Check(value.ptr())) {
    data.PutTypedData<double>(c, PyFloat_AS_DOUBLE(value.ptr()), 0);
  } else if (PyUnicode_Check(value.ptr())) {
    const std::string text = textBytes(toU16(value, "value"), c, utf8);
    putData(field, c, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  } else if (PyObject_CheckBuffer(value.ptr())) {
    std::vector<std::uint8_t> bytes = toBytes(value, "value");
    if (isReversedOnWriting(c)) std::reverse(bytes.begin(), bytes.end());
    putData(field, c, bytes.data(), bytes.size());
  } else {
    throw py::type_error(std::string("field \"") + field.m_tag +
                         "\": a value must be int, float, str, bytes or None, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
}

// The fields of the record started by addRecord, from objects with the attributes tag,
// values and data of the reader's fields.
void writeFields(ISO8211Writer& writer, py::iterable fields) {
  for (py::handle field : fields) {
    writer.addField(toU16(field.attr("tag"), "tag"));
    DataField* dataField = writer.m_pField;
    DataDescriptiveField* description = dataField->m_pFieldDescription;
    py::object values = field.attr("values");
    const bool elementary = description != nullptr && description->m_fieldControl.isElementary();
    bool any = false;
    std::size_t item = 0;
    for (py::handle repetition : values) {
      for (py::handle pair : repetition) {
        any = true;
        if (!PySequence_Check(pair.ptr()) || PyUnicode_Check(pair.ptr()) ||
            PyBytes_Check(pair.ptr()) || PySequence_Size(pair.ptr()) != 2)
          throw py::value_error("a value must be given as a (label, value) pair");
        const auto labelled = py::reinterpret_borrow<py::sequence>(pair);
        py::handle value = labelled[1];
        if (elementary) {
          const std::vector<FormatControl>& controls = description->m_formatControls.m_controls;
          if (item >= controls.size())
            throw py::value_error(std::string("field \"") + dataField->m_tag + "\" holds " +
                                  std::to_string(controls.size()) + " value(s) at most");
          putElementary(*dataField, controls[item++], value, description->m_fieldControl.isUtf8());
          continue;
        }
        const std::u16string label = toU16(labelled[0], "label");
        std::string narrow = ISO8211::CLIHelper::StringToStlString(label);
        narrow.resize(std::strlen(narrow.c_str()));
        const ISO8211::Subfield* subfield =
            description ? description->findSubfield(narrow.c_str()) : nullptr;
        if (subfield == nullptr)
          throw py::value_error(std::string("field \"") + dataField->m_tag +
                                "\" has no subfield \"" + narrow + "\"");
        putSubfield(writer, label, subfield->m_formatControl, value);
      }
    }
    py::object data = py::getattr(field, "data", py::none());
    if (!any && !data.is_none()) {
      // Bytes the reader could not read as values go back as they were.
      const std::vector<std::uint8_t> bytes = toBytes(data, "data");
      encoderLength(FormatControl{}, bytes.size());  // refuses what an int cannot count
      dataField->m_fieldData.m_output.push(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<int>(bytes.size()));
    }
  }
}

}  // namespace

void bindRecordValues(py::module_& m) {
  m.def("_read_record", &readRecord, py::arg("reader"),
        "The current record's fields as (tag, name, values, data) tuples.");
  m.def("_index_records", &indexRecords, py::arg("reader"), py::arg("tag"), py::arg("labels"),
        "(key, offset) of every data record from the reader's position on, the key a tuple "
        "of the first value of each label in the record's first field with the tag.");
  m.def("_write_fields", &writeFields, py::arg("writer"), py::arg("fields"),
        "Puts the fields into the record started by addRecord.");
}

}  // namespace iso8211py
