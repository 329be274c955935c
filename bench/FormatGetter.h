#pragma once
// Which getter of Tamsel fits a value, as a host that knows the facade alone picks it: from
// the text getFormatString gives, such as b14, A(5) or B(40).

#include <string>

namespace bench {

enum class Kind { Int, Float, Text, WideText, Bytes, Skip };

// By the letter, and for a binary form by its type digit, the most common forms first.
// (The benchmarks' inputs hold no UCS-2 text.)
inline Kind kindOfFormat(const std::u16string& format) {
  if (format.empty()) return Kind::Skip;
  const char16_t letter = format[0];
  if (letter == u'b' || letter == u'B') {
    const char16_t type = format.size() > 1 ? format[1] : u'\0';
    if (type == u'1' || type == u'2') return Kind::Int;
    if (type >= u'3' && type <= u'5') return Kind::Float;
    return Kind::Bytes;
  }
  if (letter == u'A') return Kind::Text;
  if (letter == u'I') return Kind::Int;
  if (letter == u'R' || letter == u'S') return Kind::Float;
  if (letter == u'C') return Kind::Bytes;
  return Kind::Skip;
}

}  // namespace bench
