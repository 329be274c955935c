/*
 * Converts between UTF-16 and UTF-8 one code point at a time: each pass decodes a character,
 * checks it and encodes it in the other form. The two functions share no state and return a new
 * string. Neither reports an error, so a caller sees bad input only as replacement characters.
 */
#pragma once
// The library takes and returns text as UTF-16 (std::u16string); these two conversions
// turn it into the UTF-8 of a terminal and a command line, and back. Malformed input
// becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace examples {

inline std::string toUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The low half is read only once i + 1 is known to be in range. The pair D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i steps over its second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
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
  return out;
}

inline std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // -1 marks bytes that cannot lead: continuation bytes 80 to BF, and C0 and C1, which could
    // begin only overlong forms.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    char32_t c = extra == 0   ? lead
                 : extra == 1 ? lead & 0x1F
                 : extra == 2 ? lead & 0x0F
                              : lead & 0x07;
    bool valid = extra >= 0 && lead <= 0xF4 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Testing valid first keeps an extra of -1 from indexing least. The minimum turns away
    // overlong forms: E0 80 80 decodes to 0, below 0x800.
    valid = valid && c >= least[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid) {
      out += u'\uFFFD';
      // Decoding resumes at the very next byte, so a cut-off E2 82 at the end gives two U+FFFD.
      ++i;
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      out += static_cast<char16_t>(c);
      i += static_cast<std::size_t>(extra) + 1;
    }
  }
  return out;
}

}  // namespace examples
