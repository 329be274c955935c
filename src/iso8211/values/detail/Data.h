#pragma once
// The value decoder: decodes a subfield value in place under its plan, steps over it, or
// converts it to an integer or a double. It keeps nothing between values and changes
// nothing it is handed but the reader's cursor and the caller's scratch bytes: any number of
// threads may decode with it at once, through one shared description.
//
// Every operation takes the cursor, which it advances: the read position, the end of the
// field's bytes (one past the field terminator), and the bits preceding fixed bit strings
// have used of the byte at the read position. Nothing is read at or beyond the end of the
// field, whatever the format says: a value that would run past it is cut there and the
// position stops at the end.
//
// Each operation has one fast path, inline, for the layouts its plan marks (whole-byte
// integers, values that lie in the field as delivered, narrow text), and one general path
// that works from the format control alone and gives the same results for every value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "iso8211/bytes/BitStream.h"
#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/bytes/Terminators.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

// Where the decoder delivers the bytes of a value that do not lie in the field as they are
// delivered: the caller's, reused from value to value. A delivered pointer into it stays
// valid until the next operation that is handed it.
using ValueBytes = std::vector<std::uint8_t>;

class Data {
 public:
  Data() = delete;

  // Delivers the value's bytes in `scratch` through `out` and returns their number. Binary
  // values come most significant octet first when bMsof is true. A, I, R and S text is
  // followed by two zero bytes. X delivers nothing and returns 0.
  static int GetData(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                     const std::uint8_t*& out, bool bMsof);
  // GetData with bMsof true, where the bytes it would deliver lie in the field as they are
  // (narrow text; the plan's getBytesInPlace): `out` then points at them in place, nothing
  // is copied and text has no terminator after it. Same count and position as GetData.
  static int GetDataInPlace(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                            const std::uint8_t*& out);
  static int GetDataInPlaceGeneral(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                                   const std::uint8_t*& out);
  // Advances past the value exactly as GetData would; allocates nothing.
  static void SkipData(const ValuePlan& plan, ValueCursor& cursor);
  static void SkipDataGeneral(const ValuePlan& plan, ValueCursor& cursor);
  // Converts the value; instances for std::int32_t, std::int64_t and double. Text numbers
  // and reals clamp to the integer's range (reals truncated toward zero, NaN as 0). A binary
  // integer is exact in the 64-bit instance up to 8 bytes and clamps beyond; the 32-bit
  // instance gives its low 32 bits as a signed integer, so an unsigned b14 of 2^31 or more
  // wraps. UCS-2 text converts as the number its digits spell; floating-point widths other
  // than 32 and 64 bits give 0. A value the conversion does not apply to (X) leaves `value`
  // as it was.
  template <typename T>
  static void GetTypedData(const ValuePlan& plan, ValueCursor& cursor, T& value);
  template <typename T>
  static void GetTypedDataGeneral(const ValuePlan& plan, ValueCursor& cursor, T& value);

  // The first byte of [p, end) that is `delimiter` or the field terminator, else end, eight
  // bytes at a time: where a narrow text value ends. Every byte from `begin` (at or before
  // p) to end may be read: the last bytes of a field that has eight from `begin` on are
  // tested as the eight that end it.
  static const std::uint8_t* findDelimiter(const std::uint8_t* p, const std::uint8_t* begin,
                                           const std::uint8_t* end, std::uint8_t delimiter);
  // Byte length of a character value: its width, or the distance to its delimiter or to the
  // field terminator, whichever comes first, cut at pEnd.
  static int getLength(const std::uint8_t* pData, const std::uint8_t* pEnd,
                       const FormatControl& formatControl);
  // Bit count of a bit string (cut to the bits present) and, through `offset`, the bit
  // where it starts. A bare B's digit count is read in place; a first character that is
  // not a digit counts as no digits.
  static int getBitStreamOffsetAndLength(ValueCursor& cursor, const FormatControl& formatControl,
                                         int& offset);

  // The text copied into `scratch`, with two zero bytes after it, so that it is terminated
  // both as narrow and as UCS-2 text.
  static const std::uint8_t* CopyString(ValueBytes& scratch, const std::uint8_t* text, int length);
  // The characters of a C value packed into bits: `length` characters into (length + 7) / 8
  // bytes of `scratch`, each from its most significant bit.
  static const std::uint8_t* CharacterToBinaryBitStream(ValueBytes& scratch,
                                                        const std::uint8_t* pData, int length);

  static std::uint32_t getUInt(const BitStream& bs, int iBitLength, int index);
  static std::int32_t getSInt(const BitStream& bs, int iBitLength, int index);
  static double getFixedPointReal(const BitStream& bs, int iBitLength, int index);
  static double getFloatingPointReal(const BitStream& bs, int iBitLength, int index);
  static double getExplicitPoint(const std::uint8_t* pData, int iLength);

  // What `out` points to when nothing is delivered: an empty text, narrow or wide.
  static constexpr std::uint8_t kNothing[2] = {0, 0};

 private:
  // GetDataInPlace of narrow text after no partly used byte: most values found by one test
  // of the sixteen or eight bytes at the read position.
  static int getTextInPlace(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                            const std::uint8_t*& out);
};

template <typename T>
inline void Data::GetTypedData(const ValuePlan& plan, ValueCursor& cursor, T& value) {
  std::int64_t integer = 0;
  if (plan.takeInteger(cursor, integer)) {
    value = static_cast<T>(integer);
    return;
  }
  GetTypedDataGeneral(plan, cursor, value);
}

inline const std::uint8_t* Data::findDelimiter(const std::uint8_t* p, const std::uint8_t* begin,
                                               const std::uint8_t* end, std::uint8_t delimiter) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t delimiters = kOnes * delimiter;
  const std::uint64_t terminators = kOnes * kFieldTerminator;
  // The lowest flagged byte of each test is exact.
  for (; end - p >= 8; p += 8) {
    const std::uint64_t v = loadLittle64(p);
    const std::uint64_t found = zeroBytes(v ^ delimiters) | zeroBytes(v ^ terminators);
    if (found != 0) return p + __builtin_ctzll(found) / 8;
  }
  if (p < end && end - begin >= 8) {
    // Exact zero bytes, so that no byte before p, left out below, flags one after it.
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

inline int Data::GetDataInPlace(const ValuePlan& plan, ValueCursor& cursor, ValueBytes& scratch,
                                const std::uint8_t*& out) {
  if (cursor.bitOffset == 0) {
    // Whole bytes most significant first, wholly in the field.
    const std::int32_t n = plan.getBytesInPlace();
    if (n > 0 && cursor.pEnd - cursor.pData >= n) {
      out = cursor.pData;
      cursor.pData += n;
      return n;
    }
    if (plan.isNarrowText()) return getTextInPlace(plan, cursor, scratch, out);
  }
  return GetDataInPlaceGeneral(plan, cursor, scratch, out);
}

inline void Data::SkipData(const ValuePlan& plan, ValueCursor& cursor) {
  const std::ptrdiff_t n = plan.getIntegerBytes();
  if (n != 0 && cursor.bitOffset == 0) {
    // Its bytes, stopping at the end of the field.
    const std::uint8_t* p = cursor.pData;
    const std::uint8_t* end = cursor.pEnd;
    cursor.pData = n < end - p ? p + n : (p > end ? p : end);
    return;
  }
  SkipDataGeneral(plan, cursor);
}

}  // namespace ISO8211
