#pragma once
// The binary forms of a format control: the low seven bits of FormatControl::binaryType.
// Bit 7 (MSOF) tells that the value is stored most significant octet first.

#include <cstdint>

namespace ISO8211 {

enum BinaryType : std::uint8_t {
  BitString = 0,
  UInt = 1,
  SInt = 2,
  FixedPointReal = 3,
  FloatingPointReal = 4,
  FloatingPointComplex = 5,
};

constexpr std::uint8_t MSOF = 0x80;
constexpr std::uint8_t kBinaryTypeMask = 0x7F;

}  // namespace ISO8211
