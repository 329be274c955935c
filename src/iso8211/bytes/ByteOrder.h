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

inline void storeLittle64(void* p, std::uint64_t x) {
  if constexpr (!kLittleEndianHost) x = __builtin_bswap64(x);
  std::memcpy(p, &x, sizeof x);
}

inline void storeLittle32(void* p, std::uint32_t x) {
  if constexpr (!kLittleEndianHost) x = __builtin_bswap32(x);
  std::memcpy(p, &x, sizeof x);
}

}  // namespace ISO8211
