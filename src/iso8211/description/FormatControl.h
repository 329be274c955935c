#pragma once
// One parsed format control: how one subfield value is stored in field data.

#include <cstdint>

#include "iso8211/description/BinaryType.h"

namespace ISO8211 {

struct FormatControl {
  std::int32_t repeatCount = 1;
  // Characters for A, I, R, S and C (0: variable, ended by `delimiter`); bits for the
  // binary forms (width digit x 8) and for B with a parenthesised count.
  std::int32_t width = 0;
  char delimiter = 0;           // 0 for fixed width; else the character ending the value
  std::uint8_t binaryType = 0;  // BinaryType in bits 0-6, MSOF in bit 7
  char dataType = 0;            // '0' A, '1' I, '2' R, '3' S, '4' C, '5' B/b; 0 for X
  bool wide = false;            // UCS-2 text: an A without width in a "%/A" field
  // A binary integer of whole bytes, as nearly every binary subfield is (b11, b12, b14,
  // b24, B14 ...), worked out once when the control is parsed so that the decoder need not
  // test the members above for every value: the byte count 1 to 4 in bits 0-2, kSigned and
  // kMsofFirst. 0 for every other control, and for a control built or changed by hand: the
  // decoder then works from the members above, with the same results.
  std::uint8_t wholeByteInteger = 0;

  static constexpr std::uint8_t kByteCountMask = 0x07;
  static constexpr std::uint8_t kSigned = 0x08;
  static constexpr std::uint8_t kMsofFirst = 0x10;
};

}  // namespace ISO8211
