// Decoding half of Data: every subfield value is read in place, bounded by the end of its
// field. Values that would run past the end are cut there; bits and bytes beyond it are
// never read.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

inline std::int64_t bytesLeft(const std::uint8_t* p, const std::uint8_t* pEnd) {
  return pEnd > p ? pEnd - p : 0;
}

// Moves the position by n bytes, stopping at the end of the field.
inline void advance(const std::uint8_t*& p, const std::uint8_t* pEnd, std::int64_t n) {
  if (n <= 0) return;
  p = n < bytesLeft(p, pEnd) ? p + n : std::max(p, pEnd);
}

inline std::int64_t bytesForBits(std::int64_t bits) {
  return bits > 0 ? (bits + 7) / 8 : 0;
}

// The bits of a value of binary form `type` (1 to 5) of `width`: a complex value has two
// parts of that width.
inline std::int64_t binaryFormBits(int type, std::int64_t width) {
  return type == FloatingPointComplex ? 2 * width : width;
}

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// atoi over [p, end): white space, an optional sign, digits; clamped to [min, max].
std::int64_t parseInteger(const char* p, const char* end, std::int64_t min, std::int64_t max) {
  while (p < end && isSpace(*p))
    ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The magnitude saturates at 2^63, past every bound.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; p < end && isDigit(*p); ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    magnitude = magnitude > (kSaturated - digit) / 10 ? kSaturated : magnitude * 10 + digit;
  }
  std::int64_t value = 0;
  if (magnitude >= kSaturated) {
    value = negative ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
  } else {
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  }
  return std::clamp(value, min, max);
}

std::int32_t parseInteger(const char* p, const char* end) {
  return static_cast<std::int32_t>(parseInteger(p, end, kInt32Min, kInt32Max));
}

// parseInteger for the integer instance T.
template <typename T>
T parseIntegerAs(const char* p, const char* end) {
  return static_cast<T>(
      parseInteger(p, end, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// For a number text the converter found out of range: true when it is too large (and so
// becomes infinite), false when too small (and so becomes zero). Decided by the decimal
// (or, for hexadecimal text, binary) exponent of its leading digit.
bool overflows(const char* p, const char* end, bool hex) {
  const int digitBits = hex ? 4 : 1;
  auto isMantissaDigit = [&](char c) {
    return isDigit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  std::int64_t exponent = 0;
  bool seen = false;  // a non-zero digit
  for (; p < end && isMantissaDigit(*p); ++p) {
    if (*p != '0') seen = true;
    if (seen) exponent += digitBits;
  }
  if (seen) exponent -= digitBits;
  if (p < end && *p == '.') {
    for (++p; p < end && isMantissaDigit(*p); ++p) {
      if (!seen) {
        exponent -= digitBits;
        if (*p != '0') seen = true;
      }
    }
  }
  if (p < end && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::int64_t e = 0;
    for (; p < end && isDigit(*p); ++p)
      e = std::min<std::int64_t>(e * 10 + (*p - '0'), 1 << 30);
    exponent += negative ? -e : e;
  }
  return exponent >= 0;
}

// atof over [p, end): white space, an optional sign, decimal or hexadecimal text, infinity
// and NaN; independent of the locale. Out-of-range text gives infinity or zero, as atof.
double parseReal(const char* p, const char* end) {
  while (p < end && isSpace(*p))
    ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p++ == '-';
    if (p < end && (*p == '+' || *p == '-')) return 0.0;
  }
  bool hex = false;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    hex = true;
    p += 2;
  }
  double value = 0.0;
  const auto result =
      std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = overflows(p, end, hex) ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

inline const char* chars(const std::uint8_t* p) {
  return reinterpret_cast<const char*>(p);
}

// A double to the integer instance: truncated toward zero, clamped, NaN as 0.
inline std::int32_t toInt32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return kInt32Max;
  if (d <= -2147483648.0) return kInt32Min;
  return static_cast<std::int32_t>(d);
}

// A double to the 64-bit instance, the same way.
inline std::int64_t toInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

template <typename T>
inline T fromDouble(double d);
template <>
inline std::int32_t fromDouble<std::int32_t>(double d) {
  return toInt32(d);
}
template <>
inline std::int64_t fromDouble<std::int64_t>(double d) {
  return toInt64(d);
}
template <>
inline double fromDouble<double>(double d) {
  return d;
}

// The bytes of `raw` (least significant first) replace the low-order bytes of the value's
// storage; the rest keeps its previous contents.
template <typename T>
void overlayLowBytes(T& value, const std::uint8_t* raw, int count) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  for (int k = 0; k < count; ++k) {
    bits &= ~(std::uint64_t{0xFF} << (8 * k));
    bits |= std::uint64_t{raw[k]} << (8 * k);
  }
  std::memcpy(&value, &bits, sizeof(T));
}

// Unit i of UCS-2 text stored least significant byte first; a lone last byte is the low
// half of a unit whose high half lies beyond the field.
inline unsigned wideUnit(const std::uint8_t* p, std::int64_t i, std::int64_t available) {
  return p[i] | (i + 1 < available ? unsigned{p[i + 1]} << 8 : 0u);
}

// Byte length of a character value (Data::getLength), inline for the decoders below.
inline int characterLength(const std::uint8_t* pData, const std::uint8_t* pEnd,
                           const FormatControl& formatControl) {
  const std::int64_t available = std::min<std::int64_t>(bytesLeft(pData, pEnd), kInt32Max);
  if (formatControl.width > 0) {
    return static_cast<int>(std::min<std::int64_t>(formatControl.width, available));
  }
  const auto delimiter = static_cast<std::uint8_t>(formatControl.delimiter);
  std::int64_t i = 0;
  if (formatControl.wide) {
    // The delimiter widened with sign, as a 16-bit unit.
    const auto wideDelimiter =
        static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<signed char>(delimiter)));
    for (; i < available; i += 2) {
      const unsigned unit = wideUnit(pData, i, available);
      if (unit == wideDelimiter || unit == kFieldTerminator) break;
    }
    return static_cast<int>(std::min(i, available));
  }
  return static_cast<int>(Data::findDelimiter(pData, pData, pData + available, delimiter) - pData);
}

}  // namespace

int Data::getLength(const std::uint8_t* pData, const std::uint8_t* pEnd,
                    const FormatControl& formatControl) {
  return characterLength(pData, pEnd, formatControl);
}

namespace {

// Room for n bytes in the caller's scratch bytes; null when there are none and none are
// asked for.
inline std::uint8_t* room(ValueBytes& scratch, std::size_t n) {
  if (scratch.size() < n) scratch.resize(n);
  return scratch.data();
}

}  // namespace

const std::uint8_t* Data::CopyString(ValueBytes& scratch, const std::uint8_t* text, int length) {
  length = std::clamp(length, 0, kInt32Max - 2);
  std::uint8_t* buffer = room(scratch, static_cast<std::size_t>(length) + 2);
  if (length > 0) std::memcpy(buffer, text, static_cast<std::size_t>(length));
  buffer[length] = 0;
  buffer[length + 1] = 0;
  return buffer;
}

const std::uint8_t* Data::CharacterToBinaryBitStream(ValueBytes& scratch, const std::uint8_t* pData,
                                                     int length) {
  length = std::max(length, 0);
  const int n = static_cast<int>(bytesForBits(length));
  std::uint8_t* buffer = room(scratch, static_cast<std::size_t>(n));
  if (buffer == nullptr) return kNothing;
  for (int i = 0; i < length; ++i) {
    if (i % 8 == 0) buffer[i / 8] = 0;
    // Unsigned arithmetic: characters other than '0' and '1' are not filtered, and their
    // low eight bits land as the two's complement ones would.
    const auto bit = static_cast<std::uint32_t>(static_cast<int>(pData[i]) - '0');
    buffer[i / 8] |= static_cast<std::uint8_t>(bit << (7 - i % 8));
  }
  return buffer;
}

int Data::getBitStreamOffsetAndLength(ValueCursor& cursor, const FormatControl& formatControl,
                                      int& offset) {
  const std::uint8_t*& pData = cursor.pData;
  const std::uint8_t* const pEnd = cursor.pEnd;
  std::int32_t& bitOffset = cursor.bitOffset;
  const std::int64_t available = bytesLeft(pData, pEnd);
  offset = bitOffset;
  if (formatControl.width != 0) {
    // Fixed: the run starts where the previous fixed bit stream ended; cut at the end of
    // the field.
    const std::int64_t start = std::clamp<std::int64_t>(bitOffset, 0, available * 8);
    std::int64_t length = std::clamp<std::int64_t>(formatControl.width, 0, available * 8 - start);
    length = std::min<std::int64_t>(length, kInt32Max - start);
    offset = static_cast<int>(start);
    bitOffset = static_cast<std::int32_t>(start + length);
    return static_cast<int>(length);
  }
  // A digit d, then d digits giving the bit count, then the bits. The count is read in
  // place; a first character that is not a digit counts as no digits.
  if (available == 0) {
    offset = 0;
    return 0;
  }
  const char first = static_cast<char>(pData[0]);
  const std::int64_t digits =
      std::min<std::int64_t>(isDigit(first) ? first - '0' : 0, available - 1);
  offset = static_cast<int>((digits + 1) * 8);
  const std::int32_t count = parseInteger(chars(pData + 1), chars(pData + 1 + digits));
  const std::int64_t length = std::clamp<std::int64_t>(count, 0, (available - 1 - digits) * 8);
  advance(pData, pEnd, 1 + digits + bytesForBits(length));
  return static_cast<int>(length);
}

namespace {

// Skips the rest of a byte partly used by fixed bit streams, unless the next value is one.
inline void flush(std::int32_t& bitOffset, const ValuePlan& plan, const std::uint8_t*& pData,
                  const std::uint8_t* pEnd) {
  if (plan.isFixedBitStream() || bitOffset == 0) return;
  advance(pData, pEnd, (std::int64_t{bitOffset} + 7) / 8);
  bitOffset = 0;
}

// After a bit string: whole bytes out of the bit offset.
inline void takeWholeBytes(std::int32_t& bitOffset, const std::uint8_t*& pData,
                           const std::uint8_t* pEnd) {
  if (bitOffset <= 7) return;
  const std::int64_t whole = bitOffset / 8;
  if (whole >= bytesLeft(pData, pEnd)) {
    advance(pData, pEnd, whole);
    bitOffset = 0;
    return;
  }
  pData += whole;
  bitOffset %= 8;
}

// Past a character value of `length` bytes and the delimiter that ends it; a field
// terminator is left for the caller to see.
inline void stepCharacter(const FormatControl& formatControl, const std::uint8_t*& pData,
                          const std::uint8_t* pEnd, int length) {
  advance(pData, pEnd, length);
  if (formatControl.width > 0 || pData >= pEnd) return;
  if (formatControl.wide) {
    if (wideUnit(pData, 0, bytesLeft(pData, pEnd)) != kFieldTerminator) advance(pData, pEnd, 2);
  } else if (*pData != kFieldTerminator) {
    ++pData;
  }
}

}  // namespace

int Data::GetData(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                  const std::uint8_t*& out, bool bMsof) {
  const FormatControl& formatControl = plan.getFormatControl();
  const std::uint8_t*& pData = cursor.pData;
  const std::uint8_t* const pEnd = cursor.pEnd;
  std::int32_t& bitOffset = cursor.bitOffset;
  // Fast paths with the results of the general path below: a binary value or fixed bit
  // string of whole bytes after no partly used byte (B(40) names, b24 ...), and narrow text.
  const int n = plan.isBinary() ? plan.getStepBytes() : 0;
  if (n > 0 && bitOffset == 0 && bytesLeft(pData, pEnd) >= n) {
    std::uint8_t* buffer = room(scratch, static_cast<std::size_t>(n));
    if (plan.isMsof() == bMsof) {
      std::memcpy(buffer, pData, static_cast<std::size_t>(n));
    } else {
      for (int k = 0; k < n; ++k)
        buffer[n - 1 - k] = pData[k];
    }
    pData += n;  // a fixed bit string of whole bytes leaves no bit offset
    out = buffer;
    return n;
  }
  if (plan.isNarrowText()) {
    flush(bitOffset, plan, pData, pEnd);
    const int length = characterLength(pData, pEnd, formatControl);
    out = CopyString(scratch, pData, length);
    stepCharacter(formatControl, pData, pEnd, length);
    return length;
  }

  flush(bitOffset, plan, pData, pEnd);
  out = kNothing;

  if (formatControl.dataType == '5') {
    const std::uint8_t* start = pData;
    const bool streamMsof = ((formatControl.binaryType & MSOF) != 0) != bMsof;
    const int type = formatControl.binaryType & kBinaryTypeMask;
    if (type >= UInt && type <= FloatingPointComplex) {
      const std::int64_t bits = binaryFormBits(type, formatControl.width);
      const std::int64_t n = std::min(bytesForBits(bits), bytesLeft(start, pEnd));
      const BitStream bs(start, static_cast<int>(n), streamMsof);
      std::uint8_t* buffer = room(scratch, static_cast<std::size_t>(n));
      if (n > 0) {
        bs.getBitsString(0, static_cast<int>(std::min(bits, n * 8)), buffer);
        out = buffer;
      }
      advance(pData, pEnd, n);
      return static_cast<int>(n);
    }
    int offset = 0;
    const int length = getBitStreamOffsetAndLength(cursor, formatControl, offset);
    const auto n = static_cast<int>(bytesForBits(length));
    std::uint8_t* buffer = room(scratch, static_cast<std::size_t>(n));
    if (n > 0) {
      const BitStream bs(
          start, static_cast<int>(std::min<std::int64_t>(bytesLeft(start, pEnd), kInt32Max)),
          streamMsof);
      bs.getBitsString(offset, length, buffer);
      out = buffer;
    }
    takeWholeBytes(bitOffset, pData, pEnd);
    return n;
  }

  const int length = getLength(pData, pEnd, formatControl);
  int delivered = 0;
  switch (formatControl.dataType) {
    case '0':
    case '1':
    case '2':
    case '3':
      out = CopyString(scratch, pData, length);
      delivered = length;
      break;
    case '4':
      out = CharacterToBinaryBitStream(scratch, pData, length);
      delivered = static_cast<int>(bytesForBits(length));
      break;
    default:  // X: stepped over, nothing delivered
      break;
  }
  stepCharacter(formatControl, pData, pEnd, length);
  return delivered;
}

int Data::GetDataInPlaceGeneral(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                                const std::uint8_t*& out) {
  // Narrow text in place; every other value as GetData copies it.
  if (plan.isNarrowText()) {
    const FormatControl& formatControl = plan.getFormatControl();
    flush(cursor.bitOffset, plan, cursor.pData, cursor.pEnd);
    const int length = characterLength(cursor.pData, cursor.pEnd, formatControl);
    out = length > 0 ? cursor.pData : kNothing;
    stepCharacter(formatControl, cursor.pData, cursor.pEnd, length);
    return length;
  }
  return GetData(plan, cursor, scratch, out, true);
}

namespace {

// Of eight text bytes (the first in the low byte), the high bit of each byte that is the
// delimiter or the field terminator. The lowest flagged byte is exact; bytes above it may
// be flagged wrongly.
inline std::uint64_t endsOfText(std::uint64_t v, std::uint8_t delimiter) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  return zeroBytes(v ^ (kOnes * delimiter)) | zeroBytes(v ^ (kOnes * kFieldTerminator));
}

// The rest of getTextInPlace for delimited text whose first eight bytes hold neither its
// delimiter nor the field terminator (pEnd - pData is at least 8).
[[gnu::noinline]] int longTextInPlace(std::uint8_t delimiter, const std::uint8_t*& pData,
                                      const std::uint8_t* pEnd, const std::uint8_t*& out) {
  // Searched as GetDataInPlaceGeneral searches, up to 2^31 - 1 bytes.
  const std::uint8_t* const p = pData;
  const std::int64_t left = pEnd - p;
  const std::int64_t available = std::min<std::int64_t>(left, kInt32Max);
  std::int64_t i = 8;
  for (; i + 8 <= available; i += 8) {
    const std::uint64_t found = endsOfText(loadLittle64(p + i), delimiter);
    if (found != 0) {
      i += __builtin_ctzll(found) / 8;
      break;
    }
  }
  if (i + 8 > available) {  // no end in the words; or one, found again at once
    for (; i < available; ++i) {
      if (p[i] == delimiter || p[i] == kFieldTerminator) break;
    }
  }
  out = p;  // a value of at least eight bytes
  pData = p + (i < left && p[i] != kFieldTerminator ? i + 1 : i);
  return static_cast<int>(i);
}

}  // namespace

int Data::getTextInPlace(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                         const std::uint8_t*& out) {
  const std::uint8_t*& pData = cursor.pData;
  const std::uint8_t* const pEnd = cursor.pEnd;
  const std::uint8_t* const p = pData;
  const std::ptrdiff_t left = pEnd - p;
  const std::int32_t width = plan.getBits();
  if (width > 0) {
    if (left < width) return GetDataInPlaceGeneral(plan, cursor, scratch, out);
    out = p;
    pData = p + width;
    return width;
  }
  // Delimited: the first sixteen or eight bytes, or the last bytes of the field (its last
  // value); longer values by longTextInPlace.
  const std::uint8_t delimiter = plan.getDelimiter();
#if defined(__SSE2__)
  if (left >= 16) {
    // Sixteen bytes, each compared exactly.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(delimiter))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kFieldTerminator)))));
    if (mask == 0) return longTextInPlace(delimiter, pData, pEnd, out);
    const int length = __builtin_ctz(mask);
    out = length > 0 ? p : kNothing;
    pData = p + (p[length] != kFieldTerminator ? length + 1 : length);
    return length;
  }
#endif
  std::uint64_t v = 0;
  int n = 8;
  if (left >= 8) {
    v = loadLittle64(p);
  } else if (left > 0) {
    // By loads that stay in the field (the overlapping bytes agree), and zeros above them:
    // with a delimiter other than 0 no zero is flagged unless a byte below it is, and with 0
    // the first zero is the end. So the end found is never past the bytes there are.
    n = static_cast<int>(left);
    if (n >= 4) {
      const std::uint32_t low = loadLittle32(p);
      const std::uint32_t high = loadLittle32(p + n - 4);
      v = low | std::uint64_t{high} << (8 * (n - 4));
    } else {
      v = p[0] | std::uint64_t{p[n / 2]} << (8 * (n / 2)) |
          std::uint64_t{p[n - 1]} << (8 * (n - 1));
    }
  } else {
    return GetDataInPlaceGeneral(plan, cursor, scratch, out);
  }
  const std::uint64_t found = endsOfText(v, delimiter);
  if (found == 0 && n == 8) return longTextInPlace(delimiter, pData, pEnd, out);
  const int length = found != 0 ? __builtin_ctzll(found) / 8 : n;
  out = length > 0 ? p : kNothing;
  // Past the delimiter; a field terminator stays for the caller to see.
  pData = p + (length < n && p[length] != kFieldTerminator ? length + 1 : length);
  return length;
}

void Data::SkipDataGeneral(const ValuePlan& plan, ValueCursor& cursor) {
  const FormatControl& formatControl = plan.getFormatControl();
  const std::uint8_t*& pData = cursor.pData;
  const std::uint8_t* const pEnd = cursor.pEnd;
  flush(cursor.bitOffset, plan, pData, pEnd);
  if (formatControl.dataType == '5') {
    const int type = formatControl.binaryType & kBinaryTypeMask;
    if (type >= UInt && type <= FloatingPointComplex) {
      const std::int64_t bits = binaryFormBits(type, formatControl.width);
      advance(pData, pEnd, bytesForBits(bits));
      return;
    }
    int offset = 0;
    getBitStreamOffsetAndLength(cursor, formatControl, offset);
    takeWholeBytes(cursor.bitOffset, pData, pEnd);
    return;
  }
  stepCharacter(formatControl, pData, pEnd, characterLength(pData, pEnd, formatControl));
}

namespace {

// A binary integer of `width` bits as a 64-bit integer: exact up to 64 bits (an unsigned
// value of 64 bits clamps at the largest), clamped beyond.
std::int64_t wideInteger(const BitStream& bs, int width, bool sign) {
  if (width <= 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::uint8_t raw[16] = {};  // a binary form is at most 9 bytes wide
  const int bits = std::min(width, 8 * static_cast<int>(sizeof raw));
  bs.getBitsString(0, bits, raw);
  std::uint64_t low = 0;
  for (int k = 7; k >= 0; --k)
    low = (low << 8) | raw[k];
  if (bits <= 64) {
    if (sign && bits < 64 && ((low >> (bits - 1)) & 1u) != 0) low |= ~std::uint64_t{0} << bits;
    if (!sign && low > static_cast<std::uint64_t>(kMax)) return kMax;
    return static_cast<std::int64_t>(low);
  }
  // Wider than 64 bits: the bits above the low 64 must repeat the sign, else it clamps.
  const int top = bits - 1;
  const bool negative = sign && ((raw[top / 8] >> (top % 8)) & 1u) != 0;
  bool fits = ((low >> 63) != 0) == negative;
  for (int i = 64; i < bits && fits; ++i)
    fits = (((raw[i / 8] >> (i % 8)) & 1u) != 0) == negative;
  if (!fits) return negative ? kMin : kMax;
  return static_cast<std::int64_t>(low);
}

// The general path of GetTypedData.
template <typename T>
void getTypedValue(const ValuePlan& plan, ValueCursor& cursor, T& value) {
  const FormatControl& formatControl = plan.getFormatControl();
  const std::uint8_t*& pData = cursor.pData;
  const std::uint8_t* const pEnd = cursor.pEnd;
  constexpr int kValueBits = static_cast<int>(sizeof(T) * 8);
  flush(cursor.bitOffset, plan, pData, pEnd);
  const bool msof = (formatControl.binaryType & MSOF) != 0;

  if (formatControl.dataType == '5') {
    const std::uint8_t* start = pData;
    const std::int64_t available = bytesLeft(start, pEnd);
    const int width = formatControl.width;
    const int type = formatControl.binaryType & kBinaryTypeMask;
    if (type >= UInt && type <= FloatingPointComplex) {
      const std::int64_t bits = binaryFormBits(type, width);
      const std::int64_t n = std::min(bytesForBits(bits), available);
      const BitStream bs(start, static_cast<int>(n), msof);
      switch (type) {
        case UInt:
        case SInt:
          if constexpr (std::is_same_v<T, std::int64_t>) {
            value = wideInteger(bs, width, type == SInt);
          } else if (type == SInt) {
            value = Data::getSInt(bs, width, 0);
          } else if constexpr (std::is_same_v<T, double>) {
            value = Data::getUInt(bs, width, 0);
          } else {
            value = static_cast<std::int32_t>(Data::getUInt(bs, width, 0));
          }
          break;
        case FixedPointReal:
          value = fromDouble<T>(Data::getFixedPointReal(bs, width, 0));
          break;
        case FloatingPointReal:
        default:  // FloatingPointComplex: the real part
          value = fromDouble<T>(Data::getFloatingPointReal(bs, width, 0));
          break;
      }
      advance(pData, pEnd, n);
      return;
    }
    // Bit strings: the run, least significant byte first, over the low bytes of the value.
    int offset = 0;
    const int length = Data::getBitStreamOffsetAndLength(cursor, formatControl, offset);
    const int taken = std::min(length, kValueBits);
    std::uint8_t raw[8] = {};
    const BitStream bs(start, static_cast<int>(std::min<std::int64_t>(available, kInt32Max)), msof);
    bs.getBitsString(offset, taken, raw);
    overlayLowBytes(value, raw, static_cast<int>(bytesForBits(taken)));
    takeWholeBytes(cursor.bitOffset, pData, pEnd);
    return;
  }

  const int length = Data::getLength(pData, pEnd, formatControl);
  const char* text = chars(pData);
  int textLength = length;
  ValueBytes narrowed;
  if (formatControl.wide && formatControl.dataType >= '0' && formatControl.dataType <= '3') {
    // UCS-2 digits: narrow each unit; one outside ISO 8859-1 ends the number.
    const int units = length / 2;
    std::uint8_t* narrow = room(narrowed, static_cast<std::size_t>(units) + 1);
    int k = 0;
    for (; k < units && pData[2 * k + 1] == 0; ++k)
      narrow[k] = pData[2 * k];
    text = chars(narrow);
    textLength = k;
  }
  switch (formatControl.dataType) {
    case '0':
    case '1':
      // A text read as a double may hold a fraction; an I text is read as an integer.
      if constexpr (std::is_same_v<T, double>) {
        value = formatControl.dataType == '0' ? parseReal(text, text + textLength)
                                              : parseInteger(text, text + textLength);
      } else {
        value = parseIntegerAs<T>(text, text + textLength);
      }
      break;
    case '2':
    case '3':
      value = fromDouble<T>(parseReal(text, text + textLength));
      break;
    case '4': {
      // One character per bit, packed locally: at most 32 or 64 are taken.
      const int taken = std::min(length, kValueBits);
      std::uint8_t packed[8] = {};
      for (int i = 0; i < taken; ++i) {
        const auto bit = static_cast<std::uint32_t>(static_cast<int>(pData[i]) - '0');
        packed[i / 8] |= static_cast<std::uint8_t>(bit << (7 - i % 8));
      }
      std::uint8_t raw[8] = {};
      const BitStream bs(packed, static_cast<int>(bytesForBits(taken)), msof);
      bs.getBitsString(0, taken, raw);
      overlayLowBytes(value, raw, static_cast<int>(bytesForBits(taken)));
      break;
    }
    default:  // X: unchanged
      break;
  }
  stepCharacter(formatControl, pData, pEnd, length);
}

}  // namespace

template <typename T>
void Data::GetTypedDataGeneral(const ValuePlan& plan, ValueCursor& cursor, T& value) {
  getTypedValue(plan, cursor, value);
}

template void Data::GetTypedDataGeneral<std::int32_t>(const ValuePlan&, ValueCursor&,
                                                      std::int32_t&);
template void Data::GetTypedDataGeneral<double>(const ValuePlan&, ValueCursor&, double&);
template void Data::GetTypedDataGeneral<std::int64_t>(const ValuePlan&, ValueCursor&,
                                                      std::int64_t&);

std::uint32_t Data::getUInt(const BitStream& bs, int iBitLength, int index) {
  return bs.getBitsLong(index, iBitLength);
}

std::int32_t Data::getSInt(const BitStream& bs, int iBitLength, int index) {
  return BitStream::SignExtendLong(bs.getBitsLong(index, iBitLength), iBitLength);
}

double Data::getFixedPointReal(const BitStream& bs, int iBitLength, int index) {
  const int half = iBitLength / 2;
  const std::int32_t integer = BitStream::SignExtendLong(bs.getBitsLong(index, half), half);
  // The fraction half is unsigned: its decimal digits follow the point (25 is .25).
  std::uint32_t digits = bs.getBitsLong(index + half, half);
  double fraction = digits;
  while (digits > 0) {
    digits /= 10;
    fraction /= 10.0;
  }
  return integer >= 0 ? integer + fraction : integer - fraction;
}

namespace {

// An IEEE 754 value of the width of `Bits` at bit `index`, its bytes least significant first
// as the bit stream delivers them.
template <typename Float, typename Bits>
Float ieeeAt(const BitStream& bs, int index) {
  std::uint8_t raw[8] = {};
  bs.getBitsString(index, static_cast<int>(8 * sizeof(Bits)), raw);
  Bits bits = 0;
  for (int k = static_cast<int>(sizeof(Bits)) - 1; k >= 0; --k)
    bits = static_cast<Bits>((bits << 8) | raw[k]);
  Float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

double Data::getFloatingPointReal(const BitStream& bs, int iBitLength, int index) {
  if (iBitLength == 32) return ieeeAt<float, std::uint32_t>(bs, index);
  if (iBitLength == 64) return ieeeAt<double, std::uint64_t>(bs, index);
  return 0.0;  // no IEEE 754 form of another width
}

double Data::getExplicitPoint(const std::uint8_t* pData, int iLength) {
  return parseReal(chars(pData), chars(pData) + std::max(iLength, 0));
}

}  // namespace ISO8211
