#pragma once
// The library's strict UTF-8 codec, used for host paths and for the text of fields whose
// escape sequence is "%/G".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ISO8211 {
namespace Utf8Codec {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string encode(std::u16string_view s);
// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void appendUtf8(std::string& out, std::uint32_t codePoint);
// UTF-8 to UTF-16. Each invalid sequence (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value above U+10FFFF) becomes one U+FFFD.
std::u16string decode(const std::uint8_t* bytes, std::size_t length);
// Whether decode would replace nothing: every sequence is well formed.
bool isWellFormed(const std::uint8_t* bytes, std::size_t length);

}  // namespace Utf8Codec
}  // namespace ISO8211
