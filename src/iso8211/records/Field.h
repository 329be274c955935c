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

// The tag whose `length` characters (0 to 8) lie at `bytes`, packed: its characters before
// the first NUL among them. All `length` bytes are read.
inline std::uint64_t packTagBytes(const std::uint8_t* bytes, int length) {
  std::uint64_t key = 0;
  if (length == 4) {
    key = loadLittle32(bytes);  // nearly every tag
  } else {
    for (int i = 0; i < length; ++i)
      key |= std::uint64_t{bytes[i]} << (8 * i);
  }
  // The lowest flagged byte is the first NUL; it and every byte after it become 0.
  const std::uint64_t nul = zeroBytes(key);
  return nul == 0 ? key : key & ((std::uint64_t{1} << (__builtin_ctzll(nul) & ~7)) - 1);
}

class Field {
 public:
  Field() = default;
  virtual ~Field() = default;
  Field(const Field& other) = default;
  Field& operator=(const Field& other) = default;

  // The tag, NUL-terminated: at most kMaxTagLength characters.
  const char* getTag() const { return m_tag; }
  // packTag(getTag()), by one load.
  std::uint64_t getTagKey() const { return loadLittle64(m_tag); }
  const std::uint8_t* getData() const { return m_data; }
  // Bytes of the field, its terminator included.
  std::int32_t getLength() const { return m_length; }
  // One past the last byte of the field (its terminator included): decoders never read
  // at or beyond it.
  const std::uint8_t* getDataEnd() const { return m_data + (m_length > 0 ? m_length : 0); }

  // Copies at most 7 characters of `tag`, up to its NUL, and terminates the tag: m_tag holds
  // the tag packed (packTag), in the order of loadLittle64, NULs after it.
  void setTag(const char* tag, int length = kMaxTagLength);
  // The tag of a directory entry: its `length` characters (1 to 7) up to the first NUL.
  void setTag(const std::uint8_t* tag, int length) {
    storeLittle64(m_tag, packTagBytes(tag, length));
  }
  // The tag packed (packTag): what setTag would make of its characters.
  void setTagKey(std::uint64_t key) { storeLittle64(m_tag, key); }
  // The field's bytes: `length` of them at `data`, its terminator included.
  void setData(const std::uint8_t* data, std::int32_t length) {
    m_data = data;
    m_length = length;
  }

 private:
  char m_tag[kMaxTagLength + 1] = {};
  const std::uint8_t* m_data = nullptr;
  std::int32_t m_length = 0;
};

}  // namespace ISO8211
