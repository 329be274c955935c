#pragma once
// Whether a value would be stored as itself under its plan: the tests the JSON-lines loader
// and the Python writer ask of a value before the writer takes it, so that neither writes a
// value that the writer would cut, round past its range, or store as bytes that read back as
// another value. Each function gives why the value would not be stored as itself, as a phrase
// that follows the caller's name for it ("the value 1e300 " + why: "is beyond the range of
// its format b44"), or an empty string when it would be. Formats are named as written.

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

// The least magnitude of a double that single precision rounds to infinity: the largest
// float and half a unit in its last place.
constexpr double kFloat32Overflow = static_cast<double>(FLT_MAX) + 0x1p103;

// The bytes a text takes as a value of `plan`: one a code unit in narrow text, two in UCS-2
// text, its UTF-8 bytes in UTF-8 text.
std::size_t textByteCount(const std::u16string& text, const ValuePlan& plan);

// A text: each character one of its field's character set (ISO 8859-1 in narrow text, UCS-2
// in UCS-2 text, any in UTF-8 text, where a surrogate must be paired), no U+0000, which ends a
// text when it is read, and no more bytes than a fixed width, which the writer would cut.
std::string textFault(const std::u16string& text, const ValuePlan& plan);

// Bytes for a value of a fixed width: a bit string (B(12)) or C value takes up to its width,
// with no bit set past it; another binary form exactly its width (two parts for a complex
// one), which the writer would otherwise cut or fill with zeros; character data up to its
// width. A variable value takes any bytes.
std::string bytesFault(const std::vector<std::uint8_t>& bytes, const ValuePlan& plan);

// Bytes for a text (A, I, R, S): no NUL, a zero byte or in UCS-2 text a zero unit, which ends
// a text when it is read. Other forms take any bytes.
std::string nulFault(const std::vector<std::uint8_t>& bytes, const ValuePlan& plan);

// A double for a single-precision binary form (b44, each part of b54): a finite value of
// kFloat32Overflow or more in magnitude would be stored as infinity. Other forms: empty.
std::string float32Fault(double value, const ValuePlan& plan);

// A number for a fixed-point form (b34), which the writer stores as its integer half, the
// fraction half 0: an integer that half holds. Other forms: empty.
std::string fixedPointFault(double value, const ValuePlan& plan);

// An integer for a binary integer form of whole bytes (ValuePlan::getWideIntegerBytes): one
// its bytes hold. `bits` is the integer in 64 bits, two's complement for a signed form;
// `overflow` says that no 64-bit integer of the form's sign holds it. Other forms: empty.
std::string integerFault(std::uint64_t bits, bool overflow, const ValuePlan& plan);

}  // namespace ISO8211
