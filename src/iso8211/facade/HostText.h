#pragma once
// Host text (UTF-16, as the facades take and return it) to and from the bytes of other
// software: UTF-8, by the library's own strict codec, and ISO 8859-1, the narrow text of a
// file (byte b is U+00bb). A host text becomes narrow text by keeping each code unit's low
// 8 bits, as the writer stores narrow values.
//
//   ISO8211::Tamsel reader;
//   reader.open(ISO8211::HostText::fromUtf8(argv[1]));
//   std::cout << ISO8211::HostText::toUtf8(reader.getLastError()) << '\n';

#include <string>
#include <string_view>

namespace ISO8211 {

class HostText {
 public:
  HostText() = delete;

  // UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
  static std::string toUtf8(std::u16string_view text);
  // UTF-8 to UTF-16, every byte of `text` (zero bytes included). Each invalid sequence (a
  // stray continuation byte, a truncated or overlong sequence, a surrogate, a value above
  // U+10FFFF) becomes one U+FFFD.
  static std::u16string fromUtf8(std::string_view text);
  // One byte per code unit: its low 8 bits. Exact for text of U+0000 to U+00FF.
  static std::string toLatin1(std::u16string_view text);
  // One code unit per byte: byte b is U+00bb.
  static std::u16string fromLatin1(std::string_view text);
};

}  // namespace ISO8211
