/*
 * Packs tag text into the 64-bit key that fields store and compare, bounding how far the text is
 * read.
 */
#include "iso8211/records/Field.h"

#include <algorithm>
#include <cstring>

namespace ISO8211 {

std::uint64_t packTag(const char* tag) {
  if (tag == nullptr) return 0;
  // Looking at one character past the limit tells an 8-character text from a 7-character tag.
  const std::size_t length = strnlen(tag, kMaxTagLength + 1);
  if (length > static_cast<std::size_t>(kMaxTagLength)) return kLongTag;  // no tag is as long
  return packTagBytes(reinterpret_cast<const std::uint8_t*>(tag), static_cast<int>(length));
}

// A null tag or a length below 1 stores an empty tag.
void Field::setTag(const char* tag, int length) {
  const std::size_t n =
      tag == nullptr ? 0
                     : strnlen(tag, static_cast<std::size_t>(std::clamp(length, 0, kMaxTagLength)));
  storeLittle64(m_tag,
                packTagBytes(reinterpret_cast<const std::uint8_t*>(tag), static_cast<int>(n)));
}

}  // namespace ISO8211
