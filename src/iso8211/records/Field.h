#pragma once
// A field of a logical record: its tag and its bytes, field terminator included. A field
// read from a file points into the mapping; nothing is copied.

#include <cstdint>

namespace ISO8211 {

constexpr std::uint8_t kFieldTerminator = 0x1E;  // ends the directory and every field
constexpr std::uint8_t kUnitTerminator = 0x1F;   // ends each delimited subfield value
constexpr int kMaxTagLength = 7;                 // m_tag holds up to 7 characters and NUL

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
  // Copies at most 7 characters of `tag`, up to its NUL, and terminates m_tag.
  void setTag(const char* tag, int length = kMaxTagLength);

  char m_tag[kMaxTagLength + 1] = {};
  const std::uint8_t* m_data = nullptr;
  std::int32_t m_length = 0;
};

}  // namespace ISO8211
