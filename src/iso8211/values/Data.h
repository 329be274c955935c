#pragma once
// The value codec: decodes a subfield value in place under its format control, steps over
// it, or converts it to an integer or a double; and encodes values into an output buffer.
//
// Every decoding operation takes the read position by reference and advances it, and the
// end of the field's bytes (pEnd, one past the field terminator): nothing is read at or
// beyond pEnd, whatever the format says. A value that would run past it is cut there and
// the position stops at pEnd.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "iso8211/bytes/BitStream.h"
#include "iso8211/bytes/Buffer.h"
#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/bytes/IOBuffer.h"
#include "iso8211/bytes/Terminators.h"
#include "iso8211/description/FormatControl.h"

namespace ISO8211 {

// Why an encoder refused a value: Data::m_refusal after a put that returned false. A
// refused value is not written: the output is as it was before the call.
struct PutRefusal {
  enum Kind : std::uint8_t {
    kNone,
    // No control to put the value under: the field has no description, or the label names
    // no subfield of it (or an elementary field's description has no control of its own).
    kNoControl,
    // A variable value holding what would end it when read back: the control's own
    // delimiter, the unit terminator or the field terminator (in UCS-2 text, a unit of
    // them); `unit` is what was found and `at` its byte offset in the value.
    kEndsEarly,
    // UCS-2 text of an odd number (`at`) of bytes: its terminator would not fall on a unit.
    kNotWholeUnits,
    // A number whose text needs `at` characters in a fixed width of `width`: the cut would
    // spell another number. An R text counts its sign and digits before the decimal point;
    // the decimals are cut to the width as its precision.
    kTooWide,
    // A value of another structure after a fixed bit stream that ended inside a byte: a
    // reader begins each structure afresh at that byte, so the value would not be found.
    kInsideAByte,
    // A fixed bit stream that is not a whole number of bytes, in a repeating structure:
    // readers count the repetitions of such a structure in whole bytes.
    kPartByteRepeated,
  };
  Kind kind = kNone;
  bool wide = false;       // kEndsEarly: `unit` is a UCS-2 unit
  std::uint16_t unit = 0;  // kEndsEarly
  std::int32_t at = 0;
  std::int32_t width = 0;  // kTooWide, kPartByteRepeated

  // The reason in words, for a message, such as `holds the unit terminator (0x1F) at byte
  // 1, where a reader would end it`; empty for kNone and kNoControl.
  std::string describe() const;
};

class Data : public Buffer {
 public:
  Data() = default;
  ~Data() override = default;

  // ---- decoding ----
  // Delivers the value's bytes in the scratch storage through `out` and returns their
  // number. Binary values come most significant octet first when bMsof is true. A, I, R
  // and S text is followed by two zero bytes. X delivers nothing and returns 0.
  int GetData(const FormatControl& formatControl, const std::uint8_t*& pData,
              const std::uint8_t* pEnd, const std::uint8_t*& out, bool bMsof);
  // GetData with bMsof true, where the bytes it would deliver lie in the field as they are
  // (narrow text; binary values of whole bytes stored most significant octet first, and
  // fixed bit strings of whole bytes): `out` then points at them in place, nothing is
  // copied and text has no terminator after it. Same count and position as GetData.
  // Binary values and fixed bit strings of whole bytes (B(40) names) inline here, narrow
  // text after no partly used byte (attribute values) by GetTextInPlace, every other value
  // by GetDataInPlaceGeneral.
  int GetDataInPlace(const FormatControl& formatControl, const std::uint8_t*& pData,
                     const std::uint8_t* pEnd, const std::uint8_t*& out);
  int GetDataInPlaceGeneral(const FormatControl& formatControl, const std::uint8_t*& pData,
                            const std::uint8_t* pEnd, const std::uint8_t*& out);
  // GetDataInPlace of narrow text after no partly used byte, without the general path's
  // choice of form: most values found by one test of the sixteen or eight bytes at pData.
  int GetTextInPlace(const FormatControl& formatControl, const std::uint8_t*& pData,
                     const std::uint8_t* pEnd, const std::uint8_t*& out);
  // Advances past the value exactly as GetData would; allocates nothing. Whole-byte binary
  // integers inline here, every other value by SkipDataGeneral.
  void SkipData(const FormatControl& formatControl, const std::uint8_t*& pData,
                const std::uint8_t* pEnd);
  void SkipDataGeneral(const FormatControl& formatControl, const std::uint8_t*& pData,
                       const std::uint8_t* pEnd);
  // Converts the value; instances for std::int32_t, std::int64_t and double. Text numbers
  // and reals clamp to the integer's range (reals truncated toward zero, NaN as 0). A binary
  // integer is exact in the 64-bit instance up to 8 bytes and clamps beyond; the 32-bit
  // instance gives its low 32 bits as a signed integer, so an unsigned b14 of 2^31 or more
  // wraps. UCS-2 text converts as the number its digits spell; floating-point widths other
  // than 32 and 64 bits give 0.
  // Whole-byte binary integers (FormatControl::wholeByteInteger) are decoded inline here;
  // every other value by GetTypedDataGeneral.
  template <typename T>
  void GetTypedData(const FormatControl& formatControl, const std::uint8_t*& pData,
                    const std::uint8_t* pEnd, T& value);
  template <typename T>
  void GetTypedDataGeneral(const FormatControl& formatControl, const std::uint8_t*& pData,
                           const std::uint8_t* pEnd, T& value);

  // The bits of a whole-byte binary integer of 1 to 4 bytes at b under its mark
  // (FormatControl::wholeByteInteger): least significant byte first unless kMsofFirst.
  static std::uint32_t wholeByteBits(const std::uint8_t* b, unsigned mark);
  // The first byte of [p, end) that is `delimiter` or the field terminator, else end, eight
  // bytes at a time. Every byte from `begin` (at or before p) to end may be read: the last
  // bytes of a field that has eight from `begin` on are tested as the eight that end it.
  static const std::uint8_t* findDelimiter(const std::uint8_t* p, const std::uint8_t* begin,
                                           const std::uint8_t* end, std::uint8_t delimiter);

  int getLength(const std::uint8_t* pData, const std::uint8_t* pEnd,
                const FormatControl& formatControl) const;
  const std::uint8_t* CopyString(const std::uint8_t* text, int length);
  const std::uint8_t* CharacterToBinaryBitStream(const std::uint8_t* pData, int length);
  // Bit count of a bit string (cut to the bits present) and, through `offset`, the bit
  // where it starts. A bare B's digit count is read in place; a first character that is
  // not a digit counts as no digits.
  int getBitStreamOffsetAndLength(const std::uint8_t*& pData, const std::uint8_t* pEnd,
                                  const FormatControl& formatControl, int& offset);
  static bool IsBitStream(const FormatControl& formatControl) {
    return formatControl.dataType == '5' && formatControl.binaryType == MSOF;
  }
  static bool IsFixedBitStream(const FormatControl& formatControl) {
    return IsBitStream(formatControl) && formatControl.width != 0;
  }

  static std::uint32_t getUInt(const BitStream& bs, int iBitLength, int index);
  static std::int32_t getSInt(const BitStream& bs, int iBitLength, int index);
  static double getFixedPointReal(const BitStream& bs, int iBitLength, int index);
  static double getFloatingPointReal(const BitStream& bs, int iBitLength, int index);
  static double getFloatingPointComplex(const BitStream& bs, int iBitLength, int index);
  std::int32_t getImplicitPoint(const std::uint8_t* pData, int iLength);
  double getExplicitPoint(const std::uint8_t* pData, int iLength);
  double getExplicitPointScaled(const std::uint8_t* pData, int iLength);

  // ---- encoding: appends to m_output ----
  // `length` counts bytes, or bits for bit strings and C values. A fixed-width text is cut
  // or padded to its width; a variable one that holds what ends it is refused (kEndsEarly,
  // kNotWholeUnits), so that every value written reads back whole and leaves the values
  // after it in place. Adjacent fixed bit streams are packed, as readers take them.
  // False, writing nothing, for a value refused; m_refusal then says why.
  bool PutData(const FormatControl& formatControl, const std::uint8_t* pData, int length);
  // Instances for std::int32_t and double; value2 is the fraction of a fixed-point value.
  // A number whose text does not fit a fixed width is refused (kTooWide), as is one whose
  // variable text holds its control's delimiter; binary forms take every number, narrowed
  // as putUInt, putSInt and the others say.
  template <typename T>
  bool PutTypedData(const FormatControl& formatControl, T value, std::int32_t value2);
  void putBitStream(const std::uint8_t* pData, int length, const FormatControl& formatControl);
  void putBinaryCharacterStream(const std::uint8_t* pData, int length,
                                const FormatControl& formatControl);
  void putUInt(std::uint32_t iValue, const FormatControl& formatControl);
  void putSInt(std::int32_t iValue, const FormatControl& formatControl);
  void putFixedPointReal(std::int32_t iInteger, std::int32_t iFraction,
                         const FormatControl& formatControl);
  void putFloatingPointReal(double dValue, const FormatControl& formatControl);
  void putFloatingPointComplex(double dComplex, const FormatControl& formatControl);
  bool putImplicitPoint(std::int32_t iValue, const FormatControl& formatControl);
  bool putExplicitPoint(double dValue, const FormatControl& formatControl);
  bool putExplicitPointScaled(double dValue, const FormatControl& formatControl);

  // What `out` points to when nothing is delivered: an empty text, narrow or wide.
  static constexpr std::uint8_t kNothing[2] = {0, 0};

  // Bits already consumed in the current byte by preceding fixed bit streams (0 to 7
  // between reads). The reader sets it to 0 at each new field and structure. Writing: the
  // bits the last fixed bit stream used in the output's last byte, where the next one goes
  // on (adjacent fixed bit streams are packed); 0 after any other value.
  std::int32_t m_bitOffset = 0;
  IOBuffer m_output;
  PutRefusal m_refusal;  // why the last put that returned false refused its value
};

template <typename T>
inline void Data::GetTypedData(const FormatControl& formatControl, const std::uint8_t*& pData,
                               const std::uint8_t* pEnd, T& value) {
  const unsigned kind = formatControl.wholeByteInteger;
  const unsigned n = kind & FormatControl::kByteCountMask;
  // The value must lie wholly in the field and follow no partly used byte. A count outside
  // 1 to 4 (no mark, or a control marked by hand) goes by the members of the control.
  if (n - 1 > 3 || m_bitOffset != 0 || pEnd - pData < static_cast<std::ptrdiff_t>(n)) {
    GetTypedDataGeneral(formatControl, pData, pEnd, value);
    return;
  }
  const std::uint32_t bits = wholeByteBits(pData, kind);
  pData += n;
  if ((kind & FormatControl::kSigned) != 0) {
    const unsigned unused = 32 - 8 * n;  // sign-extended from the value's bits
    value = static_cast<std::int32_t>(bits << unused) >> unused;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    value = static_cast<std::int32_t>(bits);
  } else {
    value = bits;
  }
}

inline std::uint32_t Data::wholeByteBits(const std::uint8_t* b, unsigned mark) {
  const unsigned n = mark & FormatControl::kByteCountMask;
  std::uint32_t bits = 0;
  if ((mark & FormatControl::kMsofFirst) == 0) {
    // Four bytes first: coordinates (b24) are the most common values of a chart.
    if (n == 4) {
      bits =
          b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    } else if (n == 1) {
      bits = b[0];
    } else if (n == 2) {
      bits = b[0] | std::uint32_t{b[1]} << 8;
    } else {
      bits = b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
    }
  } else {
    for (unsigned i = 0; i < n; ++i)
      bits = (bits << 8) | b[i];
  }
  return bits;
}

inline const std::uint8_t* Data::findDelimiter(const std::uint8_t* p, const std::uint8_t* begin,
                                               const std::uint8_t* end, std::uint8_t delimiter) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t delimiters = kOnes * delimiter;
  const std::uint64_t terminators = kOnes * kFieldTerminator;
  // The lowest flagged byte of each test is exact.
  auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & (kOnes << 7); };
  for (; end - p >= 8; p += 8) {
    const std::uint64_t v = loadLittle64(p);
    const std::uint64_t found = zeroBytes(v ^ delimiters) | zeroBytes(v ^ terminators);
    if (found != 0) return p + __builtin_ctzll(found) / 8;
  }
  if (p < end && end - begin >= 8) {
    // Exact zero bytes, so that no byte before p, left out below, flags one after it.
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    auto exactZeroBytes = [](std::uint64_t v) { return ~(((v & kLow) + kLow) | v | kLow); };
    const std::uint64_t v = loadLittle64(end - 8);
    const std::uint64_t found =
        (exactZeroBytes(v ^ delimiters) | exactZeroBytes(v ^ terminators)) >> (8 * (8 - (end - p)));
    return found != 0 ? p + __builtin_ctzll(found) / 8 : end;
  }
  for (; p < end; ++p) {
    if (*p == delimiter || *p == kFieldTerminator) return p;
  }
  return end;
}

inline int Data::GetDataInPlace(const FormatControl& formatControl, const std::uint8_t*& pData,
                                const std::uint8_t* pEnd, const std::uint8_t*& out) {
  // Whole bytes most significant first, wholly in the field, after no partly used byte.
  const std::int32_t width = formatControl.width;
  if (formatControl.dataType == '5' && (formatControl.binaryType & MSOF) != 0 && width > 0 &&
      width % 8 == 0 && m_bitOffset == 0 && pEnd - pData >= width / 8) {
    const int type = formatControl.binaryType & kBinaryTypeMask;
    if ((type >= UInt && type <= FloatingPointReal) || formatControl.binaryType == MSOF) {
      const int n = width / 8;
      out = pData;
      pData += n;
      return n;
    }
  }
  // Narrow text after no partly used byte.
  if (static_cast<unsigned>(formatControl.dataType - '0') <= 3u && !formatControl.wide &&
      m_bitOffset == 0) {
    return GetTextInPlace(formatControl, pData, pEnd, out);
  }
  return GetDataInPlaceGeneral(formatControl, pData, pEnd, out);
}

inline void Data::SkipData(const FormatControl& formatControl, const std::uint8_t*& pData,
                           const std::uint8_t* pEnd) {
  if (formatControl.wholeByteInteger != 0 && m_bitOffset == 0) {
    // Its bytes, stopping at the end of the field.
    const std::ptrdiff_t n = formatControl.wholeByteInteger & FormatControl::kByteCountMask;
    pData = n < pEnd - pData ? pData + n : (pData > pEnd ? pData : pEnd);
    return;
  }
  SkipDataGeneral(formatControl, pData, pEnd);
}

// atof and atoi of the text, without overflow: integers clamp to the 32-bit range.
void ConvertString(const char* text, double& value);
void ConvertString(const char* text, std::int32_t& value);

}  // namespace ISO8211
