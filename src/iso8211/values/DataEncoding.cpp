// The value encoder: encodes one subfield value under its plan and appends it, with its unit
// terminator where the layout has one, to the field's output.
//
// Every encoder reads only the bytes its caller gave (a shorter value is padded with zero
// bytes). Numbers are formatted without the C locale, so a host that sets one still writes
// '.' as the decimal point, and a fixed width of any size is padded straight into the output.

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "iso8211/values/detail/DataEncoder.h"

#include "iso8211/description/FormatControls.h"
#include "iso8211/values/RealText.h"
#include "iso8211/values/ValueChecks.h"
#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

namespace {

constexpr int kIntegerTextBuffer = 32;  // any 32-bit integer or shortest double, unpadded

// Bytes of a value of `bits` bits, without overflow for any int.
int bytesOfBits(std::int64_t bits) {
  if (bits <= 0) return 0;
  const std::int64_t n = (bits + 7) / 8;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// A double truncated toward zero into the signed 32-bit range; NaN gives 0.
std::int32_t toInt32(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(d);
}
std::int32_t toInt32(std::int32_t i) {
  return i;
}

// The 32 bits an unsigned binary integer stores: a double is truncated toward zero and
// clamped to -2^31 .. 2^32 - 1, so that -1.0 stores what the integer -1 stores.
std::uint32_t toUInt32Bits(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= -2147483648.0) d = -2147483648.0;
  if (d >= 4294967295.0) d = 4294967295.0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
}
std::uint32_t toUInt32Bits(std::int32_t i) {
  return static_cast<std::uint32_t>(i);
}

// ---- numbers a form stores as themselves ----

constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;
constexpr double kUInt32High = 4294967295.0;

// The whole numbers an integer form stores as themselves, from `low` to `high`: a binary
// integer's or the integer half's of a fixed-point value's bytes below 4, else the range
// toInt32 and toUInt32Bits clamp a double to; I text the signed 32-bit range. False for a
// form that stores every such value given (`integer`: as an integer, else as a double) as
// itself or that is no integer form.
bool integerRangeOf(const FormatControl& control, bool integer, double& low, double& high) {
  if (control.dataType == '1') {
    low = kInt32Low;
    high = kInt32High;
    return !integer;
  }
  if (control.dataType != '5' || control.binaryType == MSOF) return false;
  const int n = control.width / 8;
  int bytes = n;
  bool isSigned = true;
  switch (control.binaryType & kBinaryTypeMask) {
    case UInt:
      isSigned = false;
      break;
    case SInt:
      break;
    case FixedPointReal:
      bytes = n / 2;  // of the integer half; one of no bytes stores 0
      break;
    default:
      return false;
  }
  if (n <= 0) return false;  // nothing is stored
  if (bytes >= 4) {
    low = kInt32Low;
    high = isSigned ? kInt32High : kUInt32High;
    return !integer;
  }
  const double values = std::ldexp(1.0, 8 * bytes);
  low = isSigned ? -values / 2 : 0.0;
  high = (isSigned ? values / 2 : values) - 1.0;
  if (bytes == 0) low = high = 0.0;
  return true;
}

// Whether `control`'s form stores `value` as itself: within integerRangeOf for an integer
// form (a double truncated toward zero first), within single precision for a 4-byte real.
bool storesAsItself(const FormatControl& control, std::int32_t value) {
  double low = 0;
  double high = 0;
  return !integerRangeOf(control, true, low, high) || (value >= low && value <= high);
}
bool storesAsItself(const FormatControl& control, double value) {
  double low = 0;
  double high = 0;
  if (integerRangeOf(control, false, low, high)) {
    const double whole = std::trunc(value);
    return whole >= low && whole <= high;  // false for NaN
  }
  const bool real = (control.binaryType & kBinaryTypeMask) == FloatingPointReal ||
                    (control.binaryType & kBinaryTypeMask) == FloatingPointComplex;
  return control.dataType != '5' || control.binaryType == MSOF || !real || control.width != 32 ||
         !std::isfinite(value) || std::fabs(value) < kFloat32Overflow;
}

// Single precision without an out-of-range conversion: beyond the largest float the value
// rounds to infinity, as IEEE 754 rounding does.
float toFloat(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d >= kFloat32Overflow) return std::numeric_limits<float>::infinity();
  if (d <= -kFloat32Overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// The value's own storage, least significant byte first (what a bit string or C value
// typed with a number spells out).
void storageBytes(std::int32_t value, std::uint8_t (&out)[8], int& bits) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k)
    out[k] = static_cast<std::uint8_t>(u >> (8 * k));
  bits = 32;
}
void storageBytes(double value, std::uint8_t (&out)[8], int& bits) {
  std::uint64_t u = 0;
  std::memcpy(&u, &value, sizeof u);
  for (int k = 0; k < 8; ++k)
    out[k] = static_cast<std::uint8_t>(u >> (8 * k));
  bits = 64;
}

// Appends the n bytes of a little-endian byte sequence in the control's octet order.
void appendOrdered(IOBuffer& output, const std::uint8_t* lsbFirst, int n, bool msof) {
  output.grow(n);
  std::uint8_t* p = output.getCurrentPointer();
  for (int k = 0; k < n; ++k)
    p[msof ? n - 1 - k : k] = lsbFirst[k];
  output.commit(n);
}

// Appends n bytes of a 32-bit integer, least significant first unless msof; bytes beyond
// the fourth are the sign fill (0 or 0xFF).
void appendInteger(IOBuffer& output, std::uint32_t bits, int n, bool msof, bool negative) {
  if (n <= 0) return;
  output.grow(n);
  std::uint8_t* p = output.getCurrentPointer();
  const std::uint8_t fill = negative ? 0xFF : 0x00;
  for (int k = 0; k < n; ++k) {
    const std::uint8_t b = k < 4 ? static_cast<std::uint8_t>(bits >> (8 * k)) : fill;
    p[msof ? n - 1 - k : k] = b;
  }
  output.commit(n);
}

void appendDelimiter(IOBuffer& output, const FormatControl& formatControl) {
  // A variable value ends with its control's delimiter: the unit terminator unless the
  // format names another character. A wide value's delimiter is two bytes, widened with sign.
  const char delimiter = formatControl.delimiter != 0 ? formatControl.delimiter : kUnitTerminator;
  output.push(delimiter);
  if (formatControl.wide)
    output.push(static_cast<char>(static_cast<unsigned char>(delimiter) & 0x80 ? 0xFF : 0x00));
}

bool isFixed(const FormatControl& formatControl) {
  return formatControl.width > 0;
}

// Exactly w bytes of the caller's text: cut when longer, padded with blanks when shorter.
void appendFixedText(IOBuffer& output, const char* text, int length, int w) {
  const int copied = length < w ? (length > 0 ? length : 0) : w;
  output.grow(w);
  std::uint8_t* p = output.getCurrentPointer();
  if (copied > 0) std::memcpy(p, text, static_cast<std::size_t>(copied));
  std::memset(p + copied, ' ', static_cast<std::size_t>(w - copied));
  output.commit(w);
}

// Text of a number written to a character control: the shortest decimal that reads back
// as the same double.
int realText(double d, char (&text)[kIntegerTextBuffer]) {
  const auto result = std::to_chars(text, text + sizeof text, d);
  return static_cast<int>(result.ptr - text);
}

// Appends a variable value and its delimiter, unless the value holds what would end it
// when read back: it must end exactly where the reader's measure of a character value
// (Data::getLength) ends it. The unit terminator is refused even where the control names
// another delimiter.
bool appendVariable(IOBuffer& output, PutRefusal& refused, const FormatControl& formatControl,
                    const char* text, int n) {
  if (formatControl.wide && n % 2 != 0) {
    refused = PutRefusal();
    refused.kind = PutRefusal::kNotWholeUnits;
    refused.at = n;
    return false;
  }
  const int start = output.size();
  if (n > 0) output.push(text, n);
  appendDelimiter(output, formatControl);
  const std::uint8_t* value = output.data() + start;
  // A control built by hand may leave its delimiter 0: it ends with the unit terminator.
  FormatControl measured = formatControl;
  if (measured.delimiter == 0) measured.delimiter = kUnitTerminator;
  int at = Data::getLength(value, output.data() + output.size(), measured);
  const bool ownDelimiter =
      formatControl.delimiter != 0 && formatControl.delimiter != kUnitTerminator;
  if (at == n && ownDelimiter) {
    // The unit terminator, which the reader passes over inside such a value.
    for (int i = 0; i < n; i += formatControl.wide ? 2 : 1) {
      if (value[i] == kUnitTerminator && (!formatControl.wide || value[i + 1] == 0)) {
        at = i;
        break;
      }
    }
  }
  if (at == n) return true;
  refused = PutRefusal();
  refused.kind = PutRefusal::kEndsEarly;
  refused.wide = formatControl.wide;
  refused.at = at;
  if (at < n) {
    refused.unit =
        formatControl.wide ? static_cast<std::uint16_t>(value[at] | value[at + 1] << 8) : value[at];
  }
  output.truncate(start);  // taken off again
  return false;
}

// The characters of a number's text that a fixed width must hold for the cut text to
// spell the same number: all of it, except for R, whose decimals may be cut (the width is
// its precision) but not its sign and digits before the decimal point.
int charactersNeeded(const FormatControl& formatControl, const char* text, int n) {
  if (formatControl.dataType == '2') {
    const void* point = std::memchr(text, '.', static_cast<std::size_t>(n));
    if (point != nullptr) return static_cast<int>(static_cast<const char*>(point) - text);
  }
  return n;
}

bool refuseTooWide(PutRefusal& refused, const FormatControl& formatControl, int needed) {
  refused = PutRefusal();
  refused.kind = PutRefusal::kTooWide;
  refused.at = needed;
  refused.width = formatControl.width;
  return false;
}

// Appends a number's text. A fixed width w takes exactly the first w characters of the
// text padded to at least w characters as the C '0' conversion flag pads it (zeros after the
// sign; blanks before an infinity or NaN), written straight into the output whatever the
// width, when they spell the number (charactersNeeded). A variable value takes all of it
// and its delimiter.
bool appendNumber(IOBuffer& output, PutRefusal& refused, const FormatControl& formatControl,
                  const char* text, int n) {
  if (!isFixed(formatControl)) return appendVariable(output, refused, formatControl, text, n);
  const int w = formatControl.width;
  const int needed = charactersNeeded(formatControl, text, n);
  if (needed > w) return refuseTooWide(refused, formatControl, needed);
  output.grow(w);
  std::uint8_t* p = output.getCurrentPointer();
  int k = 0;
  auto put = [&](char c) {
    if (k < w) p[k++] = static_cast<std::uint8_t>(c);
  };
  const int pad = w > n ? w - n : 0;
  const bool finite = n > 0 && text[n - 1] >= '0' && text[n - 1] <= '9';
  const int sign = finite && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  for (int i = 0; i < sign; ++i)
    put(text[i]);
  for (int i = 0; i < pad; ++i)
    put(finite ? '0' : ' ');
  for (int i = sign; i < n && k < w; ++i)
    put(text[i]);
  output.commit(w);
  return true;
}

}  // namespace

// ---- values given as bytes or text ----

bool DataEncoder::PutData(const ValuePlan& plan, const std::uint8_t* pData, int length) {
  const FormatControl& formatControl = plan.getFormatControl();
  if (length < 0) length = 0;
  if (m_bitOffset != 0 && !plan.isFixedBitStream()) m_bitOffset = 0;  // readers skip the rest
  switch (formatControl.dataType) {
    case '5': {
      putBitStream(pData, length, plan);
      if ((formatControl.binaryType & kBinaryTypeMask) == FloatingPointComplex) {
        // The caller gives both parts, real part first.
        const int partBytes = bytesOfBits(formatControl.width);
        const std::int64_t restBits = static_cast<std::int64_t>(length) - 8LL * partBytes;
        const int rest = restBits > 0 ? static_cast<int>(restBits) : 0;
        putBitStream(rest > 0 ? pData + partBytes : pData, rest, plan);
      }
      return true;
    }
    case '4':
      putBinaryCharacterStream(pData, length, formatControl);
      return true;
    default: {
      // A, I, R, S, and X or an unknown code, which readers lay out as character data.
      const char* text = reinterpret_cast<const char*>(pData);
      if (!isFixed(formatControl))
        return appendVariable(m_output, m_refusal, formatControl, text, length);
      appendFixedText(m_output, text, length, formatControl.width);
      return true;
    }
  }
}

void DataEncoder::putBitStream(const std::uint8_t* pData, int length, const ValuePlan& plan) {
  const FormatControl& formatControl = plan.getFormatControl();
  const int available = bytesOfBits(length);
  if (formatControl.width < 0) return;
  if (formatControl.width == 0) {
    // B without a count: one digit giving the number of digits of the bit count, the
    // count, then the bits in whole bytes.
    char digits[kIntegerTextBuffer];
    const int n =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, length).ptr - digits);
    m_output.push(static_cast<char>('0' + n));
    m_output.push(digits, n);
    if (available > 0) m_output.push(reinterpret_cast<const char*>(pData), available);
    return;
  }
  // The value's bytes as they lie; a fixed bit stream's bits past its width are zero.
  const int n = bytesOfBits(formatControl.width);
  const int copied = available < n ? available : n;
  const bool stream = plan.isFixedBitStream();
  const int spare = stream ? static_cast<int>((8 - formatControl.width % 8) % 8) : 0;
  if (!stream || m_bitOffset == 0) {
    m_output.grow(n);
    std::uint8_t* p = m_output.getCurrentPointer();
    if (copied > 0) std::memcpy(p, pData, static_cast<std::size_t>(copied));
    std::memset(p + copied, 0, static_cast<std::size_t>(n - copied));
    p[n - 1] = static_cast<std::uint8_t>(p[n - 1] & (0xFF << spare));
    m_output.commit(n);
    m_bitOffset = stream ? (8 - spare) % 8 : 0;
    return;
  }
  // A fixed bit stream after one that ended inside a byte goes on at the next bit, as
  // readers take adjacent fixed bit streams: packed.
  const int used = m_bitOffset;
  const std::int64_t total = static_cast<std::int64_t>(used) + formatControl.width;
  const int more = bytesOfBits(total) - 1;  // bytes after the partly used one
  m_output.grow(more);
  std::memset(m_output.getCurrentPointer(), 0, static_cast<std::size_t>(more));
  std::uint8_t* last = m_output.getCurrentPointer() - 1;
  for (int k = 0; k < n; ++k) {
    std::uint8_t b = k < copied ? pData[k] : 0;
    if (k == n - 1) b = static_cast<std::uint8_t>(b & (0xFF << spare));
    last[k] = static_cast<std::uint8_t>(last[k] | b >> used);
    if (k < more) last[k + 1] = static_cast<std::uint8_t>(b << (8 - used));
  }
  m_output.commit(more);
  m_bitOffset = static_cast<std::int32_t>(total % 8);
}

void DataEncoder::putBinaryCharacterStream(const std::uint8_t* pData, int length,
                                           const FormatControl& formatControl) {
  const bool fixed = isFixed(formatControl);
  const int n = fixed ? formatControl.width : length;
  const int available = bytesOfBits(length);
  if (n > 0) {
    // Each bit as a character '0' or '1', every byte from its most significant bit; bits
    // beyond the caller's bytes are 0.
    m_output.grow(n);
    std::uint8_t* p = m_output.getCurrentPointer();
    for (int i = 0; i < n; ++i) {
      const int byte = i / 8;
      const int bit = byte < available ? (pData[byte] >> (7 - i % 8)) & 1 : 0;
      p[i] = static_cast<std::uint8_t>('0' + bit);
    }
    m_output.commit(n);
  }
  if (!fixed) appendDelimiter(m_output, formatControl);
}

// ---- binary forms ----

void DataEncoder::putUInt(std::uint32_t iValue, const FormatControl& formatControl) {
  appendInteger(m_output, iValue, formatControl.width / 8, (formatControl.binaryType & MSOF) != 0,
                false);
}

void DataEncoder::putSInt(std::int32_t iValue, const FormatControl& formatControl) {
  appendInteger(m_output, static_cast<std::uint32_t>(iValue), formatControl.width / 8,
                (formatControl.binaryType & MSOF) != 0, iValue < 0);
}

void DataEncoder::putFixedPointReal(std::int32_t iInteger, std::int32_t iFraction,
                                    const FormatControl& formatControl) {
  const int n = formatControl.width / 8;
  if (n <= 0) return;
  const int h = n / 2;
  const bool msof = (formatControl.binaryType & MSOF) != 0;
  appendInteger(m_output, static_cast<std::uint32_t>(iInteger), h, msof, iInteger < 0);
  appendInteger(m_output, static_cast<std::uint32_t>(iFraction), h, msof, false);
  // An odd byte count keeps its full width, so the values after it stay in place.
  if (n % 2 != 0) m_output.push('\0');
}

void DataEncoder::putFloatingPointReal(double dValue, const FormatControl& formatControl) {
  const int n = formatControl.width / 8;
  if (n <= 0) return;
  const bool msof = (formatControl.binaryType & MSOF) != 0;
  std::uint8_t bytes[8] = {};
  int size = 8;
  if (formatControl.width == 32) {
    const float f = toFloat(dValue);
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    for (int k = 0; k < 4; ++k)
      bytes[k] = static_cast<std::uint8_t>(u >> (8 * k));
    size = 4;
  } else {
    int bits = 0;
    storageBytes(dValue, bytes, bits);
  }
  // n bytes of the value; a width above the value's own is filled with zero bytes after it.
  const int taken = n < size ? n : size;
  appendOrdered(m_output, bytes, taken, msof);
  if (n > taken) {
    m_output.grow(n - taken);
    std::memset(m_output.getCurrentPointer(), 0, static_cast<std::size_t>(n - taken));
    m_output.commit(n - taken);
  }
}

// ---- numbers as text ----

bool DataEncoder::putImplicitPoint(std::int32_t iValue, const FormatControl& formatControl) {
  char text[kIntegerTextBuffer];
  const auto result = std::to_chars(text, text + sizeof text, iValue);  // "%d"
  return appendNumber(m_output, m_refusal, formatControl, text,
                      static_cast<int>(result.ptr - text));
}

// The text realTextOf gives: "%.16f" or "%.16E" where it reads back as the value, else the
// shortest text that does where it fits, else "%.16f" again, which a fixed R cuts.
bool DataEncoder::putExplicitPoint(double dValue, const FormatControl& formatControl) {
  const RealText real = realTextOf(dValue, formatControl);
  return appendNumber(m_output, m_refusal, formatControl, real.text, real.length);
}

bool DataEncoder::putExplicitPointScaled(double dValue, const FormatControl& formatControl) {
  const RealText real = realTextOf(dValue, formatControl);
  return appendNumber(m_output, m_refusal, formatControl, real.text, real.length);
}

// ---- values given as numbers ----

namespace {

// A number written to a character control (A, X): its decimal text, so the field keeps
// the subfield; refused where it does not fit a fixed width. In a UCS-2 field the text is
// written two bytes per character.
bool appendNumberAsCharacters(DataEncoder& data, PutRefusal& refused, const ValuePlan& plan,
                              const char* text, int n) {
  const FormatControl& formatControl = plan.getFormatControl();
  if (isFixed(formatControl) && n > formatControl.width)
    return refuseTooWide(refused, formatControl, n);
  if (!formatControl.wide)
    return data.PutData(plan, reinterpret_cast<const std::uint8_t*>(text), n);
  std::uint8_t wide[2 * kIntegerTextBuffer];
  for (int i = 0; i < n; ++i) {
    wide[2 * i] = static_cast<std::uint8_t>(text[i]);
    wide[2 * i + 1] = 0;
  }
  return data.PutData(plan, wide, 2 * n);
}

int numberText(std::int32_t value, char (&text)[kIntegerTextBuffer]) {
  return static_cast<int>(std::to_chars(text, text + sizeof text, value).ptr - text);
}
int numberText(double value, char (&text)[kIntegerTextBuffer]) {
  return realText(value, text);
}

}  // namespace

template <typename T>
bool DataEncoder::PutTypedData(const ValuePlan& plan, T value, std::int32_t value2) {
  const FormatControl& formatControl = plan.getFormatControl();
  if (m_bitOffset != 0 && !plan.isFixedBitStream()) m_bitOffset = 0;  // readers skip the rest
  if constexpr (std::is_same_v<T, std::int32_t>) {
    if (putWholeInteger(plan, value)) return true;
  }
  if (!storesAsItself(formatControl, value)) {
    m_refusal = PutRefusal();
    m_refusal.kind = PutRefusal::kOutOfRange;
    m_refusal.integer = std::is_same_v<T, std::int32_t>;
    m_refusal.number = static_cast<double>(value);
    m_refusal.control = formatControl;
    return false;
  }
  switch (formatControl.dataType) {
    case '5':
      if (formatControl.binaryType != MSOF) {
        switch (formatControl.binaryType & kBinaryTypeMask) {
          case UInt:
            putUInt(toUInt32Bits(value), formatControl);
            return true;
          case SInt:
            putSInt(toInt32(value), formatControl);
            return true;
          case FixedPointReal:
            putFixedPointReal(toInt32(value), value2, formatControl);
            return true;
          case FloatingPointReal:
            putFloatingPointReal(static_cast<double>(value), formatControl);
            return true;
          case FloatingPointComplex:
            putFloatingPointReal(static_cast<double>(value), formatControl);
            putFloatingPointReal(0.0, formatControl);
            return true;
          default:
            break;  // a bit string
        }
      }
      {
        std::uint8_t bytes[8] = {};
        int bits = 0;
        storageBytes(value, bytes, bits);
        putBitStream(bytes, bits, plan);
      }
      return true;
    case '1':
      return putImplicitPoint(toInt32(value), formatControl);
    case '2':
      return putExplicitPoint(static_cast<double>(value), formatControl);
    case '3':
      return putExplicitPointScaled(static_cast<double>(value), formatControl);
    case '4': {
      std::uint8_t bytes[8] = {};
      int bits = 0;
      storageBytes(value, bytes, bits);
      putBinaryCharacterStream(bytes, bits, formatControl);
      return true;
    }
    default: {
      char text[kIntegerTextBuffer];
      const int n = numberText(value, text);
      return appendNumberAsCharacters(*this, m_refusal, plan, text, n > 0 ? n : 0);
    }
  }
}

template bool DataEncoder::PutTypedData<std::int32_t>(const ValuePlan&, std::int32_t, std::int32_t);
template bool DataEncoder::PutTypedData<double>(const ValuePlan&, double, std::int32_t);

void DataEncoder::putBytes(const std::uint8_t* pData, int length) {
  m_bitOffset = 0;
  if (length > 0) m_output.push(reinterpret_cast<const char*>(pData), length);
}

bool DataEncoder::refuse(PutRefusal::Kind kind, std::int32_t width) {
  m_refusal = PutRefusal();
  m_refusal.kind = kind;
  m_refusal.width = width;
  return false;
}

// ---- refusals ----

namespace {

std::string hexByte(unsigned b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[(b >> 4) & 0xF] + kHex[b & 0xF];
}

// A control as a message names it, such as b11 or I(5).
std::string formatOf(FormatControl control) {
  control.repeatCount = 1;
  return FormatControls::FormatToString(control, true);
}

// A number as a message gives it: an integer's digits, a double's shortest text, NaN,
// infinity.
std::string numberWords(double value, bool integer) {
  if (integer) return std::to_string(static_cast<std::int64_t>(value));
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-infinity" : "infinity";
  char text[kIntegerTextBuffer];
  return std::string(text, static_cast<std::size_t>(realText(value, text)));
}

std::string wholeNumber(double value) {
  return std::to_string(static_cast<std::int64_t>(value));
}

// What a form that refuses a number holds, as "which " + it + " cannot hold" says it.
std::string holder(const FormatControl& control) {
  if (control.dataType == '1') return "an integer text";
  const int n = control.width / 8;
  const std::string bytes = std::string(n == 8 ? "an " : "a ") + std::to_string(n) + "-byte ";
  switch (control.binaryType & kBinaryTypeMask) {
    case UInt:
      return bytes + "unsigned integer";
    case SInt:
      return bytes + "signed integer";
    case FixedPointReal:
      return "the integer half of " + bytes + "fixed-point real";
    case FloatingPointComplex:
      return "a complex value of 4-byte real parts";
    default:
      return bytes + "real";
  }
}

}  // namespace

std::string PutRefusal::describe() const {
  switch (kind) {
    case kEndsEarly: {
      std::string what;
      const unsigned low = unit & 0xFF;
      const bool terminator = unit == kUnitTerminator || unit == kFieldTerminator;
      if (wide) {
        static const char kHex[] = "0123456789ABCDEF";
        what = "the UCS-2 unit U+";
        for (int shift = 12; shift >= 0; shift -= 4)
          what += kHex[(unit >> shift) & 0xF];
        if (terminator)
          what += unit == kUnitTerminator ? " (the unit terminator)" : " (the field terminator)";
        else
          what += " (its control's delimiter)";
      } else if (unit == kUnitTerminator) {
        what = "the unit terminator (0x1F)";
      } else if (unit == kFieldTerminator) {
        what = "the field terminator (0x1E)";
      } else {
        what = "its control's delimiter ";
        if (low >= 0x20 && low < 0x7F) what += std::string("'") + static_cast<char>(low) + "' ";
        what += "(" + hexByte(low) + ")";
      }
      return "holds " + what + " at byte " + std::to_string(at) + ", where a reader would end it";
    }
    case kNotWholeUnits:
      return "is UCS-2 text of an odd number of bytes (" + std::to_string(at) + ")";
    case kInsideAByte:
      return "begins another structure inside the byte the bit string before it ends in, "
             "where a reader would begin that structure over";
    case kPartByteRepeated:
      return "is a bit string of " + std::to_string(width) +
             " bits in a repeating structure, whose repetitions readers count in whole bytes";
    case kTooWide:
      return "needs " + std::to_string(at) + " characters as text, more than its fixed width of " +
             std::to_string(width);
    case kOutOfRange: {
      std::string why = "is " + numberWords(number, integer) + ", which " + holder(control) + " (" +
                        formatOf(control) + ") cannot hold";
      double low = 0;
      double high = 0;
      if (integerRangeOf(control, integer, low, high))
        return why + ": it takes " + wholeNumber(low) + " to " + wholeNumber(high);
      return why + ": it would store infinity";
    }
    case kZeroInside: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string what = "U+";
      for (int shift = 12; shift >= 0; shift -= 4)
        what += kHex[(unit >> shift) & 0xF];
      what += " at code unit " + std::to_string(at);
      if (text == TextForm::Narrow && unit != 0) what += ", stored as its low byte 0,";
      return "holds " + what + " and more text after it, which a reader would lose: it ends the " +
             "text at a zero " + (text == TextForm::Ucs2 ? "unit" : "byte");
    }
    default:
      return std::string();
  }
}

}  // namespace ISO8211
