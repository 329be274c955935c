#pragma once
// An append-only byte accumulator grown in whole blocks of 8192 bytes. Each field being
// built for writing collects its encoded subfield values in one.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ISO8211 {

class IOBuffer {
 public:
  static constexpr std::int32_t kBlockSize = 8192;

  IOBuffer();  // 8192 zero bytes; throws std::bad_alloc
  ~IOBuffer();
  IOBuffer(const IOBuffer&) = delete;
  IOBuffer& operator=(const IOBuffer&) = delete;

  // Room for `length` more bytes after the bytes used, in whole blocks, new bytes zeroed;
  // the bytes used are unchanged. Throws std::bad_alloc when the heap cannot satisfy it,
  // keeping the old storage and contents.
  void grow(int length) {
    if (length > m_allocated - m_used) growBy(length);
  }
  std::uint8_t* getCurrentPointer() { return m_pBytes + m_used; }
  // The `length` bytes written at getCurrentPointer() after a grow are used from now on.
  void commit(int length) { m_used += length; }
  void push(char c) {
    grow(1);
    m_pBytes[m_used++] = static_cast<std::uint8_t>(c);
  }
  void push(const char* pData, int length) {
    grow(length);
    if (length <= 0 || pData == nullptr) return;
    std::memcpy(m_pBytes + m_used, pData, static_cast<std::size_t>(length));
    m_used += length;
  }
  // Takes the bytes from `length` on off again, zeroed as unused bytes are.
  void truncate(int length);
  // Empties the buffer for another field, as a new one would be: no byte used, the bytes
  // used zeroed again, and storage grown past one block given back for a single zeroed
  // block. Throws std::bad_alloc when that block cannot be had, keeping the old storage.
  void clear() {
    if (m_allocated > kBlockSize) {
      shrink();
    } else {
      if (m_used > 0) std::memset(m_pBytes, 0, static_cast<std::size_t>(m_used));
      m_used = 0;
    }
  }

  const std::uint8_t* data() const { return m_pBytes; }
  std::uint8_t* data() { return m_pBytes; }
  std::int32_t size() const { return m_used; }           // bytes used
  std::int32_t capacity() const { return m_allocated; }  // bytes allocated

 private:
  // grow when the room left is short of `length`.
  void growBy(int length);
  // clear for storage grown past one block.
  void shrink();

  std::int32_t m_allocated = 0;
  std::int32_t m_used = 0;
  std::uint8_t* m_pBytes = nullptr;
};

}  // namespace ISO8211
