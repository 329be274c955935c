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

void Field::setTag(const char* tag, int length) {
  if (length > kMaxTagLength) length = kMaxTagLength;
  int i = 0;
  if (tag != nullptr) {
    for (; i < length && tag[i] != '\0'; ++i)
      m_tag[i] = tag[i];
  }
  for (int j = i; j <= kMaxTagLength; ++j)
    m_tag[j] = '\0';
}

}  // namespace ISO8211
