#include "iso8211dump/Dump.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/Directory.h"
#include "iso8211/values/ValuePlan.h"

namespace iso8211dump {

namespace {

using ISO8211::TextForm;
using ISO8211::ValueKind;
using ISO8211::ValuePlan;

// One decoded value, typed for printing.
struct Value {
  enum Kind { Null, Number, Real, Complex, Text, Hex };
  Kind kind = Null;
  std::string number;  // Number: the value as JSON number text, exactly as stored
  double real[2] = {0.0, 0.0};
  std::u16string text;
  std::vector<std::uint8_t> bytes;
  // A number written as text that the JSON value does not spell as stored ("03.1", blanks):
  // the text as stored, which --json gives beside the value so that a file loaded from the
  // JSON (iso8211load) gets the same bytes.
  bool keepsText = false;
};

// ---- output pieces ----

void appendEscape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
  out += buffer;
}

// UTF-8 text with every control character (C0, DEL, C1) escaped, and every unpaired
// surrogate, which UTF-8 cannot carry, so the text comes through unchanged and a hostile
// label cannot break a line. Quoted, it is a JSON string.
void appendEscaped(std::string& out, std::u16string_view s, bool quoted) {
  if (quoted) out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      ISO8211::Utf8Codec::appendUtf8(out, 0x10000 + ((u - 0xD800u) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendEscape(out, u);
    } else if (quoted && u == '"') {
      out += "\\\"";
    } else if (quoted && u == '\\') {
      out += "\\\\";
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
      appendEscape(out, u);
    } else {
      ISO8211::Utf8Codec::appendUtf8(out, u);
    }
  }
  if (quoted) out += '"';
}

void appendQuoted(std::string& out, std::u16string_view s) {
  appendEscaped(out, s, true);
}

// Narrow text of the DDR, ISO 8859-1.
void appendQuotedNarrow(std::string& out, const std::string& text) {
  appendQuoted(out, ISO8211::CLIHelper::A2WBSTR(text.data(), static_cast<int>(text.size())));
}

// The stored text of a number value, when --json gives it.
void appendStoredText(std::string& out, const Value& v) {
  if (!v.keepsText) return;
  out += ",\"text\":";
  appendQuoted(out, v.text);
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

// Whether the 4 or 8 bytes of an IEEE 754 value, in their stored order, are the NaN a
// writer writes for "NaN" (the positive quiet NaN with no payload).
bool isPlainNan(const std::uint8_t* bytes, std::size_t n, bool msof) {
  const std::uint64_t bits = ieeeBits(bytes, n, msof);
  return (n == 8 && bits == 0x7ff8000000000000u) || (n == 4 && bits == 0x7fc00000u);
}

// The shortest text that reads back as the same double.
void appendReal(std::string& out, double d, bool json) {
  if (std::isnan(d)) {
    out += json ? "\"NaN\"" : "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += json ? (d > 0 ? "\"Infinity\"" : "\"-Infinity\"") : (d > 0 ? "Infinity" : "-Infinity");
    return;
  }
  char buffer[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
    if (std::strtod(buffer, nullptr) == d) break;
  }
  out += buffer;
}

}  // namespace

bool toJsonNumber(std::u16string_view text, std::string& number) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ')
    ++begin;
  while (end > begin && text[end - 1] == ' ')
    --end;
  std::size_t i = begin;
  auto digitsFrom = [&](std::size_t& at) {
    const std::size_t from = at;
    while (at < end && text[at] >= '0' && text[at] <= '9')
      ++at;
    return std::string(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(at));
  };
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string whole = digitsFrom(i);
  std::string fraction;
  if (i < end && text[i] == '.') {
    ++i;
    fraction = digitsFrom(i);
  }
  if (whole.empty() && fraction.empty()) return false;
  std::string exponent;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) exponent += static_cast<char>(text[i++]);
    const std::string digits = digitsFrom(i);
    if (digits.empty()) return false;
    exponent += digits;
  }
  if (i != end) return false;
  const std::size_t nonZero = whole.find_first_not_of('0');
  whole = nonZero == std::string::npos ? "0" : whole.substr(nonZero);
  number = negative ? "-" : "";
  number += whole;
  if (!fraction.empty()) number += "." + fraction;
  if (!exponent.empty()) number += "e" + exponent;
  return true;
}

bool isNumberValue(const std::string& number, bool integer) {
  if (number.empty()) return false;
  char* end = nullptr;
  errno = 0;
  if (integer) {
    if (number.find_first_of(".eE") != std::string::npos) return false;
    std::strtoll(number.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
  }
  const double d = std::strtod(number.c_str(), &end);
  return *end == '\0' && std::isfinite(d);
}

namespace {

void appendValue(std::string& out, const Value& v, bool json) {
  switch (v.kind) {
    case Value::Null:
      out += json ? "null" : "(none)";
      break;
    case Value::Number:
      out += v.number;
      break;
    case Value::Real:
      appendReal(out, v.real[0], json);
      break;
    case Value::Complex:
      out += json ? "[" : "(";
      appendReal(out, v.real[0], json);
      out += json ? "," : ", ";
      appendReal(out, v.real[1], json);
      out += json ? "]" : ")";
      break;
    case Value::Text:
      appendQuoted(out, v.text);
      break;
    case Value::Hex:
      out += json ? "\"" : "0x";
      appendHex(out, v.bytes);
      if (json) out += '"';
      break;
  }
}

// ---- decoding ----

// The subfields of a field come from the reader's getters.
struct SubfieldSource {
  ISO8211::Tamsel& reader;
  std::u16string string() { return reader.getStringData(); }
  std::u16string stringW() { return reader.getStringDataW(); }
  std::vector<std::uint8_t> binary() { return reader.getBinaryStringData(); }
  double real() { return reader.getFloatData(); }
  void skip() { reader.skipSubfield(); }
};

// Reads the current value with the getter that fits its plan.
template <typename Source>
Value readValue(Source& source, const ValuePlan& plan) {
  Value v;
  const bool ucs2 = plan.getTextForm() == TextForm::Ucs2;
  switch (plan.getKind()) {
    case ValueKind::Text:
      v.kind = Value::Text;
      v.text = ucs2 ? source.stringW() : source.string();
      return v;
    case ValueKind::IntegerText:
    case ValueKind::RealText: {
      const std::u16string text = ucs2 ? source.stringW() : source.string();
      if (toJsonNumber(text, v.number)) {
        v.kind = Value::Number;
        // Beside a number the JSON does not spell as stored, and beside one that is no
        // value of its form by itself (1.5 in an I text), the stored text.
        v.keepsText = v.number.size() != text.size() ||
                      !std::equal(text.begin(), text.end(), v.number.begin()) ||
                      !isNumberValue(v.number, plan.getKind() == ValueKind::IntegerText);
      } else if (text.find_first_not_of(u' ') != std::u16string::npos) {
        v.kind = Value::Text;  // not a number: shown as it stands
      } else {
        v.keepsText = !text.empty();  // blanks: no value
      }
      v.text = text;
      return v;
    }
    case ValueKind::None:
      source.skip();
      return v;
    case ValueKind::UnsignedInteger:
    case ValueKind::SignedInteger:
      if (plan.getWideIntegerBytes() != 0) {
        const std::vector<std::uint8_t> bytes = source.binary();
        std::uint64_t u = 0;
        for (std::uint8_t b : bytes)
          u = (u << 8) | b;
        const int bits = static_cast<int>(bytes.size()) * 8;
        const bool sign = plan.getKind() == ValueKind::SignedInteger;
        if (sign && bits > 0 && bits < 64 && (u >> (bits - 1)) != 0) {
          const std::int64_t s = static_cast<std::int64_t>(u) - (std::int64_t{1} << (bits - 1)) -
                                 (std::int64_t{1} << (bits - 1));
          v.number = std::to_string(s);
        } else if (sign) {
          v.number = std::to_string(static_cast<std::int64_t>(u));
        } else {
          v.number = std::to_string(u);
        }
        v.kind = Value::Number;
        return v;
      }
      break;
    case ValueKind::FloatingPointReal:
      // IEEE 754 has forms of 32 and 64 bits only: the reader gives 0 for another width,
      // whose bytes are shown instead.
      if (plan.getBits() != 32 && plan.getBits() != 64) break;
      [[fallthrough]];
    case ValueKind::FixedPointReal:
      v.kind = Value::Real;
      v.real[0] = source.real();
      return v;
    case ValueKind::FloatingPointComplex:
      if (plan.getBits() == 32 || plan.getBits() == 64) {
        // Delivered most significant octet first as one block: a block stored least
        // significant octet first comes reversed, its imaginary part in front.
        const std::vector<std::uint8_t> bytes = source.binary();
        const std::size_t half = static_cast<std::size_t>(plan.getBits()) / 8;
        if (bytes.size() == 2 * half) {
          const bool msof = plan.isMsof();
          v.kind = Value::Complex;
          v.real[msof ? 0 : 1] = ieeeValue(bytes.data(), half, true);
          v.real[msof ? 1 : 0] = ieeeValue(bytes.data() + half, half, true);
        } else {
          v.kind = Value::Hex;
          v.bytes = bytes;
        }
        return v;
      }
      break;
    case ValueKind::CharacterBits:
    case ValueKind::BitString:
      break;
  }
  v.kind = Value::Hex;  // bit strings, C values and binary forms of unusual widths
  v.bytes = source.binary();
  return v;
}

// ---- the walk ----

class Dumper {
 public:
  Dumper(const std::string& path, const Options& options, std::ostream& out, std::ostream& err)
      : m_path(path), m_options(options), m_out(out), m_err(err) {}

  int run() {
    const std::u16string path16 = ISO8211::CLIHelper::Utf8ToUtf16(
        reinterpret_cast<const std::uint8_t*>(m_path.data()), m_path.size());
    if (m_reader.open(path16) == 0) {
      // The message names the path, which the tool's prefix already gives.
      std::u16string message = m_reader.getLastError();
      const std::u16string prefix = u"Cannot open " + path16 + u": ";
      if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
      return fail(message);
    }
    // Among the reader's errors, a first record that is not the DDR.
    if (!m_reader.getLastError().empty()) return fail(m_reader.getLastError());
    m_warned = m_reader.getWarnings();
    warn(m_warned);
    printDdr(*m_reader.getDataDescriptiveRecord());
    if (!m_options.ddrOnly) {
      const int status = printRecords();
      if (status != 0) return status;
      // What the walk found in the fields, and the problems of a later DDR that replaced
      // the first, where they differ from those printed.
      std::vector<std::u16string> found;
      for (const std::u16string& warning : m_reader.getWarnings()) {
        if (std::find(m_warned.begin(), m_warned.end(), warning) == m_warned.end())
          found.push_back(warning);
      }
      warn(found);
      m_warned.insert(m_warned.end(), found.begin(), found.end());
      // A tag of --tags that no field read has: the output holds none of what was asked.
      std::vector<std::u16string> absent;
      for (std::size_t i = 0; i < m_tags.size(); ++i) {
        if (m_found[i] || std::find(m_tags.begin(), m_tags.begin() + static_cast<std::ptrdiff_t>(i),
                                    m_tags[i]) != m_tags.begin() + static_cast<std::ptrdiff_t>(i))
          continue;
        absent.push_back(u"no field of " + recordsRead() + u" has the tag " + m_tags[i]);
      }
      warn(absent);
      m_warned.insert(m_warned.end(), absent.begin(), absent.end());
    }
    return m_warned.empty() ? 0 : kReadWithWarnings;
  }

 private:
  int fail(const std::u16string& message) {
    m_out.flush();
    m_err << "iso8211dump: " << m_path << ": " << ISO8211::CLIHelper::Utf16ToUtf8(message, false)
          << '\n';
    return 1;
  }

  void warn(const std::vector<std::u16string>& warnings) {
    if (warnings.empty()) return;
    m_out.flush();
    for (const std::u16string& warning : warnings) {
      m_err << "iso8211dump: " << m_path
            << ": warning: " << ISO8211::CLIHelper::Utf16ToUtf8(warning, false) << '\n';
    }
  }

  void flushLine() {
    m_line += '\n';
    m_out.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    m_line.clear();
  }

  // A JSON line holds a whole record, which a hostile file can make far larger than the
  // file; it goes out in pieces, so the dump holds no more than a piece of it.
  void spill() {
    if (m_line.size() < kSpillSize) return;
    m_out.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    m_line.clear();
  }
  static constexpr std::size_t kSpillSize = 64 * 1024;

  void printDdr(const ISO8211::DataDescriptiveRecord& ddr) {
    const int count = ddr.getNumDescriptions();
    if (m_options.json) {
      m_line += "{\"file\":";
      appendQuoted(m_line,
                   ISO8211::CLIHelper::Utf8ToUtf16(
                       reinterpret_cast<const std::uint8_t*>(m_path.data()), m_path.size()));
      if (const std::uint8_t* leader = ddr.getLeader()) {
        m_line += ",\"leader\":";
        appendQuotedNarrow(m_line, std::string(reinterpret_cast<const char*>(leader),
                                               static_cast<std::size_t>(ISO8211::kLeaderLength)));
      }
      if (const ISO8211::FileControlField* fc = ddr.getFileControl()) {
        m_line += ",\"file_control\":{\"controls\":";
        appendQuotedNarrow(m_line, fc->getFieldControls());
        m_line += ",\"name\":";
        appendQuotedNarrow(m_line, fc->getName());
        m_line += ",\"tag_pairs\":[";
        bool firstPair = true;
        for (const ISO8211::TagPair& pair : fc->getTagPairs()) {
          if (!firstPair) m_line += ',';
          firstPair = false;
          m_line += '[';
          appendQuotedNarrow(m_line, pair.parent);
          m_line += ',';
          appendQuotedNarrow(m_line, pair.child);
          m_line += ']';
        }
        m_line += "]}";
      }
      m_line += ",\"ddr\":[";
      for (int i = 0; i < count; ++i) {
        const ISO8211::DataDescriptiveField& d = ddr.getDescription(i);
        if (i > 0) m_line += ',';
        m_line += "{\"tag\":";
        appendQuotedNarrow(m_line, d.getTag());
        m_line += ",\"controls\":";
        appendQuotedNarrow(m_line, d.getFieldControl().text());
        m_line += ",\"name\":";
        appendQuotedNarrow(m_line, d.getFieldName());
        m_line += ",\"descriptor\":";
        appendQuotedNarrow(m_line, d.getArrayDescriptor());
        m_line += ",\"formats\":";
        appendQuotedNarrow(m_line, d.getFormatText());
        m_line += '}';
        spill();
      }
      m_line += "],\"warnings\":[";
      for (std::size_t i = 0; i < m_warned.size(); ++i) {
        if (i > 0) m_line += ',';
        appendQuoted(m_line, m_warned[i]);
      }
      m_line += "]}";
      flushLine();
      return;
    }
    m_line += "DDR of " + m_path + ": " + std::to_string(count) + " field descriptions";
    flushLine();
    if (const ISO8211::FileControlField* fc = ddr.getFileControl()) {
      m_line += "  file control field  controls ";
      appendQuotedNarrow(m_line, fc->getFieldControls());
      m_line += "  name ";
      appendQuotedNarrow(m_line, fc->getName());
      flushLine();
      m_line += "        tag pairs";
      for (const ISO8211::TagPair& pair : fc->getTagPairs()) {
        m_line += ' ';
        appendQuotedNarrow(m_line, pair.parent);
        m_line += '>';
        appendQuotedNarrow(m_line, pair.child);
      }
      flushLine();
    }
    for (int i = 0; i < count; ++i) {
      const ISO8211::DataDescriptiveField& d = ddr.getDescription(i);
      m_line += "  ";
      appendEscaped(m_line, ISO8211::CLIHelper::A2WBSTR(d.getTag()), false);
      m_line += "  controls ";
      appendQuotedNarrow(m_line, d.getFieldControl().text());
      m_line += "  name ";
      appendQuotedNarrow(m_line, d.getFieldName());
      flushLine();
      m_line += "        descriptor ";
      appendQuotedNarrow(m_line, d.getArrayDescriptor());
      m_line += "  formats ";
      appendQuotedNarrow(m_line, d.getFormatText());
      flushLine();
    }
  }

  // The records --records asks for (every one by default), with the fields --tags asks
  // for. 1 when reading failed, or when the range begins past the last record.
  int printRecords() {
    for (const std::string& tag : m_options.tags) {
      m_tags.push_back(ISO8211::CLIHelper::Utf8ToUtf16(
          reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()));
    }
    m_found.assign(m_tags.size(), false);
    std::uint32_t lastNumber = 0;
    while (m_reader.getRecord()) {
      // Records before the range are framed only: their fields are not read.
      lastNumber = m_reader.getRecordNumber();
      if (lastNumber < m_options.firstRecord) continue;
      printRecord();
      if (m_options.lastRecord != 0 && lastNumber >= m_options.lastRecord) return 0;
    }
    const std::u16string error = m_reader.getLastError();
    if (!error.empty()) return fail(error);
    if (m_options.firstRecord != 0 && lastNumber < m_options.firstRecord) {
      return fail(u"no record numbered " + toHost(m_options.firstRecord) +
                  u" or above: the last record of the file is record " + toHost(lastNumber));
    }
    return 0;
  }

  // The records --records asks for, or the file.
  std::u16string recordsRead() const {
    const std::uint32_t first = m_options.firstRecord;
    const std::uint32_t last = m_options.lastRecord;
    if (first == 0 && last == 0) return u"the file";
    if (first == last) return u"record " + toHost(first);
    if (first == 0) return u"the records up to record " + toHost(last);
    return u"records " + toHost(first) + u" to " + (last == 0 ? u"the last" : toHost(last));
  }

  static std::u16string toHost(std::uint32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  }

  // A tag --tags asks for, marked found.
  bool wanted(const std::u16string& tag) {
    bool found = false;
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
      if (m_tags[i] != tag) continue;
      m_found[i] = true;
      found = true;
    }
    return found;
  }

  // The record with its fields, or with only the fields --tags asks for: then a record
  // holding none of them is left out, and its fields are not read.
  void printRecord() {
    const bool json = m_options.json;
    bool opened = m_tags.empty();
    if (opened) printRecordHeader();
    bool first = true;
    while (m_reader.getField()) {
      if (!m_tags.empty() && !wanted(m_reader.getFieldName())) continue;
      if (!opened) printRecordHeader();
      opened = true;
      if (json && !first) m_line += ',';
      first = false;
      printField();
      spill();
    }
    if (json && opened) {
      m_line += "]}";
      flushLine();
    }
  }

  void printRecordHeader() {
    const bool json = m_options.json;
    const char leader = m_reader.getLeaderIdentifier();
    const std::string number = std::to_string(m_reader.getRecordNumber());
    const std::string offset = std::to_string(m_reader.getRecordOffset());
    const std::string length = std::to_string(
        static_cast<std::int64_t>(m_reader.getRecordLength()) + ISO8211::kLeaderLength);
    if (json) {
      m_line += "{\"record\":" + number + ",\"offset\":" + offset + ",\"leader\":";
      appendQuoted(m_line, std::u16string(1, static_cast<unsigned char>(leader)));
      m_line += ",\"length\":" + length;
      const ISO8211::DataRecord* record = m_reader.getCurrentRecord();
      if (record != nullptr && record->getLeader() != nullptr) {
        m_line += ",\"record_leader\":";
        appendQuotedNarrow(m_line, std::string(reinterpret_cast<const char*>(record->getLeader()),
                                               static_cast<std::size_t>(ISO8211::kLeaderLength)));
      }
      m_line += ",\"fields\":[";
    } else {
      m_line += "record " + number + " at offset " + offset + ": leader ";
      m_line += leader;
      m_line += ", length " + length;
      flushLine();
    }
  }

  void printField() {
    const bool json = m_options.json;
    if (json) {
      m_line += "{\"tag\":";
      appendQuoted(m_line, m_reader.getFieldName());
      m_line += ",\"name\":";
      appendQuoted(m_line, m_reader.getFieldDescription());
    } else {
      m_line += "  ";
      appendEscaped(m_line, m_reader.getFieldName(), false);
      m_line += ' ';
      appendQuoted(m_line, m_reader.getFieldDescription());
      flushLine();
    }
    const ISO8211::DataDescriptiveField* d = m_reader.getCurrentDescription();
    if (d != nullptr && d->getNumStructures() > 0) {
      printSubfields();
      if (json) printTail(*d);
    } else if (d != nullptr && ISO8211::ElementaryValues::describes(*d)) {
      printElementary(*d);
    } else {
      Value v;
      v.kind = Value::Hex;
      v.bytes = m_reader.getFieldData();
      printLabelled(json ? ",\"data\":" : "    data = ", v);
    }
    if (json) m_line += '}';
  }

  // The bytes of a value as stored, bytes [start, end) of the current field, where its
  // JSON value does not give them: a narrow text (A, I, R, S) that holds a NUL, where the
  // text read ends, and a binary real that is NaN, whose sign and payload "NaN" does not
  // carry. Empty for any other value.
  std::vector<std::uint8_t> storedBytes(const ValuePlan& plan, const Value& v, std::int64_t start,
                                        std::int64_t end) const {
    const ISO8211::Field* field = m_reader.getCurrentField();
    if (field == nullptr || start < 0 || end <= start || end > field->getLength()) return {};
    const std::uint8_t* bytes = field->getData() + start;
    auto n = static_cast<std::size_t>(end - start);
    const ValueKind kind = plan.getKind();
    if (kind == ValueKind::FloatingPointReal) {
      if (v.kind != Value::Real || !std::isnan(v.real[0]) || isPlainNan(bytes, n, plan.isMsof()))
        return {};
      return std::vector<std::uint8_t>(bytes, bytes + n);
    }
    const bool text =
        kind == ValueKind::Text || kind == ValueKind::IntegerText || kind == ValueKind::RealText;
    if (!text || plan.getTextForm() == TextForm::Ucs2) return {};
    // A variable text ends at its delimiter (or the field's terminator), which is no part
    // of it.
    if (plan.getWidth() == 0 && n > 0 &&
        (bytes[n - 1] == ISO8211::kUnitTerminator || bytes[n - 1] == ISO8211::kFieldTerminator))
      --n;
    // A NUL ends the text read, and UTF-8 text reads an ill-formed sequence as U+FFFD.
    if (std::memchr(bytes, 0, n) == nullptr &&
        (plan.getTextForm() != TextForm::Utf8 || ISO8211::Utf8Codec::isWellFormed(bytes, n)))
      return {};
    return std::vector<std::uint8_t>(bytes, bytes + n);
  }

  // storedBytes as "hex" beside the value, so that a file loaded from the JSON keeps them.
  void appendStoredBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    m_line += ",\"hex\":\"";
    appendHex(m_line, bytes);
    m_line += '"';
  }

  // Bytes of a field after what its values take (a writer's padding, a value its
  // description does not name): their hex as "tail", so that a file loaded from the JSON
  // keeps them.
  void printTail(const ISO8211::DataDescriptiveField& d) {
    const ISO8211::Field* field = m_reader.getCurrentField();
    if (field == nullptr) return;
    const int terminator = ISO8211::fieldTerminatorAt(field->getData(), field->getLength(),
                                                      d.getFieldControl().isUcs2());
    // A field that ends without its terminator: its bytes are the whole field.
    if (terminator == 0) m_line += ",\"unterminated\":true";
    const auto values = static_cast<std::size_t>(field->getLength() - terminator);
    const auto read = static_cast<std::size_t>(m_reader.getFieldBytesRead());
    if (read >= values) return;
    m_line += ",\"tail\":\"";
    appendHex(m_line,
              std::vector<std::uint8_t>(field->getData() + read, field->getData() + values));
    m_line += '"';
  }

  void printLabelled(const char* label, const Value& v) {
    m_line += label;
    appendValue(m_line, v, m_options.json);
    if (!m_options.json) flushLine();
  }

  void printSubfields() {
    const bool json = m_options.json;
    SubfieldSource source{m_reader};
    if (json) m_line += ",\"subfields\":[";
    bool first = true;
    while (m_reader.getSubField()) {
      const ISO8211::Subfield* subfield = m_reader.getCurrentSubfield();
      const std::u16string label = m_reader.getSubfieldName();
      const bool repeating = m_reader.getNumRepeats() > 0;
      const std::string index = std::to_string(m_reader.getRepeatIndex());
      const std::int32_t start = m_reader.getFieldBytesRead();
      const Value v = subfield != nullptr ? readValue(source, subfield->getPlan()) : Value();
      if (json) {
        if (!first) m_line += ',';
        m_line += "{\"label\":";
        appendQuoted(m_line, label);
        if (repeating) m_line += ",\"repeat\":" + index;
        m_line += ",\"value\":";
        appendValue(m_line, v, true);
        appendStoredText(m_line, v);
        if (subfield != nullptr)
          appendStoredBytes(
              storedBytes(subfield->getPlan(), v, start, m_reader.getFieldBytesRead()));
        m_line += '}';
      } else {
        m_line += "    ";
        appendEscaped(m_line, label, false);
        if (repeating) m_line += "[" + index + "]";
        m_line += " = ";
        appendValue(m_line, v, false);
        flushLine();
      }
      first = false;
      spill();
    }
    if (json) m_line += ']';
  }

  void printElementary(const ISO8211::DataDescriptiveField& d) {
    ISO8211::ElementaryValues source(d, *m_reader.getCurrentField());
    const std::size_t count = source.count();
    const bool json = m_options.json;
    const bool several = count > 1;
    if (json) m_line += several ? ",\"values\":[" : ",\"value\":";
    std::vector<Value> texts;  // of several values, the stored texts --json gives after them
    std::vector<std::vector<std::uint8_t>> hexes;  // and their storedBytes
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t start = source.bytesRead();
      const ValuePlan& plan = source.select(i);
      const Value v = readValue(source, plan);
      if (json) {
        if (i > 0) m_line += ',';
        appendValue(m_line, v, true);
        std::vector<std::uint8_t> bytes = storedBytes(plan, v, start, source.bytesRead());
        if (!several) {
          appendStoredText(m_line, v);
          appendStoredBytes(bytes);
        }
        if (several && v.keepsText) {
          texts.resize(count);
          texts[i] = v;
        }
        if (several && !bytes.empty()) {
          hexes.resize(count);
          hexes[i] = std::move(bytes);
        }
        spill();
      } else {
        m_line += several ? "    value[" + std::to_string(i) + "] = " : "    value = ";
        appendValue(m_line, v, false);
        flushLine();
      }
    }
    if (json && several) {
      m_line += ']';
      if (!texts.empty()) {
        m_line += ",\"texts\":[";
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (i > 0) m_line += ',';
          if (texts[i].keepsText)
            appendQuoted(m_line, texts[i].text);
          else
            m_line += "null";
        }
        m_line += ']';
      }
      if (!hexes.empty()) {
        m_line += ",\"hexes\":[";
        for (std::size_t i = 0; i < hexes.size(); ++i) {
          if (i > 0) m_line += ',';
          if (hexes[i].empty()) {
            m_line += "null";
          } else {
            m_line += '"';
            appendHex(m_line, hexes[i]);
            m_line += '"';
          }
        }
        m_line += ']';
      }
    }
  }

  const std::string& m_path;
  const Options& m_options;
  std::ostream& m_out;
  std::ostream& m_err;
  ISO8211::Tamsel m_reader;
  std::vector<std::u16string> m_tags;    // Options::tags as the reader gives tags
  std::vector<bool> m_found;             // of each of m_tags, whether a field read has it
  std::string m_line;                    // the line being built, written whole
  std::vector<std::u16string> m_warned;  // the warnings printed so far
};

}  // namespace

std::uint64_t ieeeBits(const std::uint8_t* bytes, std::size_t n, bool msof) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < n; ++i)
    bits = bits << 8 | bytes[msof ? i : n - 1 - i];
  return bits;
}

double ieeeValue(const std::uint8_t* bytes, std::size_t n, bool msof) {
  const std::uint64_t bits = ieeeBits(bytes, n, msof);
  if (n == 4) {
    const auto narrow = static_cast<std::uint32_t>(bits);
    float f;
    std::memcpy(&f, &narrow, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

int dumpFile(const std::string& path, const Options& options, std::ostream& out,
             std::ostream& err) {
  Dumper dumper(path, options, out, err);
  return dumper.run();
}

}  // namespace iso8211dump
