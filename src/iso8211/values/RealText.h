#pragma once
// The text a real is written as in an R (explicit point) or S (scaled) value, and the one
// test of whether a text reads back as the value, which the writer's encoder and the
// Python layer's writer both take: a reader's parse of the text gives the same double.

#include <cstddef>
#include <cstdint>

#include "iso8211/description/FormatControl.h"

namespace ISO8211 {

// Whether the `length` characters at `text` read back as `value` where a reader takes them
// as an R or S text: the same double, 0 and -0 told apart, NaN for a NaN.
bool readsBackAs(const char* text, std::size_t length, double value);

// What the writer puts for a real under an R or S control, before a fixed width pads it
// (zeros after the sign, blanks before an infinity or NaN) or cuts it to the width. A
// plain value struct.
struct RealText {
  static constexpr int kCapacity = 400;  // "%.16f" of any double, and its shortest text
  char text[kCapacity] = {};             // `length` characters, not terminated
  std::int32_t length = 0;
  // The characters that land in the field read back as the value.
  bool exact = false;
  // Characters a fixed width needs for an exact text; 0 when `exact`.
  std::int32_t needed = 0;
};

// The text of "%.16f" (R) or "%.16E" (S) in the C locale, wherever it reads back as `value`
// once cut to a fixed width. Else, for R, the shortest text in the same notation that reads
// back (as std::to_chars gives it), where it fits: a variable R always takes it. Else the
// "%.16f" text, which the writer cuts to the n characters of R(n) (or refuses, when its
// digits before the point do not fit), or the "%.16E" text, which S(n) refuses: `exact` is
// then false. `control` must be an R or S control.
RealText realTextOf(double value, const FormatControl& control);

}  // namespace ISO8211
