#include "iso8211/bytes/Buffer.h"

namespace ISO8211 {

Buffer::~Buffer() {
  delete[] m_pBuffer;
}

std::uint8_t* Buffer::getBuffer(int size) {
  if (m_bufferSize >= size) return m_pBuffer;
  // Drop the old storage first so that a failed allocation leaves an empty, valid buffer.
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_bufferSize = 0;
  m_pBuffer = new std::uint8_t[static_cast<std::size_t>(size)];
  m_bufferSize = size;
  return m_pBuffer;
}

}  // namespace ISO8211
