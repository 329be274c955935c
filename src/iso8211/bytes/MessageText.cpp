/*
 * Builds message text in one pass over the bytes; tagText falls back to quoteBytes, through
 * quoteText, at the first unsuitable character.
 */
#include "iso8211/bytes/MessageText.h"

namespace ISO8211 {

std::string quoteBytes(const std::uint8_t* p, std::size_t n, std::size_t maxBytes) {
  static const char kHex[] = "0123456789abcdef";
  // The limit counts input bytes, not output characters: an escaped byte takes four.
  const std::size_t shown = n < maxBytes ? n : maxBytes;
  std::string s = "\"";
  for (std::size_t i = 0; i < shown; ++i) {
    const std::uint8_t c = p[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 0xF];
    }
  }
  s += '"';
  if (shown < n) s += "...";
  return s;
}

std::string tagText(std::string_view tag) {
  for (const char c : tag) {
    // Space is quoted too; bytes from 0x80 fail one test whether char is signed or not.
    if (c < 0x21 || c > 0x7E) return quoteText(tag);
  }
  return std::string(tag);
}

}  // namespace ISO8211
