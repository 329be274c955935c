#pragma once
// A grow-only scratch area: the value decoder hands decoded values back through it.
// Growing discards the old contents; it never shrinks.

#include <cstdint>

namespace ISO8211 {

class Buffer {
 public:
  Buffer() = default;
  virtual ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The storage when it already holds `size` bytes (contents kept); otherwise new storage
  // of exactly `size` bytes (contents undefined). A size of 0 or less on empty storage
  // gives null without allocating. Throws std::bad_alloc when the heap is exhausted.
  std::uint8_t* getBuffer(int size);

 protected:
  std::int32_t m_bufferSize = 0;
  std::uint8_t* m_pBuffer = nullptr;
};

}  // namespace ISO8211
