#pragma once
// What the read walks fold every value they read into, so that a run can check that they
// read the same values.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench {

// Order-sensitive fold of every value read. The multiply stays off the chain that links one
// value to the next, so the fold costs the walk little.
class Checksum {
 public:
  void add(std::uint64_t v) {
    m_h += (v + 0x9E3779B97F4A7C15ULL) * m_k;
    m_k += 2;
  }
  void addInt(std::int32_t v) { add(static_cast<std::uint32_t>(v)); }
  void addDouble(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
  template <typename Unit>
  void addUnits(const Unit* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      add(static_cast<std::uint64_t>(p[i]) + 7);
    add(n);
  }
  // Little-endian UTF-16 up to the first zero unit, as the facade's wide getter reads it.
  void addWide(const std::uint8_t* p, std::size_t n) {
    std::size_t units = 0;
    for (; units * 2 + 1 < n; ++units) {
      const auto unit = static_cast<char16_t>(p[units * 2] | (p[units * 2 + 1] << 8));
      if (unit == 0) break;
      add(static_cast<std::uint64_t>(unit) + 7);
    }
    add(units);
  }
  std::uint64_t value() const { return m_h; }

 private:
  std::uint64_t m_h = 0xcbf29ce484222325ULL;
  std::uint64_t m_k = 1;  // odd, and different for every value
};

// The length of narrow text up to its first NUL, as the facade's text getter reads it:
// short texts (attribute values) by a loop, longer ones by memchr.
inline std::size_t textLength(const std::uint8_t* p, std::size_t n) {
  if (n > 16) {
    const void* nul = std::memchr(p, 0, n);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == 0) return i;
  }
  return n;
}

}  // namespace bench
