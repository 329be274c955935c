#include "iso8211/bytes/Utf8Codec.h"

#include <cstring>

namespace ISO8211 {
namespace Utf8Codec {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, std::uint32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

}  // namespace

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

namespace {

constexpr std::uint32_t kIllFormed = 0xFFFFFFFF;

// Well-formed sequences follow the table of the Unicode standard: the second byte's range
// depends on the lead byte (it rules out overlongs, surrogates and values past U+10FFFF),
// every later byte is 80..BF. An ill-formed sequence stands for its maximal subpart: the
// longest prefix that could still have begun a well-formed sequence. The byte that breaks
// it is not consumed and starts the next sequence.
// The code point of the sequence at bytes[i] (i below length), or kIllFormed; i steps past
// the sequence or the subpart.
std::uint32_t sequenceAt(const std::uint8_t* bytes, std::size_t length, std::size_t& i) {
  const std::uint8_t lead = bytes[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int trail = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::uint32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++i;  // a continuation byte, C0, C1 or F5..FF on its own
    return kIllFormed;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < trail; ++k, ++j) {
    if (j >= length || bytes[j] < low || bytes[j] > high) {
      i = j;
      return kIllFormed;
    }
    c = (c << 6) | (bytes[j] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  i = j;
  return c;
}

}  // namespace

std::u16string decode(const std::uint8_t* bytes, std::size_t length) {
  std::u16string out;
  out.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const std::uint32_t c = sequenceAt(bytes, length, i);
    if (c == kIllFormed) {
      out += kReplacement;
    } else {
      appendUtf16(out, c);
    }
  }
  return out;
}

bool isWellFormed(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    // Eight ASCII bytes at a time: nearly every text of a chart.
    if (length - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (sequenceAt(bytes, length, i) == kIllFormed) return false;
  }
  return true;
}

}  // namespace Utf8Codec
}  // namespace ISO8211
