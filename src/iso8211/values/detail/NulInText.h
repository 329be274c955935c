#pragma once
// A text value holding more after a NUL. The text getters end a text at its first NUL (a
// zero byte; in UCS-2 text a zero unit), as do atoi and atof for the number texts, so bytes
// other than NULs after it are left out of the value: the reader and the batch decoder both
// say so, in the same words.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "iso8211/bytes/MessageText.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

// Whether the getters read a value of the plan as a text that ends at its first NUL: A, I,
// R and S (C, one character a bit, and the binary forms are not cut).
inline bool endsAtNul(const ValuePlan& plan) {
  const ValueKind kind = plan.getKind();
  return kind == ValueKind::Text || kind == ValueKind::IntegerText || kind == ValueKind::RealText;
}

// Whether any byte of [from, end) is not zero.
inline bool anyNonZero(const std::uint8_t* from, const std::uint8_t* end) {
  for (; from < end; ++from)
    if (*from != 0) return true;
  return false;
}

// The first zero byte of [bytes, bytes + size), or null.
inline const std::uint8_t* firstNul(const std::uint8_t* bytes, std::size_t size) {
  // Nearly every text is short: a loop costs less than the call.
  if (size <= 16) {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] == 0) return bytes + i;
    return nullptr;
  }
  return static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
}

// Whether a text value's bytes hold anything but NULs after their first NUL.
inline bool holdsMoreAfterNul(const std::uint8_t* bytes, std::size_t size, TextForm form) {
  if (bytes == nullptr || size == 0) return false;
  const std::uint8_t* const end = bytes + size;
  if (form != TextForm::Ucs2) {
    const std::uint8_t* nul = firstNul(bytes, size);
    return nul != nullptr && anyNonZero(nul + 1, end);
  }
  // An odd last byte is the low byte of a unit, as the wide getter reads it.
  for (const std::uint8_t* p = bytes; p < end; p += 2)
    if (p[0] == 0 && (p + 1 == end || p[1] == 0)) return anyNonZero(p + 1, end);
  return false;
}

// The sentence for such a value of subfield `label`; an empty label for a value of an
// elementary field.
inline std::string moreAfterNulProblem(const std::string& label) {
  return (label.empty() ? std::string("a value") : "subfield " + quoteText(label, 64)) +
         " holds bytes after a NUL, which its text, read up to the NUL, leaves out";
}

}  // namespace ISO8211
