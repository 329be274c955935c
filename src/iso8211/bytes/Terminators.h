#pragma once
// The two terminators of the format: the field terminator ends the directory and every
// field, the unit terminator each delimited subfield value. In UCS-2 text each is one
// 16-bit unit, the byte followed by a zero byte.

#include <cstdint>

namespace ISO8211 {

constexpr std::uint8_t kFieldTerminator = 0x1E;  // ends the directory and every field
constexpr std::uint8_t kUnitTerminator = 0x1F;   // ends each delimited subfield value

// The bytes of the field terminator that ends the `length` bytes at `data`: 1, or 2 in a
// field of UCS-2 text (0x1E then a zero byte); 0 when they do not end with one, as a field
// a writer left unterminated, or one whose directory entry was edited, does not.
inline int fieldTerminatorAt(const std::uint8_t* data, std::int64_t length, bool ucs2) {
  const int width = ucs2 ? 2 : 1;
  if (data == nullptr || length < width || data[length - width] != kFieldTerminator) return 0;
  return width == 1 || data[length - 1] == 0 ? width : 0;
}

// Whether a field of `length` bytes at `data`, whose values read to their end took `read`
// bytes from its first (a byte a bit string took part of counted whole), is as its
// description has it: the values end where its field terminator begins.
inline bool endsAsDescribed(const std::uint8_t* data, std::int64_t length, bool ucs2,
                            std::int64_t read) {
  const int terminator = fieldTerminatorAt(data, length, ucs2);
  return terminator != 0 && read == length - terminator;
}

}  // namespace ISO8211
