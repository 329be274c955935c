#pragma once
// A field of a logical record: its tag and its bytes, field terminator included. A field
// read from a file points into the mapping; nothing is copied.

#include <cstdint>

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/bytes/Terminators.h"

namespace ISO8211 {

constexpr int kMaxTagLength = 7;  // m_tag holds up to 7 characters and NUL

// A tag as one number, so that tags compare at a stroke: its characters up to the first NUL
// (at most kMaxTagLength), the first in the low byte, zero after. Two tags pack alike
// exactly when strcmp finds them equal. A text of more characters, which no tag equals,
// packs to kLongTag.
constexpr std::uint64_t kLongTag = ~std::uint64_t{0};
std::uint64_t packTag(const char* tag);

class Field {
 public:
  Field() = default;
  virtual ~Field() = default;
  Field(const Field& other);
  Field& operator=(const Field& other);

  const std::uint8_t* getData() const { return m_data; }
  // One past the last byte of the field (its terminator included): decoders never read
  // at or beyond it.
  const std::uint8_t* getDataEnd() const { return m_data + (m_length > 0 ? m_length : 0); }
  // Copies at most 7 characters of `tag`, up to its NUL, and terminates m_tag: m_tag is
  // then the tag packed (packTag), in the order of loadLittle64.
  void setTag(const char* tag, int length = kMaxTagLength);
  void setTag(const std::uint8_t* tag, int length) {
    setTag(reinterpret_cast<const char*>(tag), length);
  }
  // packTag(m_tag), by one load: the bytes from the first NUL on are cleared, whatever was
  // written there.
  std::uint64_t getTagKey() const {
    const std::uint64_t x = loadLittle64(m_tag);
    const std::uint64_t zeros = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    // The lowest flagged byte is the first NUL (m_tag[7] is one at the latest).
    return x & ((std::uint64_t{1} << (__builtin_ctzll(zeros) & ~7)) - 1);
  }

  char m_tag[kMaxTagLength + 1] = {};
  const std::uint8_t* m_data = nullptr;
  std::int32_t m_length = 0;
};

}  // namespace ISO8211
