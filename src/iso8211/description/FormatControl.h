#pragma once
// One parsed format control: how one subfield value is stored in field data. A plain value
// struct, copied freely; readers work from the plan made of it (ValuePlan).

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
};

}  // namespace ISO8211
