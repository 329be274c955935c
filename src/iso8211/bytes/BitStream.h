#pragma once
// A read-only view of the bytes of one binary value, delivering any run of bits at any bit
// position as an integer or as a byte string. The view never reads past m_byteLength
// bytes (the end of the field being decoded): bits beyond it read as zero.

#include <cstdint>

namespace ISO8211 {

class BitStream {
 public:
  // `length`: bytes that may be read from `data`, up to the end of the field.
  BitStream(const std::uint8_t* data, int length, bool bMSOF)
      : m_pBits(data), m_byteLength(length < 0 ? 0 : length), m_msof(bMSOF) {}

  // `length` bits from bit `index`, in octet order bMsof; 32-bit arithmetic, so only the
  // last 32 bits taken survive.
  std::uint32_t getBitsLong(int index, int length, bool bMsof) const;
  std::uint32_t getBitsLong(int index, int length) const {
    return getBitsLong(index, length, m_msof);
  }
  static std::int32_t SignExtendLong(std::uint32_t dwData, int numBits);
  // Writes (length + 7) / 8 bytes to obuf, least significant byte first; any length.
  void getBitsString(int index, int length, std::uint8_t* obuf) const;

  const std::uint8_t* m_pBits;
  int m_byteLength;
  bool m_msof;
};

}  // namespace ISO8211
