#include "iso8211load/Load.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "common/ToolOptions.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/values/RealText.h"
#include "iso8211/values/ValueChecks.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211dump/Dump.h"
#include "iso8211load/Json.h"

namespace iso8211load {

namespace {

using ISO8211::FormatControl;
using ISO8211::ISO8211Writer;
using ISO8211::ValueKind;
using ISO8211::ValuePlan;

// A fault of the input: why, said where it is found; the caller adds line and field.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Widens char by char without decoding, which suits ASCII such as the digits of a number.
std::u16string u16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}
std::string narrow(const std::u16string& text) {
  return ISO8211::CLIHelper::Utf16ToUtf8(text, false);
}

// For members that must be there; a JSON null counts as the wrong type. The reference points into
// object, which must outlive it.
const Json& member(const Json& object, const char* name, Json::Type type) {
  const Json* found = object.get(name);
  if (found == nullptr) throw Fault(std::string("no \"") + name + "\"");
  if (found->type != type) throw Fault(std::string("\"") + name + "\" is of the wrong type");
  return *found;
}
// An absent member and a null one both give nullptr, but an empty string gives a pointer to it. So
// "data": "" still counts as data in loadField.
const std::u16string* optionalText(const Json& object, const char* name) {
  const Json* found = object.get(name);
  if (found == nullptr || found->type == Json::Null) return nullptr;
  if (found->type != Json::String) throw Fault(std::string("\"") + name + "\" is no string");
  return &found->text;
}

// Two digits make one byte, the high one first: "0aFF" gives 10 and 255. Empty text gives no
// bytes.
std::vector<std::uint8_t> hexBytes(const std::u16string& hex) {
  if (hex.size() % 2 != 0) throw Fault("hex of an odd number of digits");
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  auto digit = [](char16_t h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    throw Fault("hex holds a character that is no hex digit");
  };
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  return bytes;
}

// A binary form other than a bit string: the reader delivers it most significant octet
// first, so the bytes of one stored least significant octet first go back reversed.
bool isReversedOnWriting(const FormatControl& c) {
  return c.dataType == '5' && (c.binaryType & ISO8211::MSOF) == 0 &&
         (c.binaryType & ISO8211::kBinaryTypeMask) != ISO8211::BitString;
}

// A control as a message names it, such as A(3) or b14.
std::string formatOf(const ValuePlan& plan) {
  FormatControl c = plan.getFormatControl();
  c.repeatCount = 1;
  return ISO8211::FormatControls::FormatToString(c);
}

// The text of a value's bytes (narrow or UTF-8) as a reader reads it: up to the first NUL,
// an ill-formed UTF-8 sequence as U+FFFD.
std::u16string textRead(const std::vector<std::uint8_t>& bytes, const ValuePlan& plan) {
  if (plan.getTextForm() == ISO8211::TextForm::Utf8)
    return ISO8211::CLIHelper::Utf8ToUtf16(bytes.data(), bytes.size());
  std::u16string read;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; ++i)
    read += static_cast<char16_t>(bytes[i]);
  return read;
}

// Whether the bytes of an IEEE 754 value of 4 or 8 bytes, in their stored order, are a NaN.
bool isNanBytes(const std::vector<std::uint8_t>& bytes, bool msof) {
  return (bytes.size() == 4 || bytes.size() == 8) &&
         std::isnan(iso8211dump::ieeeValue(bytes.data(), bytes.size(), msof));
}

// A JSON number as a double: Fault when no double holds it (1E400).
double finiteOf(const Json& value) {
  const double d = std::strtod(value.number.c_str(), nullptr);
  if (!std::isfinite(d))
    throw Fault("the value " + value.number + " is beyond the range of a double");
  return d;
}

double realOf(const Json& value) {
  if (value.type == Json::Number) return finiteOf(value);
  if (value.type == Json::String) {
    if (value.text == u"NaN") return std::nan("");
    if (value.text == u"Infinity") return HUGE_VAL;
    if (value.text == u"-Infinity") return -HUGE_VAL;
  }
  throw Fault("a real value must be a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
}

bool isIeeeWord(const Json& value) {
  return value.type == Json::String &&
         (value.text == u"NaN" || value.text == u"Infinity" || value.text == u"-Infinity");
}

// Fault "SUBJECT WHY" when `why`, a check of ValueChecks.h, says that a value would not be
// stored as itself.
void check(const std::string& subject, const std::string& why) {
  if (!why.empty()) throw Fault(subject + " " + why);
}

// A width of 4 narrows the value to float first; any other width takes the bits of the double, so
// bytes must be 4 or 8. With 1.0 in 4 bytes (0x3F800000), msof gives 3F 80 00 00, otherwise 00 00
// 80 3F.
void appendIeee(std::vector<std::uint8_t>& out, double d, int bytes, bool msof) {
  std::uint64_t bits = 0;
  if (bytes == 4) {
    const auto f = static_cast<float>(d);
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    bits = b;
  } else {
    std::memcpy(&bits, &d, sizeof bits);
  }
  for (int k = 0; k < bytes; ++k)
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * (msof ? bytes - 1 - k : k))));
}

// The stored bytes of a binary integer of `plan`, from its decimal text.
std::vector<std::uint8_t> integerBytes(const std::string& number, const ValuePlan& plan) {
  const int n = plan.getWideIntegerBytes();
  const bool sign = plan.getKind() == ValueKind::SignedInteger;
  if (number.find_first_of(".eE") != std::string::npos)
    throw Fault("the value " + number + " is no integer, which its binary form holds");
  errno = 0;
  const std::uint64_t bits =
      sign ? static_cast<std::uint64_t>(std::strtoll(number.c_str(), nullptr, 10))
           : std::strtoull(number.c_str(), nullptr, 10);
  const bool overflow = errno != 0 || (!sign && number[0] == '-');
  check("the value " + number, ISO8211::integerFault(bits, overflow, plan));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    bytes[static_cast<std::size_t>(plan.isMsof() ? n - 1 - k : k)] =
        static_cast<std::uint8_t>(bits >> (8 * k));
  return bytes;
}

// How one value goes into the writer: a subfield's or an elementary field's setters.
struct Put {
  // Each setter returns 0 when the writer refuses the value; the callers of putValue turn that
  // into a Fault.
  std::function<std::int32_t(const std::u16string&, bool wide)> text;
  std::function<std::int32_t(const std::vector<std::uint8_t>&)> bytes;
  std::function<std::int32_t(double)> real;
  std::function<std::int32_t(std::int32_t)> integer;
};

// Puts `value` (with the stored text `stored` of a number, when the JSON gives one) as
// `plan` stores it. Fault when the value is not of a type its plan takes, or would be
// stored as another value (cut, rounded past its range, read back as no value of its
// form).
std::int32_t putValue(const Put& put, const ValuePlan& plan, const Json& value,
                      const std::u16string* stored, const std::u16string* hex = nullptr) {
  const FormatControl& c = plan.getFormatControl();
  const bool wide = c.wide;
  const auto putText = [&](const std::u16string& text) {
    check("the text", ISO8211::textFault(text, plan));
    return put.text(text, wide);
  };
  const ValueKind kind = plan.getKind();
  switch (kind) {
    case ValueKind::Text:
      if (value.type == Json::Null) return put.text(u"", wide);
      if (value.type != Json::String) throw Fault("a text value must be a string");
      if (hex != nullptr && !wide) {
        // The bytes of a text that holds a NUL or is not UTF-8, while the text read from
        // them is the value.
        const std::vector<std::uint8_t> bytes = hexBytes(*hex);
        if (textRead(bytes, plan) == value.text) {
          check("the \"hex\"", ISO8211::bytesFault(bytes, plan));
          return put.bytes(bytes);
        }
      }
      return putText(value.text);
    case ValueKind::IntegerText:
    case ValueKind::RealText: {
      const bool integer = kind == ValueKind::IntegerText;
      // Whether a text read is the value's: blanks for null, a number's digits, or the text
      // that is no number as it stands.
      const auto spells = [&value](const std::u16string& text) {
        std::string spelled;
        return value.type == Json::Null ? text.find_first_not_of(u' ') == std::u16string::npos
               : value.type == Json::Number
                   ? iso8211dump::toJsonNumber(text, spelled) && spelled == value.number
                   : value.type == Json::String && text == value.text;
      };
      if (hex != nullptr && !wide) {
        // The bytes of a text that holds a NUL or is not UTF-8, while the text read from
        // them is the value.
        const std::vector<std::uint8_t> bytes = hexBytes(*hex);
        if (spells(textRead(bytes, plan))) {
          check("the \"hex\"", ISO8211::bytesFault(bytes, plan));
          return put.bytes(bytes);
        }
      }
      // The stored text while it still spells the value, else the value's own digits.
      if (stored != nullptr && value.type != Json::String && spells(*stored))
        return putText(*stored);
      if (value.type == Json::Null) return put.text(u"", wide);
      if (value.type == Json::String) return putText(value.text);  // no number: as it stands
      if (value.type != Json::Number) throw Fault("a number value must be a number");
      // A number that is no value of its form by itself, such as 1.5 in an I text, goes
      // in only with a stored text that spells it (as the dump gives beside it).
      if (!iso8211dump::isNumberValue(value.number, integer)) {
        if (!integer) finiteOf(value);
        throw Fault(
            "the value " + value.number +
            (value.number.find_first_of(".eE") != std::string::npos
                 ? " is no integer, which its format " + formatOf(plan) + " holds"
                 : " is beyond the 64-bit integers readers give of its format " + formatOf(plan)));
      }
      // Digits that fill the value's place are written as they stand (the dump gives a
      // stored text that differs from them beside them); others as the writer writes
      // numbers, which refuses one its fixed width cannot hold.
      const auto width = static_cast<std::size_t>(c.width > 0 ? c.width : 0);
      if (width == 0 || value.number.size() == width) return put.text(u16(value.number), wide);
      if (value.number.size() > width)
        throw Fault("the value " + value.number + " needs " + std::to_string(value.number.size()) +
                    " characters, more than its fixed width " + std::to_string(width));
      if (!integer) {
        // The writer's text in the width must read back as the same double.
        const double d = finiteOf(value);
        if (put.real(d) == 0) return 0;
        const ISO8211::RealText real = ISO8211::realTextOf(d, c);
        if (!real.exact)
          throw Fault("the value " + value.number + " would be written as \"" +
                      std::string(real.text, static_cast<std::size_t>(
                                                 std::min<std::int32_t>(real.length, c.width))) +
                      "\" in its format " + formatOf(plan) + ", which reads as another number");
        return 1;
      }
      const long long number = std::strtoll(value.number.c_str(), nullptr, 10);
      if (number >= INT32_MIN && number <= INT32_MAX)
        return put.integer(static_cast<std::int32_t>(number));
      return put.text(u16(value.number), wide);  // wider than 32 bits: its digits
    }
    case ValueKind::None:
      if (value.type != Json::Null)
        throw Fault("its format " + formatOf(plan) +
                    " holds no value, which the JSON gives as null");
      return put.text(u"", wide);
    default:
      break;
  }
  // Binary forms and C values have no blank: a null would be written as zeros.
  if (value.type == Json::Null)
    throw Fault("null is no value of its format " + formatOf(plan) +
                ": only I, R, S, A and X values are blank");
  if (plan.getWideIntegerBytes() != 0 && value.type == Json::Number)
    return put.bytes(integerBytes(value.number, plan));
  if (kind == ValueKind::FloatingPointReal && hex != nullptr && value.type == Json::String &&
      value.text == u"NaN") {
    // A NaN's bytes as stored, its sign and payload with it.
    const std::vector<std::uint8_t> bytes = hexBytes(*hex);
    check("the \"hex\"", ISO8211::bytesFault(bytes, plan));
    if (!isNanBytes(bytes, plan.isMsof()))
      throw Fault("the \"hex\" " + narrow(*hex) + " is no NaN, which the value gives");
    return put.bytes(bytes);
  }
  if ((kind == ValueKind::FixedPointReal || kind == ValueKind::FloatingPointReal) &&
      (value.type != Json::String || isIeeeWord(value))) {
    const double d = realOf(value);
    const std::string shown = value.type == Json::Number ? value.number : narrow(value.text);
    check("the value " + shown, ISO8211::fixedPointFault(d, plan));
    if (kind == ValueKind::FloatingPointReal && plan.getBits() != 32 && plan.getBits() != 64)
      throw Fault("its format " + formatOf(plan) +
                  " has no IEEE 754 form of its width: its value goes in as hex");
    check("the value " + shown, ISO8211::float32Fault(d, plan));
    return put.real(d);
  }
  if (kind == ValueKind::FloatingPointComplex && value.type == Json::Array) {
    if (value.items.size() != 2) throw Fault("a complex value must be [real, imaginary]");
    const int half = plan.getBits() / 8;
    if (plan.getBits() != 32 && plan.getBits() != 64)
      throw Fault("its format " + formatOf(plan) +
                  " has no IEEE 754 form of its width: its value goes in as hex");
    std::vector<std::uint8_t> bytes;
    for (const Json& part : value.items) {
      const double d = realOf(part);
      check("the value " + part.number, ISO8211::float32Fault(d, plan));
      appendIeee(bytes, d, half, plan.isMsof());
    }
    return put.bytes(bytes);
  }
  if (value.type != Json::String) throw Fault("a value of this binary form must be hex");
  std::vector<std::uint8_t> bytes = hexBytes(value.text);
  check("the value", ISO8211::bytesFault(bytes, plan));
  if (isReversedOnWriting(c)) std::reverse(bytes.begin(), bytes.end());
  return put.bytes(bytes);
}

// Why the writer refused the last value.
std::string refusal(const ISO8211Writer& w) {
  const std::u16string why = w.getLastRefusal();
  return "the value " + narrow(why.empty() ? w.getLastError() : why);
}

// Passes the leader, the file control field and then each field description to the writer, in the
// order of the line. A "file_control" that is absent or not an object is passed over; one that is
// an object must have all its members.
void loadDdr(ISO8211Writer& w, const Json& line) {
  if (const std::u16string* leader = optionalText(line, "leader")) w.setLeader(*leader);
  if (const Json* fc = line.get("file_control"); fc != nullptr && fc->type == Json::Object) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const Json& pair : member(*fc, "tag_pairs", Json::Array).items) {
      if (pair.type != Json::Array || pair.items.size() != 2 ||
          pair.items[0].type != Json::String || pair.items[1].type != Json::String)
        throw Fault("file_control: a tag pair is [parent, child]");
      pairs.emplace_back(pair.items[0].text, pair.items[1].text);
    }
    w.setFileControlField(member(*fc, "controls", Json::String).text,
                          member(*fc, "name", Json::String).text, pairs);
  }
  for (const Json& d : member(line, "ddr", Json::Array).items) {
    if (d.type != Json::Object) throw Fault("a description is no object");
    const std::u16string& tag = member(d, "tag", Json::String).text;
    // The arguments are evaluated inside the try as well, so a missing "controls" or "formats" is
    // reported with the field's tag, like an error thrown by the writer.
    try {
      w.createFieldFromText(
          tag, member(d, "controls", Json::String).text, member(d, "name", Json::String).text,
          member(d, "descriptor", Json::String).text, member(d, "formats", Json::String).text);
    } catch (const std::exception& e) {
      throw Fault("field " + narrow(tag) + ": " + e.what());
    }
  }
}

// Field number `item` of the record being written.
void loadField(ISO8211Writer& w, const Json& field, std::int32_t item) {
  if (field.type != Json::Object) throw Fault("a field is no object");
  const std::u16string& tag = member(field, "tag", Json::String).text;
  const std::string where = "field " + narrow(tag);
  try {
    w.addField(tag);
    const ISO8211::DataDescriptiveField* d = w.getFieldDescription();
    if (const std::u16string* data = optionalText(field, "data")) {
      w.setFieldData(hexBytes(*data));
      return;
    }
    if (const Json* subfields = field.get("subfields")) {
      if (subfields->type != Json::Array) throw Fault("\"subfields\" is no array");
      // Values go into a field one after the other, so they must come in the order of the
      // description.
      std::uint32_t position = 0;
      for (const Json& s : subfields->items) {
        if (s.type != Json::Object) throw Fault("a subfield is no object");
        const std::u16string& label = member(s, "label", Json::String).text;
        const ISO8211::Subfield* subfield = d->getSubfieldAt(position);
        if (subfield == nullptr || u16(subfield->getLabel()) != label) {
          if (d->findSubfield(label) == nullptr) throw Fault("no subfield " + narrow(label));
          throw Fault(subfield == nullptr
                          ? "subfield " + narrow(label) + ": more values than the description holds"
                          : "subfield " + narrow(label) + " where the description has " +
                                subfield->getLabel() + " next");
        }
        position = d->getPositionAfter(position);
        const Json* value = s.get("value");
        if (value == nullptr) throw Fault("subfield " + narrow(label) + ": no \"value\"");
        const Put put{
            [&](const std::u16string& t, bool wide) {
              return wide ? w.setStringSubfieldW(label, 0, t) : w.setStringSubfield(label, 0, t);
            },
            [&](const std::vector<std::uint8_t>& b) { return w.setBinarySubfield(label, 0, b); },
            [&](double r) { return w.setFloatSubfield(label, 0, r); },
            [&](std::int32_t i) { return w.setIntSubfield(label, 0, i); }};
        try {
          if (putValue(put, subfield->getPlan(), *value, optionalText(s, "text"),
                       optionalText(s, "hex")) == 0)
            throw Fault(refusal(w));
        } catch (const Fault& f) {
          throw Fault("subfield " + narrow(label) + ": " + f.what());
        }
      }
      if (!d->endsWholeAt(position))
        throw Fault("no value for subfield " + d->getSubfieldAt(position)->getLabel() +
                    ", which the description has next");
      // Bytes after the values, as they were.
      if (const std::u16string* tail = optionalText(field, "tail")) w.setFieldData(hexBytes(*tail));
      // A field read without its terminator is written whole, without one.
      if (const Json* whole = field.get("unterminated");
          whole != nullptr && whole->type == Json::Boolean && whole->boolean) {
        w.setRecordFieldData(item, w.getRecordFieldData(item), true);
      }
      return;
    }
    // An elementary field: "value" with "text" and "hex", or "values" with "texts" and
    // "hexes".
    std::vector<const Json*> values;
    std::vector<const std::u16string*> texts;
    std::vector<const std::u16string*> hexes;
    if (const Json* one = field.get("value")) {
      values.push_back(one);
      texts.push_back(optionalText(field, "text"));
      hexes.push_back(optionalText(field, "hex"));
    } else if (const Json* several = field.get("values")) {
      if (several->type != Json::Array) throw Fault("\"values\" is no array");
      // The i-th string of an array beside the values, if any.
      const auto stringAt = [&field](const char* name, std::size_t i) -> const std::u16string* {
        const Json* array = field.get(name);
        const Json* t = array != nullptr && array->type == Json::Array && i < array->items.size()
                            ? &array->items[i]
                            : nullptr;
        return t != nullptr && t->type == Json::String ? &t->text : nullptr;
      };
      for (std::size_t i = 0; i < several->items.size(); ++i) {
        values.push_back(&several->items[i]);
        texts.push_back(stringAt("texts", i));
        hexes.push_back(stringAt("hexes", i));
      }
    }
    if (values.empty()) return;
    if (d == nullptr || d->getElementaryPlans().empty()) throw Fault("the field holds no values");
    const Put put{[&](const std::u16string& t, bool wide) {
                    return wide ? w.setStringFieldW(t) : w.setStringField(t);
                  },
                  [&](const std::vector<std::uint8_t>& b) { return w.setBinaryField(b); },
                  [&](double r) { return w.setFloatField(r); },
                  [&](std::int32_t i) { return w.setIntField(i); }};
    const std::vector<ValuePlan>& plans = d->getElementaryPlans();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (putValue(put, plans[std::min(i, plans.size() - 1)], *values[i], texts[i], hexes[i]) == 0)
        throw Fault(refusal(w));
    }
  } catch (const Fault& f) {
    throw Fault(where + ": " + f.what());
  } catch (const std::invalid_argument& e) {
    throw Fault(where + ": " + e.what());
  } catch (const std::logic_error& e) {
    throw Fault(where + ": " + e.what());
  }
}

void loadRecord(ISO8211Writer& w, const Json& line) {
  if (line.get("ddr") != nullptr) throw Fault("a second DDR, which the loader does not write");
  w.addRecord();
  if (const std::u16string* leader = optionalText(line, "record_leader")) {
    std::u16string copy = *leader;
    const std::u16string* id = optionalText(line, "leader");
    // A one-character "leader" overrides the seventh character of the record leader. One of
    // another length, or a record leader too short to have that character, changes nothing.
    if (id != nullptr && id->size() == 1 && copy.size() > 6) copy[6] = (*id)[0];
    w.setRecordLeader(copy);
  }
  std::int32_t item = 0;
  // item rises once per field, matching the single addField call that loadField makes, so fields
  // removed from the JSON leave no gap in the numbering.
  for (const Json& field : member(line, "fields", Json::Array).items)
    loadField(w, field, item++);
  if (w.writeRecord() == 0) throw Fault(narrow(w.getLastError()));
}

}  // namespace

// Returns the number of lines written, the DDR included, so a DDR and two data lines give 3. On
// failure it returns -1 and sets error.
long loadFile(std::istream& input, const std::string& out, std::string& error) {
  // The name extends out itself, so both lie in the same directory and the rename stays within one
  // file system. The process id keeps two runs with the same target apart.
  const std::string temp = out + ".partial-" + std::to_string(::getpid());
  ISO8211Writer w;
  long lineNumber = 0;
  long records = 0;
  bool created = false;
  try {
    std::string text;
    while (std::getline(input, text)) {
      ++lineNumber;
      // Blank lines are skipped but still counted, so the line number in a message matches what an
      // editor shows.
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      Json line;
      try {
        line = parseJson(text);
      } catch (const JsonError& e) {
        throw Fault(std::string("bad JSON ") + e.what());
      }
      if (line.type != Json::Object) throw Fault("the line is no JSON object");
      if (!created) {
        loadDdr(w, line);
        if (w.create(u16(temp)) == 0) throw Fault(narrow(w.getLastError()));
        created = true;
      } else {
        loadRecord(w, line);
      }
      ++records;
    }
    if (!created) {
      // No single line is at fault here, and 0 keeps "line N, " out of the message.
      lineNumber = 0;
      throw Fault("no DDR line");
    }
  } catch (const std::exception& e) {
    w.clear();
    std::remove(temp.c_str());
    error =
        (lineNumber > 0 ? "line " + std::to_string(lineNumber) + ", " : std::string()) + e.what();
    return -1;
  }
  // Closing comes before the rename, so that OUT appears under its name only after the writer has
  // ended its work on it. The rename replaces an existing OUT.
  w.close();
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot rename " + temp + " to " + out;
    return -1;
  }
  return records;
}

int runCommandLine(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  const std::string usage =
      "usage: iso8211load JSON OUT\n"
      "Writes the ISO 8211 file OUT from JSON lines as iso8211dump --json prints them (the\n"
      "DDR first, then one line per record); JSON - reads standard input. Values may be\n"
      "edited, fields removed and records added: the file is written through the library's\n"
      "writer, which refuses what it cannot store, and a value that would be stored as\n"
      "another (cut, rounded past its range, read back as no value of its form) is refused.\n"
      "OUT is written under a temporary name and renamed when complete; on a failure no\n"
      "file is left.\n"
      "  --version  print the library's version\n"
      "  --help     print this text\n"
      "Exit status: 0 when OUT was written, 1 when it was not (the message names the line\n"
      "and the field), 2 on bad usage.\n";
  if (iso8211tools::answerHelpOrVersion(arguments, usage, out)) return 0;
  if (arguments.size() != 2 || arguments[0].empty() || arguments[1].empty() ||
      (arguments[0][0] == '-' && arguments[0] != "-") || arguments[1][0] == '-') {
    err << usage;
    return 2;
  }
  std::string error;
  long records = 0;
  if (arguments[0] == "-") {
    records = loadFile(in, arguments[1], error);
  } else {
    std::ifstream file(arguments[0], std::ios::binary);
    if (!file) {
      err << "iso8211load: " << arguments[0] << ": cannot be opened\n";
      return 1;
    }
    records = loadFile(file, arguments[1], error);
  }
  if (records < 0) {
    err << "iso8211load: " << arguments[0] << ": " << error << '\n';
    return 1;
  }
  out << arguments[1] << ": " << records << " records written\n";
  return 0;
}

}  // namespace iso8211load
