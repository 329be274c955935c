#pragma once
// What the text of an I (integer) or R and S (real) value holds, read up to its first NUL as
// the getters read it: a number, nothing, or something else, of which atoi and atof take
// only a start. The batch decoder marks each row by this rule and the reader names, by it,
// a number it gives other than stored.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace ISO8211 {

enum class NumberTextKind : std::uint8_t {
  Number,     // spaces around a number: an optional sign and digits (an I text), or an
              // optional sign and what std::from_chars reads whole, starting with a digit or
              // a point (an R or S text)
  Blank,      // nothing or spaces
  NotNumber,  // anything else, save what the two below take out of it
  // Of an R or S text that is not a Number, what std::from_chars reads whole all the same:
  NonFinite,   // an infinity or NaN ("inf", "-infinity", "nan"), as the writer writes one
  PastDouble,  // a number past a double's range ("1e999", "1e-999")
};

// The units of a number's text: its bytes, or the units of a host string.
struct ByteUnits {
  const std::uint8_t* bytes;
  std::size_t size;

  std::size_t count() const { return size; }
  char16_t operator[](std::size_t i) const { return bytes[i]; }
};

struct HostUnits {
  std::u16string_view text;

  std::size_t count() const { return text.size(); }
  char16_t operator[](std::size_t i) const { return text[i]; }
};

// The kind of the text, by the integer or the real rule; withinInt64: an integer past int64
// is not a number. With `number`, the value of a Number or NonFinite text is stored there
// (an integer's rounded to a double).
template <typename Units>
NumberTextKind numberTextIn(const Units& units, bool integer, bool withinInt64,
                            double* number = nullptr) {
  std::size_t end = 0;
  while (end < units.count() && units[end] != 0)
    ++end;
  std::size_t begin = 0;
  while (begin < end && units[begin] == u' ')
    ++begin;
  while (end > begin && units[end - 1] == u' ')
    --end;
  if (begin == end) return NumberTextKind::Blank;
  const bool negative = units[begin] == u'-';
  if (negative || units[begin] == u'+') ++begin;
  if (begin == end) return NumberTextKind::NotNumber;
  const auto isDigit = [](char16_t u) { return u >= u'0' && u <= u'9'; };
  if (integer) {
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    bool within = true;
    double value = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
      if (!isDigit(units[i])) return NumberTextKind::NotNumber;
      const auto digit = static_cast<std::uint64_t>(units[i] - u'0');
      within = within && magnitude <= (limit - digit) / 10;
      if (within) magnitude = magnitude * 10 + digit;
      value = value * 10 + static_cast<double>(digit);
    }
    if (!within && withinInt64) return NumberTextKind::NotNumber;
    if (number != nullptr) *number = negative ? -value : value;
    return NumberTextKind::Number;
  }
  const bool numeral = isDigit(units[begin]) || units[begin] == u'.';
  // std::from_chars reads chars: the text narrowed, in place when it is short.
  char shortText[64];
  std::string longText;
  char* chars = shortText;
  const std::size_t n = end - begin;
  if (n > sizeof shortText) {
    longText.resize(n);
    chars = longText.data();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[begin + i];
    if (u > 0x7F) return NumberTextKind::NotNumber;
    chars[i] = static_cast<char>(u);
  }
  double value = 0.0;
  const auto read = std::from_chars(chars, chars + n, value);
  if (read.ptr != chars + n) return NumberTextKind::NotNumber;
  if (read.ec == std::errc::result_out_of_range && numeral) return NumberTextKind::PastDouble;
  if (read.ec != std::errc() || (!numeral && std::isfinite(value)))
    return NumberTextKind::NotNumber;
  if (number != nullptr) *number = negative ? -value : value;
  return numeral ? NumberTextKind::Number : NumberTextKind::NonFinite;
}

}  // namespace ISO8211
