/*
 * Converts host text through the strict UTF-8 codec or byte by byte as ISO 8859-1, keeping no
 * state between calls.
 */
#include "iso8211/facade/HostText.h"

#include <cstdint>

#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/facade/CLIHelper.h"

namespace ISO8211 {

std::string HostText::toUtf8(std::u16string_view text) {
  return Utf8Codec::encode(text);
}

std::u16string HostText::fromUtf8(std::string_view text) {
  return Utf8Codec::decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string HostText::toLatin1(std::u16string_view text) {
  return CLIHelper::StringToStlString(text);
}

std::u16string HostText::fromLatin1(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  // The cast keeps byte E9 as U+00E9; where char is signed, widening it directly would give
  // U+FFE9.
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

}  // namespace ISO8211
