// The text of a real in R and S values (RealText.h), tested by the readers' own parse.

#include "iso8211/values/RealText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

namespace {

// "%.16f" (fixed) or "%.16E" (scientific), with '.' as the decimal point whatever the C
// locale says; with no precision, the shortest text in that notation that reads back.
int format(double d, bool scientific, bool shortest, char (&text)[RealText::kCapacity]) {
  const std::chars_format form =
      scientific ? std::chars_format::scientific : std::chars_format::fixed;
  const auto result = shortest ? std::to_chars(text, text + sizeof text, d, form)
                               : std::to_chars(text, text + sizeof text, d, form, 16);
  const int n = result.ec == std::errc() ? static_cast<int>(result.ptr - text) : 0;
  if (scientific) {
    for (int i = 0; i < n; ++i)
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return n;
}

}  // namespace

bool readsBackAs(const char* text, std::size_t length, double value) {
  const auto n = static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max()));
  const double read = Data::getExplicitPoint(reinterpret_cast<const std::uint8_t*>(text), n);
  if (std::isnan(value)) return std::isnan(read);
  return read == value && std::signbit(read) == std::signbit(value);
}

RealText realTextOf(double value, const FormatControl& control) {
  RealText t;
  const bool scientific = control.dataType == '3';
  const int w = control.width > 0 ? control.width : 0;
  t.length = format(value, scientific, false, t.text);
  // A fixed S is refused rather than cut: its exponent comes last.
  const bool fits = w == 0 || t.length <= w || !scientific;
  const int landed = w > 0 && t.length > w ? w : t.length;
  if (fits && readsBackAs(t.text, static_cast<std::size_t>(landed), value)) {
    t.exact = true;
    return t;
  }
  if (!scientific) {
    char shortest[RealText::kCapacity];
    const int n = format(value, false, true, shortest);
    if (w == 0 || n <= w) {
      std::copy(shortest, shortest + n, t.text);
      t.length = n;
      t.exact = true;
      return t;
    }
    t.needed = n;
  } else {
    t.needed = t.length;
  }
  return t;
}

}  // namespace ISO8211
