#include "iso8211/bytes/BitStream.h"

#include <cstring>

namespace ISO8211 {

namespace {

// Byte `pos` of the view; zero outside it, so no read leaves the field.
inline std::uint32_t byteAt(const BitStream& bs, std::int64_t pos) {
  return pos >= 0 && pos < bs.m_byteLength ? bs.m_pBits[pos] : 0u;
}

}  // namespace

std::uint32_t BitStream::getBitsLong(int index, int length, bool bMsof) const {
  if (length <= 0 || index < 0) return 0;
  const std::int64_t first = index / 8;
  const int skip = index % 8;
  // The window: the bytes the run touches, reversed as a whole when stored LSOF.
  const std::int64_t window = (skip + std::int64_t{length} + 7) / 8;

  if (skip == 0 && length % 8 == 0 && length <= 32 && first + window <= m_byteLength) {
    const std::uint8_t* bytes = m_pBits + first;
    std::uint32_t result = 0;
    for (std::int64_t i = 0; i < window; ++i)
      result = (result << 8) | bytes[bMsof ? i : window - 1 - i];
    return result;
  }

  // Bits [a, b) of the window in logical order. The 32-bit accumulation of a longer run
  // keeps only its last 32 bits, so start there.
  std::int64_t a = skip;
  const std::int64_t b = skip + std::int64_t{length};
  if (b - a > 32) a = b - 32;
  std::uint64_t acc = 0;
  for (std::int64_t i = a / 8; i <= (b - 1) / 8; ++i) {
    const std::int64_t physical = bMsof ? first + i : first + window - 1 - i;
    acc = (acc << 8) | byteAt(*this, physical);
  }
  acc >>= 8 * ((b - 1) / 8 + 1) - b;
  const int bits = static_cast<int>(b - a);
  if (bits < 32) acc &= (std::uint64_t{1} << bits) - 1;
  return static_cast<std::uint32_t>(acc);
}

std::int32_t BitStream::SignExtendLong(std::uint32_t dwData, int numBits) {
  const auto n = static_cast<unsigned>(numBits);
  if (n >= 32 || n == 0 || ((dwData >> (n - 1)) & 1u) == 0) {
    return static_cast<std::int32_t>(dwData);
  }
  const std::uint32_t magnitude = ~dwData & ((std::uint32_t{1} << n) - 1);
  return -1 - static_cast<std::int32_t>(magnitude);
}

void BitStream::getBitsString(int index, int length, std::uint8_t* obuf) const {
  const std::int64_t n = (std::int64_t{length} + 7) / 8;
  if (n <= 0) return;
  const std::int64_t last = n - 1;
  if (index < 0) {
    std::memset(obuf, 0, static_cast<std::size_t>(n));
    return;
  }
  const std::int64_t base = index / 8;
  const int skip = index % 8;

  if (skip == 0 && base + n <= m_byteLength) {
    const std::uint8_t* src = m_pBits + base;
    if (!m_msof) {
      std::memcpy(obuf, src, static_cast<std::size_t>(n));
    } else {
      for (std::int64_t k = 0; k < n; ++k)
        obuf[last - k] = src[k];
    }
    return;
  }

  // Byte k is the 8 bits from bit index + 8k, so an unaligned run takes the bits that
  // follow it; bytes beyond the view read as zero.
  for (std::int64_t k = 0; k < n; ++k) {
    std::uint32_t byte = byteAt(*this, base + k);
    if (skip != 0) byte = ((byte << skip) | (byteAt(*this, base + k + 1) >> (8 - skip))) & 0xFFu;
    obuf[m_msof ? last - k : k] = static_cast<std::uint8_t>(byte);
  }
}

}  // namespace ISO8211
