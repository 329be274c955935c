#pragma once
// The host's byte order, as one constant, and the loads and stores that every word-at-a-time
// search uses: a word read with loadLittle holds the byte at the lowest address in its low
// byte on every host, so counting trailing zero bits finds the first byte of interest.

#include <cstdint>
#include <cstring>

namespace ISO8211 {

constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline std::uint64_t loadLittle64(const void* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (!kLittleEndianHost) x = __builtin_bswap64(x);
  return x;
}

inline std::uint32_t loadLittle32(const void* p) {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (!kLittleEndianHost) x = __builtin_bswap32(x);
  return x;
}

// The high bit set in each zero byte of a word, the lowest exact (a byte above a zero byte
// may be flagged wrongly); 0 exactly when no byte is zero.
inline std::uint64_t zeroBytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  return (x - kOnes) & ~x & (kOnes << 7);
}

// The high bit set in exactly the zero bytes of a word.
inline std::uint64_t exactZeroBytes(std::uint64_t x) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((x & kLow) + kLow) | x | kLow);
}

inline void storeLittle64(void* p, std::uint64_t x) {
  if constexpr (!kLittleEndianHost) x = __builtin_bswap64(x);
  std::memcpy(p, &x, sizeof x);
}

inline void storeLittle32(void* p, std::uint32_t x) {
  if constexpr (!kLittleEndianHost) x = __builtin_bswap32(x);
  std::memcpy(p, &x, sizeof x);
}

}  // namespace ISO8211
