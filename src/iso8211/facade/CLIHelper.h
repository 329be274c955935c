#pragma once
// Conversions at the boundary between host strings (UTF-16) and the library's narrow text.
// Narrow text from the file is ISO 8859-1 (byte b is U+00bb); host text becomes narrow text
// by keeping each code unit's low 8 bits. Fields whose escape sequence is "%/G" hold UTF-8,
// converted by the strict codec here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ISO8211 {
namespace CLIHelper {

// One narrow character per code unit: its low 8 bits (U+0000 and U+0100 give a zero byte).
std::string StringToStlString(std::u16string_view s);
// The code units up to, not including, the first U+0000.
std::u16string StringToCComBSTR(std::u16string_view s);
// The owned string as the host's string; taken by value, so a temporary moves through.
std::u16string BSTRToString(std::u16string s);
// Narrow text as ISO 8859-1. length -1: up to the first zero byte; a null text or length 0
// gives the empty string.
std::u16string A2WBSTR(const char* text, int length = -1);
// UTF-16 to UTF-8. With terminate, one zero byte ends the output. Unpaired surrogates
// become U+FFFD. A sizing pass checks the codec's output; on a difference the text
// "WideCharToMultiByte failed\n" goes to the diagnostic handler (Diagnostics.h) and the
// output is kept.
std::string Utf16ToUtf8(std::u16string_view s, bool terminate);
// UTF-8 up to the first zero byte (or the end) to UTF-16, the zero byte not included; each
// invalid sequence becomes U+FFFD. A sizing pass checks the codec's output; on a difference
// the text "MultiByteToWideChar failed\n" goes to the diagnostic handler and the output is
// kept.
std::u16string Utf8ToUtf16(const std::uint8_t* bytes, std::size_t length);
// Little-endian UTF-16 code units up to the first zero unit; an odd last byte is a unit
// whose high byte is zero.
std::u16string RawUtf16(const std::uint8_t* bytes, std::size_t length);

}  // namespace CLIHelper
}  // namespace ISO8211
