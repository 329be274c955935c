#pragma once
// What the writer fuzz target holds every accepted value to: read back from the closed file,
// it is what the writer's documented rules make of it. Text and bytes come back as they
// were (a fixed width cuts them or pads them with blanks, binary forms with zero bytes); a
// number comes back as the same number, narrowed only as its form says: an integer form
// keeps the low bytes of the integer (a double truncated toward zero first; the writer
// refuses a value its form cannot hold, so only an int32 into 4 bytes or more keeps its
// bits, -1 in a b14 as all ones), an R text keeps the decimals its width has room for where
// no exact text fits, a b44 is a float, everything else is exact.
//
// A field is checked when its values were put in the order the reader delivers its
// subfields, the same labels under the same formats; the writer leaves that order to its
// caller, and values put in any other order are not the writer's to keep apart.

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/values/RealText.h"

namespace fuzzing {

// One value a set... call accepted: the control it was put under and what it was given.
// Texts are kept as the bytes the call hands the encoder.
struct PutValue {
  enum Kind { kInt, kFloat, kBytes };
  Kind kind = kBytes;
  std::int32_t integer = 0;
  double real = 0.0;
  std::vector<std::uint8_t> bytes;
  std::string label;  // empty for the value of an elementary field
  ISO8211::FormatControl control;
};

struct WrittenField {
  std::string tag;
  bool elementary = false;
  std::vector<PutValue> values;
};
using WrittenRecord = std::vector<WrittenField>;

// The bytes setStringSubfield hands on: UTF-8 in a "%/G" field, else the low byte of each
// code unit up to the first zero byte.
inline std::vector<std::uint8_t> narrowStringBytes(const std::u16string& value, bool utf8) {
  const std::u16string units = ISO8211::CLIHelper::StringToCComBSTR(value);
  std::string bytes;
  if (utf8 && !units.empty()) {
    bytes = ISO8211::CLIHelper::Utf16ToUtf8(units, false);
  } else {
    for (const char16_t unit : value) {
      if ((unit & 0xFF) == 0) break;
      bytes.push_back(static_cast<char>(unit & 0xFF));
    }
  }
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The bytes setStringSubfieldW hands on: UTF-8 and a zero byte in a "%/G" field, else two
// bytes per code unit, both up to the first U+0000.
inline std::vector<std::uint8_t> wideStringBytes(const std::u16string& value, bool utf8) {
  const std::u16string units = ISO8211::CLIHelper::StringToCComBSTR(value);
  std::vector<std::uint8_t> bytes;
  if (utf8 && !units.empty()) {
    const std::string text = ISO8211::CLIHelper::Utf16ToUtf8(units, true);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

namespace readback {

using ISO8211::FormatControl;
using Bytes = std::vector<std::uint8_t>;

inline bool isCharacter(const FormatControl& c) {
  return c.dataType == 0 || (c.dataType >= '0' && c.dataType <= '3');
}

inline int binaryType(const FormatControl& c) {
  return c.binaryType == ISO8211::MSOF ? 0 : (c.binaryType & ISO8211::kBinaryTypeMask);
}

// A bit string: B, B(n), and a binary form of no known type.
inline bool isBitString(const FormatControl& c) {
  return c.dataType == '5' && (binaryType(c) < ISO8211::UInt || binaryType(c) > 5);
}

// The value's own storage, least significant byte first: what a bit string or C value put
// as a number holds.
inline Bytes storage(const PutValue& v) {
  Bytes b;
  if (v.kind == PutValue::kInt) {
    for (int k = 0; k < 4; ++k)
      b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v.integer) >> (8 * k)));
  } else if (v.kind == PutValue::kFloat) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v.real, sizeof u);
    for (int k = 0; k < 8; ++k)
      b.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  } else {
    b = v.bytes;
  }
  return b;
}

// The first `bits` bits of `source`, each byte from its most significant bit, in whole
// bytes with the bits past them 0 (past the end of `source`, bits are 0 too).
inline Bytes firstBits(const Bytes& source, std::int64_t bits) {
  Bytes out(static_cast<std::size_t>((bits + 7) / 8), 0);
  for (std::int64_t i = 0; i < bits; ++i) {
    const std::size_t byte = static_cast<std::size_t>(i / 8);
    const int bit = byte < source.size() ? (source[byte] >> (7 - i % 8)) & 1 : 0;
    out[byte] |= static_cast<std::uint8_t>(bit << (7 - i % 8));
  }
  return out;
}

// A double truncated toward zero into an integer form, as the writer converts one it
// accepts (the bounds are those of the 32-bit conversion; the writer refuses values past
// them).
inline std::int64_t clamped(double d, std::int64_t low, std::int64_t high) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= static_cast<double>(low)) return low;
  if (d >= static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(d);
}

// The bytes of a binary integer (or the integer half of a fixed-point value), most
// significant first as the reader delivers them.
inline Bytes integerBytes(const PutValue& v, const FormatControl& c) {
  const int type = binaryType(c);
  const bool fixedPoint = type == ISO8211::FixedPointReal;
  const int n = c.width / 8;
  std::int64_t value = v.integer;
  if (v.kind == PutValue::kFloat) {
    value = type == ISO8211::UInt ? clamped(v.real, INT32_MIN, UINT32_MAX)
                                  : clamped(v.real, INT32_MIN, INT32_MAX);
  }
  const auto bits = static_cast<std::uint32_t>(value);
  const bool negative = type != ISO8211::UInt && static_cast<std::int32_t>(bits) < 0;
  Bytes lsbFirst;
  auto append = [&](std::uint32_t b32, int count, bool fill) {
    for (int k = 0; k < count; ++k)
      lsbFirst.push_back(k < 4 ? static_cast<std::uint8_t>(b32 >> (8 * k)) : (fill ? 0xFF : 0));
  };
  if (fixedPoint) {
    const int half = n / 2;
    append(bits, half, negative);
    append(0, half, false);
    if (n % 2 != 0) lsbFirst.push_back(0);
    if ((c.binaryType & ISO8211::MSOF) != 0) {
      // Each half in the control's octet order, then the whole delivered as it lies.
      Bytes out;
      for (int h = 0; h < 2; ++h)
        for (int k = half - 1; k >= 0; --k)
          out.push_back(lsbFirst[static_cast<std::size_t>(h * half + k)]);
      if (n % 2 != 0) out.push_back(0);
      return out;
    }
  } else {
    append(bits, n, negative);
  }
  return Bytes(lsbFirst.rbegin(), lsbFirst.rend());
}

// Bytes given for a binary form: as many as its width holds, zero bytes after them, most
// significant first as the reader delivers them.
inline Bytes givenBinaryBytes(const Bytes& given, const FormatControl& c) {
  const bool complex = binaryType(c) == ISO8211::FloatingPointComplex;
  const std::size_t n = static_cast<std::size_t>((c.width + 7) / 8) * (complex ? 2 : 1);
  Bytes out(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(n, given.size())));
  out.resize(n, 0);
  if ((c.binaryType & ISO8211::MSOF) == 0) return Bytes(out.rbegin(), out.rend());
  return out;
}

inline bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The text of a character value, without the blanks that pad a fixed width, and one byte
// per UCS-2 unit.
inline std::string textOf(const Bytes& delivered, const FormatControl& c) {
  std::string text;
  for (std::size_t i = 0; i < delivered.size(); i += c.wide ? 2 : 1)
    text.push_back(static_cast<char>(delivered[i]));
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  std::size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ')
    ++begin;
  return text.substr(begin);
}

// A number read back from a character control: the same number.
inline bool sameNumberText(const std::string& text, const PutValue& v) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (v.kind == PutValue::kInt) {
    std::int64_t n = 0;
    const auto r = std::from_chars(first, last, n);
    return r.ec == std::errc() && r.ptr == last && n == v.integer;
  }
  double d = 0.0;
  const auto r = std::from_chars(first, last, d);
  return r.ec == std::errc() && r.ptr == last && sameDouble(d, v.real);
}

// An R text: the same number in a variable width, and in a fixed one where a text that
// reads back fits (realTextOf); else the number within what the width leaves for decimals
// after the digits before the point.
inline bool closeEnoughForR(double read, double expected, const FormatControl& c) {
  if (!std::isfinite(expected) || c.width == 0 || ISO8211::realTextOf(expected, c).exact)
    return sameDouble(read, expected);
  // The writer's text: the sign and digits of the integer part, then the point.
  char text[400];
  const auto r =
      std::to_chars(text, text + sizeof text, std::trunc(expected), std::chars_format::fixed, 0);
  const int decimals = c.width - static_cast<int>(r.ptr - text) - 1;
  const double unit = decimals > 0 ? std::pow(10.0, -std::min(decimals, 16)) : 1.0;
  const double slack = 4 * std::fabs(std::nextafter(expected, HUGE_VAL) - expected);
  return std::fabs(read - expected) <= unit + slack;
}

inline float asFloat(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Reads the value at the source (Tamsel at a subfield, or an elementary field's values)
// and tells whether it is what the writer's rules make of `v`.
template <typename Source>
bool readsBack(Source& source, const PutValue& v) {
  const FormatControl& c = v.control;
  const bool number = v.kind != PutValue::kBytes;
  if (c.dataType == 0) {  // X: laid out as characters, delivered as nothing
    source.skip();
    return true;
  }
  if (isCharacter(c)) {
    if (!number || c.dataType == '0') {
      const Bytes delivered = source.binary();
      if (number) return sameNumberText(textOf(delivered, c), v);
      Bytes expected = v.bytes;
      if (c.width > 0) expected.resize(static_cast<std::size_t>(c.width), ' ');
      return delivered == expected;
    }
    if (c.dataType == '1') {
      PutValue as = v;
      as.kind = PutValue::kInt;
      if (v.kind == PutValue::kFloat)
        as.integer = static_cast<std::int32_t>(clamped(v.real, INT32_MIN, INT32_MAX));
      return sameNumberText(textOf(source.binary(), c), as);
    }
    const double expected = v.kind == PutValue::kInt ? v.integer : v.real;
    const double read = source.real();
    return c.dataType == '2' ? closeEnoughForR(read, expected, c) : sameDouble(read, expected);
  }
  if (c.dataType == '4') {  // C: the bits of the value's storage or bytes
    const Bytes bits = storage(v);
    const std::int64_t n = c.width > 0 ? c.width : 8 * static_cast<std::int64_t>(bits.size());
    return source.binary() == firstBits(bits, n);
  }
  if (c.dataType != '5') {
    source.skip();
    return true;
  }
  if (isBitString(c)) {
    const Bytes bits = storage(v);
    if (c.width == 0) return source.binary() == bits;
    // The value is its first `width` bits; the rest of their last byte is not part of it.
    return firstBits(source.binary(), c.width) == firstBits(bits, c.width);
  }
  const int type = binaryType(c);
  if (!number) return source.binary() == givenBinaryBytes(v.bytes, c);
  if (type == ISO8211::FloatingPointReal && (c.width == 32 || c.width == 64)) {
    const double expected = v.kind == PutValue::kInt ? v.integer : v.real;
    const double read = source.real();
    return c.width == 64 ? sameDouble(read, expected)
                         : sameDouble(read, static_cast<double>(asFloat(expected)));
  }
  if (type == ISO8211::UInt || type == ISO8211::SInt || type == ISO8211::FixedPointReal)
    return source.binary() == integerBytes(v, c);
  source.skip();  // reals of other widths, complex values: not modelled
  return true;
}

// Tamsel's getters as a source.
struct SubfieldSource {
  ISO8211::Tamsel& reader;
  Bytes binary() { return reader.getBinaryStringData(); }
  double real() { return reader.getFloatData(); }
  void skip() { reader.skipSubfield(); }
};

inline std::string narrow(const std::u16string& units) {
  std::string s;
  for (const char16_t u : units)
    s.push_back(static_cast<char>(u & 0xFF));
  return s;
}

// The subfields of the reader's current field against the values put into it; false on
// a value that reads back otherwise. Subfields that do not line up with the values put are
// passed over.
inline bool fieldReadsBack(ISO8211::Tamsel& t, const WrittenField& field) {
  const ISO8211::DataDescriptiveField* d = t.getCurrentDescription();
  if (d == nullptr) return true;
  if (field.elementary) {
    if (field.values.size() != 1 || !d->getFieldControl().isElementary() ||
        d->getFormatControls().empty())
      return true;
    ISO8211::ElementaryValues source(*d, t.getFieldData());
    if (source.count() == 0) return false;
    const FormatControl& c = source.select(0).getFormatControl();
    if (ISO8211::FormatControls::FormatToString(c, true) !=
        ISO8211::FormatControls::FormatToString(field.values[0].control, true))
      return true;
    return readsBack(source, field.values[0]);
  }
  SubfieldSource source{t};
  std::size_t i = 0;
  bool lined = true;
  bool sound = true;
  while (t.getSubField()) {
    const FormatControl* c = t.getFormatControl();
    if (!lined || i >= field.values.size() || c == nullptr ||
        narrow(t.getSubfieldName()) != field.values[i].label ||
        ISO8211::FormatControls::FormatToString(*c, true) !=
            ISO8211::FormatControls::FormatToString(field.values[i].control, true) ||
        c->wide != field.values[i].control.wide) {
      lined = false;
      t.skipSubfield();
      continue;
    }
    sound = readsBack(source, field.values[i]) && sound;
    ++i;
  }
  return sound;
}

}  // namespace readback

// A description as the values put under it see it: its tag and field controls, the
// controls of an elementary field, and every structure's levels, labels and controls.
// The writer's, taken when create writes the DDR, must be the reader's: otherwise values
// go in under controls the file does not give them.
struct Description {
  std::string tag;
  std::string fieldControls;
  std::vector<std::string> formats;  // elementary: its controls; else one per subfield
  std::vector<std::string> labels;
  std::vector<int> levels;  // per structure: 1 when it repeats
  bool operator==(const Description& o) const {
    return tag == o.tag && fieldControls == o.fieldControls && formats == o.formats &&
           labels == o.labels && levels == o.levels;
  }
};

inline std::string controlText(const ISO8211::FormatControl& c) {
  return ISO8211::FormatControls::FormatToString(c, true) + (c.wide ? " wide" : "");
}

// The descriptions of a DDR but the file control field, which readers pass over.
inline std::vector<Description> describe(const ISO8211::DataDescriptiveRecord& ddr) {
  std::vector<Description> all;
  for (int i = 0; i < ddr.getNumDescriptions(); ++i) {
    const ISO8211::DataDescriptiveField& d = ddr.getDescription(i);
    if (std::string(d.getTag()) == "0000") continue;
    Description out;
    out.tag = d.getTag();
    for (int k = 1; k <= ISO8211::FieldControl::kLength; ++k)
      out.fieldControls.push_back(d.getFieldControl().at(k));
    if (d.getFieldControl().isElementary()) {
      for (const ISO8211::FormatControl& c : d.getFormatControls())
        out.formats.push_back(controlText(c));
    } else if (!d.hasNumericDescriptor()) {
      for (int k = 0; k < d.getNumStructures(); ++k) {
        const ISO8211::FieldStructure& st = d.getFieldStructure(k);
        if (st.getNumSubfields() == 0) continue;  // takes no values
        out.levels.push_back(st.IsRepeating() ? 1 : 0);
        for (int f = 0; f < st.getNumSubfields(); ++f) {
          out.labels.push_back(st.getSubfield(f).getLabel());
          out.formats.push_back(controlText(st.getSubfield(f).getFormatControl()));
        }
      }
    }
    all.push_back(std::move(out));
  }
  return all;
}

// Every record the writer wrote, read back from its file: the DDR as the writer built it,
// the fields in order with their tags, and each value that lines up with its subfield as
// the writer's rules make it.
inline void verifyValues(const std::string& path, const std::vector<Description>& descriptions,
                         const std::vector<WrittenRecord>& records) {
  ISO8211::Tamsel t;
  check(t.open(widen(path)) == 1, "a file the writer closed does not open");
  const ISO8211::DataDescriptiveRecord* ddr = t.getDataDescriptiveRecord();
  check(ddr != nullptr && describe(*ddr) == descriptions,
        "the DDR reads back otherwise than the writer built it");
  for (const WrittenRecord& record : records) {
    check(t.getRecord(), "a record the writer wrote is missing");
    for (const WrittenField& field : record) {
      check(t.getField(), "a field the writer wrote is missing");
      check(readback::narrow(t.getFieldName()) == field.tag,
            "a field the writer wrote reads back with another tag");
      check(readback::fieldReadsBack(t, field), "a value the writer accepted reads back otherwise");
    }
    check(!t.getField(), "a record the writer wrote reads back with more fields");
  }
}

}  // namespace fuzzing
