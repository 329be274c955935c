#include "iso8211/facade/CLIHelper.h"

#include <cstring>

#include "iso8211/bytes/Diagnostics.h"
#include "iso8211/bytes/Utf8Codec.h"

namespace ISO8211 {
namespace CLIHelper {

namespace {

bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The sizing pass of the UTF-16 to UTF-8 conversion: bytes the codec must produce.
std::size_t utf8Size(std::u16string_view s) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u < 0x80) {
      size += 1;
    } else if (u < 0x800) {
      size += 2;
    } else if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
      size += 4;
      ++i;
    } else {
      size += 3;  // also an unpaired surrogate, which becomes U+FFFD
    }
  }
  return size;
}

// The sizing pass of the UTF-8 to UTF-16 conversion: code units the strict decoding gives.
// A well-formed sequence gives one unit, two above U+FFFF; an ill-formed one gives one
// U+FFFD for its maximal subpart (the longest prefix that could still have begun a
// well-formed sequence), and the byte that breaks it starts the next sequence.
std::size_t utf16Size(const std::uint8_t* p, std::size_t n) {
  std::size_t size = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = p[i];
    int trail = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong below
      if (lead == 0xED) high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;   // overlong below
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF above
    }
    ++i;
    int got = 0;
    while (got < trail && i < n && p[i] >= low && p[i] <= high) {
      ++i;
      ++got;
      low = 0x80;
      high = 0xBF;
    }
    size += got == 3 ? 2 : 1;
  }
  return size;
}

}  // namespace

std::string StringToStlString(std::u16string_view s) {
  std::string text(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    text[i] = static_cast<char>(s[i] & 0xFF);
  return text;
}

std::u16string StringToCComBSTR(std::u16string_view s) {
  const std::size_t end = s.find(u'\0');
  return std::u16string(s.substr(0, end));
}

std::u16string BSTRToString(std::u16string s) {
  return s;
}

std::u16string A2WBSTR(const char* text, int length) {
  if (text == nullptr || length == 0) return std::u16string();
  const std::size_t size = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  // ISO 8859-1: byte b is U+00bb, one code unit per byte, so the sizing pass is the length.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  return std::u16string(bytes, bytes + size);
}

std::string Utf16ToUtf8(std::u16string_view s, bool terminate) {
  const std::size_t expected = utf8Size(s);
  std::string bytes = Utf8Codec::encode(s);
  if (bytes.size() != expected) emitDiagnostic("WideCharToMultiByte failed\n");
  if (terminate) bytes.push_back('\0');
  return bytes;
}

std::u16string Utf8ToUtf16(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return std::u16string();
  const void* nul = std::memchr(bytes, 0, length);
  if (nul != nullptr)
    length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
  const std::size_t expected = utf16Size(bytes, length);
  std::u16string text = Utf8Codec::decode(bytes, length);
  if (text.size() != expected) emitDiagnostic("MultiByteToWideChar failed\n");
  return text;
}

std::u16string RawUtf16(const std::uint8_t* bytes, std::size_t length) {
  std::u16string text;
  if (bytes == nullptr) return text;
  // An odd last byte is the low byte of a unit whose high byte is zero, as it is in the
  // two zero bytes that end every copied text value.
  text.reserve((length + 1) / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    const char16_t unit =
        static_cast<char16_t>(bytes[i] | (i + 1 < length ? bytes[i + 1] << 8 : 0));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace CLIHelper
}  // namespace ISO8211
