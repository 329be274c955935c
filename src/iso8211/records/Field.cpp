#include "iso8211/records/Field.h"

namespace ISO8211 {

Field::Field(const Field& other) : m_data(other.m_data), m_length(other.m_length) {
  setTag(other.m_tag);
}

Field& Field::operator=(const Field& other) {
  if (this != &other) {
    setTag(other.m_tag);
    m_data = other.m_data;
    m_length = other.m_length;
  }
  return *this;
}

namespace {

// The first `length` characters of a tag (at most 8) up to its first NUL, the first in the
// low byte.
inline std::uint64_t packed(const char* tag, int length) {
  std::uint64_t key = 0;
  if (tag == nullptr) return key;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(tag[i]);
    if (c == 0) break;
    key |= std::uint64_t{c} << (8 * i);
  }
  return key;
}

}  // namespace

std::uint64_t packTag(const char* tag) {
  const std::uint64_t key = packed(tag, kMaxTagLength + 1);
  return key >> 56 == 0 ? key : kLongTag;  // eight characters are no tag
}

void Field::setTag(const char* tag, int length) {
  storeLittle64(m_tag, packed(tag, length < kMaxTagLength ? length : kMaxTagLength));
}

}  // namespace ISO8211
