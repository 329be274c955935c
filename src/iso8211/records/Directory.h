#pragma once
// The directory of a logical record: fixed-size entries between the leader and the field
// area. Entry i gives the tag, length and position of field i; the directory ends with a
// field terminator.

#include <cstdint>

namespace ISO8211 {

constexpr int kLeaderLength = 24;  // record length .. entry map

class Directory {
 public:
  Directory() = default;
  virtual ~Directory() = default;

  // Sets every member from the leader at `leader`. The caller has checked that the leader's
  // numbers are digits and that the entry size is not 0.
  void parse(std::uint8_t* leader);
  // What parse sets, from the numbers of the leader that the reader has read already:
  // its entry map sizes and the number of whole entries.
  void set(std::uint8_t* leader, int sizeOfFieldLength, int sizeOfFieldPosition, int sizeOfFieldTag,
           std::int32_t numEntries) {
    m_start = m_currentEntry = leader + kLeaderLength;
    m_sizeOfFieldTag = sizeOfFieldTag;
    m_sizeOfFieldLength = sizeOfFieldLength;
    m_sizeOfFieldPosition = sizeOfFieldPosition;
    m_entrySize = sizeOfFieldTag + sizeOfFieldLength + sizeOfFieldPosition;
    m_numEntries = numEntries;
    m_currentIndex = 0;
  }
  void seek(int index);
  // Seeks `index`, then writes the tag given packed (packTag: exactly size-of-field-tag
  // bytes, NULs after a shorter tag, which read back as the same tag) and the length and
  // position as zero-padded numbers of their widths.
  void setEntry(int index, std::uint64_t tagKey, int length, int position);
  int getNumEntries() const { return m_numEntries; }
  // The first entry and the entry size.
  const std::uint8_t* getStart() const { return m_start; }
  std::int32_t getEntrySize() const { return m_entrySize; }
  std::int32_t getSizeOfFieldTag() const { return m_sizeOfFieldTag; }
  std::int32_t getSizeOfFieldLength() const { return m_sizeOfFieldLength; }
  std::int32_t getSizeOfFieldPosition() const { return m_sizeOfFieldPosition; }

 private:
  std::uint8_t* m_start = nullptr;
  std::int32_t m_numEntries = 0;
  std::int32_t m_entrySize = 0;
  std::int32_t m_currentIndex = 0;
  std::uint8_t* m_currentEntry = nullptr;
  std::int32_t m_sizeOfFieldTag = 0;
  std::int32_t m_sizeOfFieldLength = 0;
  std::int32_t m_sizeOfFieldPosition = 0;
};

}  // namespace ISO8211
