#pragma once
// A window of bytes presented in logical order: physical order when the value is stored
// most significant octet first, reversed otherwise.

#include <cstdint>

namespace ISO8211 {

class ByteConverter {
 public:
  // `length` is a bit count; the window spans (length + 7) / 8 bytes.
  ByteConverter(const std::uint8_t* byte, int length, bool bMSOF);
  const std::uint8_t& operator[](int i) const { return m_msof ? m_byte[i] : m_byte[m_last - i]; }

  const std::uint8_t* m_byte;
  int m_last;  // index of the last byte of the window
  bool m_msof;
};

}  // namespace ISO8211
