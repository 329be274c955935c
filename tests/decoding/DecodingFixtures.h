#pragma once
// Field bytes for the decoding tests, held exactly on the heap so that a read past the end
// of a field is caught by the address sanitizer.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace decoding {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t UT = 0x1F;  // unit terminator
constexpr std::uint8_t FT = 0x1E;  // field terminator

inline Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.reserve(a.size() + b.size());
  for (std::uint8_t byte : b)
    a.push_back(byte);
  return a;
}

// UCS-2, least significant byte first.
inline Bytes wide(const std::string& s) {
  Bytes b;
  for (char c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  return b;
}

// The bytes of one field and nothing after them.
struct Field {
  explicit Field(const Bytes& bytes)
      : size(bytes.size()), storage(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), storage.get());
    p = storage.get();
    end = p + size;
  }
  std::size_t consumed(const std::uint8_t* pos) const { return static_cast<std::size_t>(pos - p); }

  std::size_t size;
  std::unique_ptr<std::uint8_t[]> storage;
  const std::uint8_t* p;
  const std::uint8_t* end;
};

}  // namespace decoding
