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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Facades.h"
#include "PyText.h"
#include "iso8211/description/BinaryType.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/HostText.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/values/RealText.h"
#include "iso8211/values/ValueChecks.h"
#include "iso8211/values/ValuePlan.h"

namespace iso8211py {

namespace {

using ISO8211::DataDescriptiveField;
using ISO8211::FormatControl;
using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;

using ISO8211::ValueKind;
using ISO8211::ValuePlan;

// A binary integer of 1 to 8 whole bytes, which a Python int holds exactly.
bool isBinaryInteger(const ValuePlan& p) {
  return p.getWideIntegerBytes() != 0;
}

bool isBinaryReal(const ValuePlan& p) {
  return p.getKind() == ValueKind::FloatingPointReal && (p.getBits() == 32 || p.getBits() == 64);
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

template <typename Source>
py::object readValue(Source& source, const ValuePlan& p) {
  const bool ucs2 = p.getTextForm() == ISO8211::TextForm::Ucs2;
  switch (p.getKind()) {
    case ValueKind::Text:
      return fromU16(ucs2 ? source.stringW() : source.string());
    case ValueKind::IntegerText:
    case ValueKind::RealText:
      return numberFromText(ucs2 ? source.stringW() : source.string(),
                            p.getKind() == ValueKind::IntegerText);
    case ValueKind::CharacterBits:
      return fromBytes(source.binary());
    case ValueKind::None:
      source.skip();
      return py::none();
    default:
      break;
  }
  if (isBinaryInteger(p)) {
    const std::vector<std::uint8_t> bytes = source.binary();
    std::uint64_t u = 0;
    for (std::uint8_t b : bytes)
      u = (u << 8) | b;
    const int bits = static_cast<int>(bytes.size()) * 8;
    const bool sign = p.getKind() == ValueKind::SignedInteger;
    if (sign && bits > 0 && bits < 64 && (u >> (bits - 1)) != 0) u |= ~std::uint64_t{0} << bits;
    PyObject* value = sign ? PyLong_FromLongLong(static_cast<long long>(u))
                           : PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(u));
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
  }
  if (isBinaryReal(p)) return py::float_(source.real());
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
// `repeatFrom`: the index of the first repetition of the repeating structure (the number
// of repetitions when none of it was delivered), -1 without one; `repeatWidth`: its number
// of subfields, -1 without one.
py::list readSubfields(Tamsel& reader, const DataDescriptiveField& description, int& repeatFrom,
                       int& repeatWidth) {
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
      const ISO8211::FieldStructure& structure = description.getFieldStructure(next);
      if (&structure.getSubfield(0).getFormatControl() == control) {
        first = true;
        repeated = structure.IsRepeating() ? control : nullptr;
        if (repeated != nullptr)
          repeatFrom = started ? static_cast<int>(repetitions.size()) + 1 : 0;
        ++next;
      }
    }
    if (first || !started) {
      if (started) repetitions.append(listOf(current));
      started = true;
    }
    py::str label = control ? labels.get(reader, control) : fromU16(reader.getSubfieldName());
    py::object value =
        control ? readValue(source, reader.getCurrentSubfield()->getPlan()) : py::none();
    current.push_back(py::make_tuple(std::move(label), std::move(value)));
  }
  if (started) repetitions.append(listOf(current));
  for (int k = 0; k < structures && repeatWidth < 0; ++k) {
    const ISO8211::FieldStructure& structure = description.getFieldStructure(k);
    if (!structure.IsRepeating()) continue;
    repeatWidth = structure.getNumSubfields();
    if (repeatFrom < 0) repeatFrom = static_cast<int>(repetitions.size());
  }
  return repetitions;
}

py::list readElementary(Tamsel& reader, const DataDescriptiveField& description) {
  ISO8211::ElementaryValues source(description, *reader.getCurrentField());
  py::list values;
  for (std::size_t i = 0; i < source.count(); ++i)
    values.append(py::make_tuple(py::str(""), readValue(source, source.select(i))));
  py::list repetitions;
  repetitions.append(values);
  return repetitions;
}

// The current record's fields as (tag, name, values, data, repeat_from, repeat_width)
// tuples: data is the field's bytes (without its terminator) when the description gives no
// values to read them as, else None; repeat_from the index in values of the first
// repetition of the repeating structure (their number when it holds none), repeat_width its
// number of subfields, both -1 without one.
py::list readRecord(Tamsel& reader) {
  py::list fields;
  while (reader.getField()) {
    py::str tag = fromU16(reader.getFieldName());
    py::str name = fromU16(reader.getFieldDescription());
    const DataDescriptiveField* description = reader.getCurrentDescription();
    py::object values = py::list();
    py::object data = py::none();
    int repeatFrom = -1;
    int repeatWidth = -1;
    if (description != nullptr && description->getNumStructures() > 0) {
      values = readSubfields(reader, *description, repeatFrom, repeatWidth);
    } else if (description != nullptr && ISO8211::ElementaryValues::describes(*description)) {
      values = readElementary(reader, *description);
    } else {
      data = fromBytes(reader.getFieldData());
    }
    fields.append(py::make_tuple(std::move(tag), std::move(name), std::move(values),
                                 std::move(data), repeatFrom, repeatWidth));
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
    const DataDescriptiveField* description = reader.getCurrentDescription();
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
        values[k] = readValue(source, reader.getCurrentSubfield()->getPlan());
        ++found;
      }
    } else if (labels.size() == 1 && labels[0].empty() &&
               ISO8211::ElementaryValues::describes(*description)) {
      // An elementary field's value has the label "", as the reader gives it.
      ISO8211::ElementaryValues elementary(*description, *reader.getCurrentField());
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

// What a Python value becomes under one format control: the writer call it goes through
// and what it passes. Made by `storable`, which checks that the value is stored exactly.
struct Storable {
  enum Kind { kNone, kInteger, kReal, kText, kBytes };
  Kind kind = kNone;
  std::int32_t integer = 0;
  double real = 0.0;
  std::u16string text;              // code units, as the string setters take them
  std::vector<std::uint8_t> bytes;  // as setBinarySubfield takes them
  // Why the value would not read back, for a real that the writer stores in a fixed R text
  // cut to its width: the record is not written unless the field goes back as it was read.
  std::string cut;
};

[[noreturn]] void notExact(const std::string& where, const std::string& why) {
  throw py::value_error(where + ": " + why);
}

std::string shown(py::handle value) {
  return std::string(py::str(py::repr(value)));
}

std::string formatOf(const FormatControl& c) {
  return std::string(py::str(py::cast(c)));
}

std::string typeName(py::handle value) {
  return std::string(py::str(py::type::handle_of(value).attr("__name__")));
}

// A bit string (B, B(n), a binary form of a type outside 1 to 5) or C: its value is bytes.
bool isBitString(const ValuePlan& p) {
  return p.getKind() == ValueKind::BitString || p.getKind() == ValueKind::CharacterBits;
}

// What the writer takes as bytes: bytes, bytearray, or another 1-D contiguous buffer of
// 1-byte items (format B, b or c: a memoryview of bytes, a numpy uint8 array). A buffer of
// wider items (a numpy scalar among them) would give its memory, not its value.
bool isByteBuffer(py::handle value) {
  if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) return true;
  if (!PyObject_CheckBuffer(value.ptr())) return false;
  Py_buffer view;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return false;
  }
  const char* format = view.format != nullptr ? view.format : "B";
  if (std::strchr("@=<>!", format[0]) != nullptr && format[0] != '\0') ++format;
  const bool bytes = view.ndim == 1 && view.itemsize == 1 && PyBuffer_IsContiguous(&view, 'C') &&
                     format[0] != '\0' && std::strchr("Bbc", format[0]) != nullptr &&
                     format[1] == '\0';
  PyBuffer_Release(&view);
  return bytes;
}

// A value of another numeric type as int or float: a numbers.Integral as the int it is
// (operator.index), a numbers.Real as the float it is, or ValueError when no float is
// that value (a Fraction(1, 3), a long double). Null for any other value.
py::object numberOf(py::handle value, const std::string& where) {
  const py::module_ numbers = py::module_::import("numbers");
  if (py::isinstance(value, numbers.attr("Integral"))) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(index);
  }
  if (!py::isinstance(value, numbers.attr("Real"))) return py::object();
  const double d = PyFloat_AsDouble(value.ptr());
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  py::float_ real(d);
  if (!std::isnan(d)) {
    const int equal = PyObject_RichCompareBool(real.ptr(), value.ptr(), Py_EQ);
    if (equal < 0) throw py::error_already_set();
    if (equal == 0) notExact(where, shown(value) + " has no exact value as a float");
  }
  return std::move(real);
}

bool isFixedPoint(const FormatControl& c) {
  return c.dataType == '5' && c.binaryType != ISO8211::MSOF &&
         (c.binaryType & ISO8211::kBinaryTypeMask) == ISO8211::FixedPointReal;
}

// ValueError naming `where` and the value, when `why`, a phrase of ValueChecks.h, says that
// the value would not be stored as itself.
void checkValue(const std::string& where, py::handle value, const std::string& why) {
  if (!why.empty()) notExact(where, shown(value) + " " + why);
}

// The storage bytes of a binary integer, or ValueError when it does not fit.
std::vector<std::uint8_t> integerBytes(py::handle value, const ValuePlan& p,
                                       const std::string& where) {
  const int n = p.getWideIntegerBytes();
  std::uint64_t bits = 0;
  bool overflow = false;
  if (p.getKind() == ValueKind::SignedInteger) {
    int sign = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &sign);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    overflow = sign != 0;
    bits = static_cast<std::uint64_t>(v);
  } else {
    bits = PyLong_AsUnsignedLongLong(value.ptr());
    overflow = bits == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr;
    if (overflow) PyErr_Clear();
  }
  checkValue(where, value, ISO8211::integerFault(bits, overflow, p));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    bytes[static_cast<std::size_t>(p.isMsof() ? n - 1 - k : k)] =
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

// A float that an integer form is to store: the int it is, or ValueError when it has a
// fraction or is not finite.
py::object integralValue(py::handle value, const FormatControl& c, const std::string& where) {
  const double d = PyFloat_AS_DOUBLE(value.ptr());
  if (!std::isfinite(d) || std::trunc(d) != d)
    notExact(where,
             shown(value) + " is not an integer, which its format " + formatOf(c) + " holds");
  return py::reinterpret_steal<py::object>(PyLong_FromDouble(d));
}

// An int as the double a real form stores, or ValueError when no double is that int.
double exactDouble(py::handle value, const std::string& where) {
  const double d = PyLong_AsDouble(value.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    notExact(where, shown(value) + " is beyond the range of a real");
  }
  py::object back = py::reinterpret_steal<py::object>(PyLong_FromDouble(d));
  const int equal = PyObject_RichCompareBool(back.ptr(), value.ptr(), Py_EQ);
  if (equal < 0) throw py::error_already_set();
  if (equal == 0) notExact(where, shown(value) + " has no exact value as a real");
  return d;
}

Storable textValue(std::u16string units, const ValuePlan& p, const std::string& where) {
  const std::string why = ISO8211::textFault(units, p);
  if (!why.empty()) notExact(where, "the text " + why);
  Storable s;
  s.kind = Storable::kText;
  s.text = std::move(units);
  return s;
}

// The value as the writer stores it under `c`, checked to read back exactly: an int or an
// integral float in range for an integer form (binary integers, fixed-point, I text), an
// int that a double holds exactly for a real form, a float within a b44's range (which
// rounds it to single precision) and finite in R and S text, a text of the field's
// character set and no longer than a fixed width, bytes of a fixed binary form exactly its
// width (of a fixed bit string up to its width, no bit set past it; of a fixed text up to
// its width; in a text, no NUL; ValueChecks.h decides all these), None where the form
// has a blank or empty value (A, I, R, S, X). Other numbers (numpy's among them) go as the
// int or float they are. A number's text that does not fit a fixed width, and a variable
// text holding its delimiter or a terminator, are refused by the writer below, with
// ValueError from its message; a real whose fixed R text the writer cuts is marked `cut`.
// ValueError names `where` and the reason; TypeError a value of a type the form does not
// take.
Storable storable(py::handle value, const ValuePlan& p, const std::string& where) {
  const FormatControl& c = p.getFormatControl();
  const bool binary = c.dataType == '4' || c.dataType == '5';
  Storable s;
  if (value.is_none()) {
    if (binary)
      notExact(where, "None is no value of its format " + formatOf(c) + ", which has no blank");
    return s;
  }
  // X holds no value: one given would be lost without a word.
  if (p.getKind() == ValueKind::None)
    notExact(where, shown(value) + " is given where its format " + formatOf(c) +
                        " holds no value, only None");
  const bool bytes = isByteBuffer(value);
  if (!bytes && !PyLong_Check(value.ptr()) && !PyFloat_Check(value.ptr()) &&
      !PyUnicode_Check(value.ptr())) {
    const py::object number = numberOf(value, where);
    if (number) return storable(number, p, where);
    throw py::type_error(where + ": a value must be int, float, str, bytes or None, not " +
                         typeName(value));
  }
  if (!bytes && (isBitString(p) || (binary && PyUnicode_Check(value.ptr()))))
    throw py::type_error(where + ": its format " + formatOf(c) + " takes " +
                         (isBitString(p) ? "bytes" : "a number or bytes") + ", not " +
                         typeName(value));
  if (PyFloat_Check(value.ptr()) && (isBinaryInteger(p) || isFixedPoint(c) || c.dataType == '1'))
    return storable(integralValue(value, c, where), p, where);
  if (PyLong_Check(value.ptr())) {
    if (isBinaryInteger(p)) {
      s.kind = Storable::kBytes;
      s.bytes = integerBytes(value, p, where);
      return s;
    }
    if (c.dataType == '2' || c.dataType == '3' || isBinaryReal(p)) {
      s.kind = Storable::kReal;
      s.real = exactDouble(value, where);
      return storable(py::float_(s.real), p, where);
    }
    if (isFixedPoint(c)) {
      // The writer stores the integer part in the first half of the bytes, which an int
      // beyond 32 bits does not fit.
      const bool int32 = fitsInt32(value, s.integer);
      checkValue(where, value, ISO8211::fixedPointFault(int32 ? s.integer : HUGE_VAL, p));
      s.kind = Storable::kInteger;
      return s;
    }
    if (fitsInt32(value, s.integer)) {
      s.kind = Storable::kInteger;
      return s;
    }
    // Text forms write a wider int as its decimal digits; others take 32 bits.
    if (c.dataType == '0' || c.dataType == '1' || c.dataType == 0)
      return textValue(toU16(py::str(value), "value"), p, where);
    notExact(where, shown(value) + " does not fit the 32 bits its format " + formatOf(c) +
                        " is written from");
  }
  if (PyFloat_Check(value.ptr())) {
    const double d = PyFloat_AS_DOUBLE(value.ptr());
    if (isBinaryReal(p)) checkValue(where, value, ISO8211::float32Fault(d, p));
    const bool realText = c.dataType == '2' || c.dataType == '3';
    if (realText && !std::isfinite(d))
      notExact(where, shown(value) + " is not a finite number, which its format " + formatOf(c) +
                          " holds");
    if (realText && c.width > 0) {
      const ISO8211::RealText text = ISO8211::realTextOf(d, c);
      if (!text.exact)
        s.cut = "the value needs " + std::to_string(text.needed) +
                " characters as text, more than its fixed width " + formatOf(c) + " holds";
    }
    s.kind = Storable::kReal;
    s.real = d;
    return s;
  }
  if (PyUnicode_Check(value.ptr())) return textValue(toU16(value, "value"), p, where);
  s.kind = Storable::kBytes;
  s.bytes = toBytes(value, "value");
  for (const std::string& why : {ISO8211::bytesFault(s.bytes, p), ISO8211::nulFault(s.bytes, p)})
    if (!why.empty()) notExact(where, "the value " + why);
  if (isReversedOnWriting(c)) std::reverse(s.bytes.begin(), s.bytes.end());
  return s;
}

void check(std::int32_t result, ISO8211Writer& writer) {
  if (result == 0) throw py::value_error(std::string(py::str(fromU16(writer.getLastError()))));
}

// One subfield value, made storable under its format, through the writer's set...
// operations. A value marked `cut` that the writer refuses is refused for that reason.
void putSubfield(ISO8211Writer& writer, const std::u16string& label, const FormatControl& c,
                 const Storable& s, const std::string& where) {
  switch (s.kind) {
    case Storable::kNone:
      check(c.wide ? writer.setStringSubfieldW(label, 0, u"")
                   : writer.setStringSubfield(label, 0, u""),
            writer);
      return;
    case Storable::kInteger:
      check(writer.setIntSubfield(label, 0, s.integer), writer);
      return;
    case Storable::kReal: {
      const std::int32_t stored = writer.setFloatSubfield(label, 0, s.real);
      if (stored == 0 && !s.cut.empty()) notExact(where, s.cut);
      check(stored, writer);
      return;
    }
    case Storable::kText:
      check(c.wide ? writer.setStringSubfieldW(label, 0, s.text)
                   : writer.setStringSubfield(label, 0, s.text),
            writer);
      return;
    case Storable::kBytes:
      check(writer.setBinarySubfield(label, 0, s.bytes), writer);
      return;
  }
}

// A value's length in the encoder's units refuses more bytes than an int counts in bits.
void checkLength(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT32_MAX / 8))
    throw py::value_error("a value of more than 268,435,455 bytes");
}

// Stored, or ValueError naming `where` and why the writer refused the value.
void checkPut(std::int32_t stored, const ISO8211Writer& writer, const std::string& where) {
  if (stored != 0) return;
  const std::u16string why = writer.getLastRefusal();
  if (why.empty()) throw py::value_error(std::string(py::str(fromU16(writer.getLastError()))));
  notExact(where, "the value " + std::string(why.begin(), why.end()));
}

// The value of an elementary field, encoded under its format control; why it is stored
// cut, or empty.
std::string putElementary(ISO8211Writer& writer, const ValuePlan& p, py::handle value,
                          const std::string& where) {
  const FormatControl& c = p.getFormatControl();
  const Storable s = storable(value, p, where);
  switch (s.kind) {
    case Storable::kNone:
      checkPut(writer.setStringField(u""), writer, where);
      break;
    case Storable::kInteger:
      checkPut(writer.setIntField(s.integer), writer, where);
      break;
    case Storable::kReal: {
      const std::int32_t stored = writer.setFloatField(s.real);
      if (stored == 0 && !s.cut.empty()) notExact(where, s.cut);
      checkPut(stored, writer, where);
      break;
    }
    case Storable::kText:
      checkLength(ISO8211::textByteCount(s.text, p));
      checkPut(c.wide ? writer.setStringFieldW(s.text) : writer.setStringField(s.text), writer,
               where);
      break;
    case Storable::kBytes:
      checkLength(s.bytes.size());
      checkPut(writer.setBinaryField(s.bytes), writer, where);
      break;
  }
  return s.cut.empty() ? std::string() : where + ": " + s.cut;
}

// The fields of the record started by addRecord, from objects with the attributes tag,
// values and data of the reader's fields (one of values and data). Returns (index, why) of
// each field holding a value the writer stored cut, which does not read back (Storable::cut):
// the caller writes the record only when those fields go back as they were read.
py::list writeFields(ISO8211Writer& writer, py::iterable fields) {
  py::list cut;
  int index = -1;
  for (py::handle field : fields) {
    ++index;
    std::string why;
    const std::u16string tag16 = toU16(field.attr("tag"), "tag");
    writer.addField(tag16);
    const DataDescriptiveField* description = writer.getFieldDescription();
    const std::string tag = description != nullptr ? description->getTag() : std::string();
    py::object values = field.attr("values");
    const bool elementary = description != nullptr && description->getFieldControl().isElementary();
    bool any = false;
    std::size_t item = 0;
    // Values go into the field one after the other, so they must come in the order of the
    // description: a label elsewhere would put its value in another subfield's place.
    std::uint32_t position = 0;
    for (py::handle repetition : values) {
      for (py::handle pair : repetition) {
        any = true;
        if (!PySequence_Check(pair.ptr()) || PyUnicode_Check(pair.ptr()) ||
            PyBytes_Check(pair.ptr()) || PySequence_Size(pair.ptr()) != 2)
          throw py::value_error("a value must be given as a (label, value) pair");
        const auto labelled = py::reinterpret_borrow<py::sequence>(pair);
        py::handle value = labelled[1];
        if (elementary) {
          const std::vector<ValuePlan>& plans = description->getElementaryPlans();
          if (item >= plans.size())
            throw py::value_error(std::string("field \"") + tag + "\" holds " +
                                  std::to_string(plans.size()) + " value(s) at most");
          ++item;
          const std::string valueCut =
              putElementary(writer, plans.front(), value, std::string("field \"") + tag + "\"");
          if (why.empty()) why = valueCut;
          continue;
        }
        const std::u16string label = toU16(labelled[0], "label");
        std::string narrow = ISO8211::HostText::toLatin1(label);
        narrow.resize(std::strlen(narrow.c_str()));
        // The subfield the description has next, or, out of order, the first with the label,
        // whose format the writer then takes: the value's own faults are told first.
        const ISO8211::Subfield* expected =
            description ? description->getSubfieldAt(position) : nullptr;
        const bool inOrder = expected != nullptr && narrow == expected->getLabel().c_str();
        const ISO8211::Subfield* subfield = expected;
        if (!inOrder) subfield = description ? description->findSubfield(narrow.c_str()) : nullptr;
        const std::string field = std::string("field \"") + tag + "\"";
        if (subfield == nullptr)
          throw py::value_error(field + " has no subfield \"" + narrow + "\"");
        const std::string where = "subfield \"" + narrow + "\" of " + field;
        const Storable s = storable(value, subfield->getPlan(), where);
        putSubfield(writer, label, subfield->getPlan().getFormatControl(), s, where);
        if (why.empty() && !s.cut.empty()) why = where + ": " + s.cut;
        if (!inOrder)  // the record is not written
          throw py::value_error(
              expected == nullptr
                  ? field + ": more values than its description holds, at \"" + narrow + "\""
                  : field + ": subfield \"" + narrow + "\" where its description has \"" +
                        expected->getLabel().c_str() + "\" next");
        position = description->getPositionAfter(position);
      }
    }
    py::object data = py::getattr(field, "data", py::none());
    // A field given no values at all is whole only where its description needs none (a
    // structure that repeats, and no more): else it would read back its terminator as data.
    const bool fromData = !any && !data.is_none();
    if (!fromData && !elementary && description != nullptr && !description->endsWholeAt(position))
      throw py::value_error(std::string("field \"") + tag + "\": no value for subfield \"" +
                            description->getSubfieldAt(position)->getLabel().c_str() +
                            "\", which its description has " + (any ? "next" : "first"));
    if (!any && !fromData && elementary && !description->getElementaryPlans().empty())
      throw py::value_error(std::string("field \"") + tag +
                            "\": no value for its format controls " + description->getFormatText());
    if (any && !data.is_none())
      throw py::value_error(std::string("field \"") + tag +
                            "\": both values and data, of which a field is written from one");
    if (!why.empty()) cut.append(py::make_tuple(index, why));
    if (!any && !data.is_none()) {
      // Bytes the reader could not read as values go back as they were.
      const std::vector<std::uint8_t> bytes = toBytes(data, "data");
      checkLength(bytes.size());
      writer.setFieldData(bytes);
    }
  }
  return cut;
}

}  // namespace

// The current record's fields as the writer's setRecordFieldData takes them: (bytes,
// whole), the bytes without the field terminator (two bytes wide in a field of UCS-2
// text), or whole, every byte, for a field that ends without one.
py::list fieldBytes(Tamsel& reader) {
  py::list fields;
  while (reader.getField()) {
    const ISO8211::Field& field = *reader.getCurrentField();
    const DataDescriptiveField* description = reader.getCurrentDescription();
    const bool ucs2 = description != nullptr && description->getFieldControl().isUcs2();
    const std::uint8_t* data = field.getData();
    const std::int32_t length = data != nullptr ? field.getLength() : 0;
    const int terminator = ISO8211::fieldTerminatorAt(data, length, ucs2);
    fields.append(py::make_tuple(fromBytes(data, static_cast<std::size_t>(length - terminator)),
                                 terminator == 0));
  }
  return fields;
}

void bindRecordValues(py::module_& m) {
  m.def("_field_bytes", &fieldBytes, py::arg("reader"),
        "The bytes of each field of the current record, without its field terminator.");
  m.def("_read_record", &readRecord, py::arg("reader"),
        "The current record's fields as (tag, name, values, data, repeat_from, repeat_width) "
        "tuples.");
  m.def("_index_records", &indexRecords, py::arg("reader"), py::arg("tag"), py::arg("labels"),
        "(key, offset) of every data record from the reader's position on, the key a tuple "
        "of the first value of each label in the record's first field with the tag.");
  m.def("_write_fields", &writeFields, py::arg("writer"), py::arg("fields"),
        "Puts the fields into the record started by addRecord; returns (index, why) of each "
        "field holding a real the writer stored cut.");
}

}  // namespace iso8211py
