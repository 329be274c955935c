#pragma once
// What a text value holds that its text, as the getters give it, leaves out or changes. The
// text getters end a text at its first NUL (a zero byte; in UCS-2 text a zero unit), as
// atoi and atof end a number's, and give each ill-formed UTF-8 sequence of a "%/G" field
// as U+FFFD. The reader and the batch decoder name both, in the same words.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "iso8211/bytes/MessageText.h"
#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

// The problems, as bits: a text value may have both.
constexpr unsigned kMoreAfterNul = 1;  // bytes other than NULs after its first NUL
constexpr unsigned kNotUtf8 = 2;       // in UTF-8 text, an ill-formed sequence before it
constexpr int kNumTextProblems = 2;

// Whether the getters read a value of the plan as a text: A, I, R and S (C, one character
// a bit, and the binary forms are neither cut nor converted).
inline bool isReadAsText(const ValuePlan& plan) {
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

// The problems (kMoreAfterNul, kNotUtf8) of a text value's bytes in that form.
inline unsigned textProblemsOf(const std::uint8_t* bytes, std::size_t size, TextForm form) {
  if (bytes == nullptr || size == 0) return 0;
  const std::uint8_t* const end = bytes + size;
  if (form == TextForm::Ucs2) {
    // An odd last byte is the low byte of a unit, as the wide getter reads it.
    for (const std::uint8_t* p = bytes; p < end; p += 2)
      if (p[0] == 0 && (p + 1 == end || p[1] == 0))
        return anyNonZero(p + 1, end) ? kMoreAfterNul : 0;
    return 0;
  }
  const std::uint8_t* const nul = firstNul(bytes, size);
  unsigned problems = nul != nullptr && anyNonZero(nul + 1, end) ? kMoreAfterNul : 0;
  if (form == TextForm::Utf8 &&
      !Utf8Codec::isWellFormed(bytes,
                               static_cast<std::size_t>((nul != nullptr ? nul : end) - bytes)))
    problems |= kNotUtf8;
  return problems;
}

// How a sentence names a value of subfield `label`; an empty label for a value of an
// elementary field.
inline std::string valueNamed(const std::string& label) {
  return label.empty() ? "a value" : "subfield " + quoteText(label, 64);
}

// The sentence for the problem (kMoreAfterNul or kNotUtf8) of a value of subfield `label`.
inline std::string textProblemSentence(unsigned problem, const std::string& label) {
  const std::string value = valueNamed(label);
  if (problem == kNotUtf8)
    return value + " holds bytes that are not UTF-8, which its text gives as U+FFFD";
  return value + " holds bytes after a NUL, which its text, read up to the NUL, leaves out";
}

}  // namespace ISO8211
