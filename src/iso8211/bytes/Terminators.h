#pragma once
// The two terminators of the format: the field terminator ends the directory and every
// field, the unit terminator each delimited subfield value. In UCS-2 text each is one
// 16-bit unit, the byte followed by a zero byte.

#include <cstdint>

namespace ISO8211 {

constexpr std::uint8_t kFieldTerminator = 0x1E;  // ends the directory and every field
constexpr std::uint8_t kUnitTerminator = 0x1F;   // ends each delimited subfield value

}  // namespace ISO8211
