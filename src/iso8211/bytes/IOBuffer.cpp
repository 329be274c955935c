/*
 * Keeps a calloc'd block whose bytes past m_used stay zero, so growing, shrinking and truncating
 * each restore that zeroed tail.
 */
#include "iso8211/bytes/IOBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ISO8211 {

IOBuffer::IOBuffer() {
  m_pBytes = static_cast<std::uint8_t*>(std::calloc(kBlockSize, 1));
  if (m_pBytes == nullptr) throw std::bad_alloc();
  m_allocated = kBlockSize;
}

IOBuffer::~IOBuffer() {
  std::free(m_pBytes);
}

void IOBuffer::growBy(int length) {
  // 64-bit so that a huge request cannot wrap into a small one.
  const std::int64_t needed = std::int64_t{length} + m_used - m_allocated;
  if (needed <= 0) return;
  // With 8192 allocated, 8190 used and length 10, needed is 8, which rounds up to one block,
  // giving 16384.
  const std::int64_t n = (needed + kBlockSize - 1) / kBlockSize * kBlockSize;
  const std::int64_t allocated = m_allocated + n;
  if (allocated > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  // realloc leaves the old block untouched when it fails, so nothing is lost.
  auto* p = static_cast<std::uint8_t*>(std::realloc(m_pBytes, static_cast<std::size_t>(allocated)));
  if (p == nullptr) throw std::bad_alloc();
  m_pBytes = p;
  m_allocated = static_cast<std::int32_t>(allocated);
  // realloc leaves the added bytes indeterminate; this also wipes bytes written past m_used but
  // not committed, so commit before growing again.
  std::memset(m_pBytes + m_used, 0, static_cast<std::size_t>(m_allocated - m_used));
}

void IOBuffer::shrink() {
  // Allocated before the old block is freed, so a throw changes nothing.
  auto* p = static_cast<std::uint8_t*>(std::calloc(kBlockSize, 1));
  if (p == nullptr) throw std::bad_alloc();
  std::free(m_pBytes);
  m_pBytes = p;
  m_allocated = kBlockSize;
  m_used = 0;
}

void IOBuffer::truncate(int length) {
  // Never extends: a negative length, or one at or past m_used, is ignored.
  if (length < 0 || length >= m_used) return;
  std::memset(m_pBytes + length, 0, static_cast<std::size_t>(m_used - length));
  m_used = length;
}

}  // namespace ISO8211
