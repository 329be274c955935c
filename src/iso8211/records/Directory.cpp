/*
 * Reads and writes directory entries in place in the record's own bytes, through a cursor on one
 * current entry. parse takes the entry layout from the leader and puts the cursor on entry 0; seek
 * moves it, and the getters decode whatever entry it stands on. The addresses point into the
 * caller's buffer, so parse must run again once that buffer moves.
 */
#include "iso8211/records/Directory.h"

#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

void Directory::parse(std::uint8_t* leader) {
  // A base address of 00047 leaves 23 bytes: with 11-byte entries, two entries and the terminator.
  m_length = static_cast<std::int32_t>(readNumber(leader + 12, 5)) - kLeaderLength;
  m_start = m_currentEntry = leader + kLeaderLength;
  m_haveTagCopy = false;
  m_sizeOfFieldTag = leader[23] - '0';
  m_sizeOfFieldLength = leader[20] - '0';
  m_sizeOfFieldPosition = leader[21] - '0';
  m_entrySize = m_sizeOfFieldTag + m_sizeOfFieldLength + m_sizeOfFieldPosition;
  // A trailing partial entry is ignored. The reader has validated the leader; the guards
  // only keep a damaged one from giving a negative count.
  m_numEntries = m_entrySize > 0 && m_length > 1 ? (m_length - 1) / m_entrySize : 0;
  m_currentIndex = 0;
}

// The index is not checked against the entry count; the caller keeps it in range.
void Directory::seek(int index) {
  if (index != m_currentIndex) {
    m_currentEntry = m_start + static_cast<std::ptrdiff_t>(index) * m_entrySize;
    m_haveTagCopy = false;
    m_currentIndex = index;
  }
}

// The pointer is good until getTag is next called after a seek or setEntry, which refills the same
// string.
const char* Directory::getTag() {
  if (!m_haveTagCopy) {
    m_tagCopy.assign(reinterpret_cast<const char*>(m_currentEntry),
                     static_cast<std::size_t>(m_sizeOfFieldTag));
    m_haveTagCopy = true;
  }
  return m_tagCopy.c_str();
}

int Directory::getFieldLength() const {
  return static_cast<int>(readNumber(m_currentEntry + m_sizeOfFieldTag, m_sizeOfFieldLength));
}

int Directory::getFieldPosition() const {
  return static_cast<int>(
      readNumber(m_currentEntry + m_sizeOfFieldTag + m_sizeOfFieldLength, m_sizeOfFieldPosition));
}

void Directory::setEntry(int index, std::uint64_t tagKey, int length, int position) {
  seek(index);
  // seek keeps the copy when the index is already current, yet the tag bytes change below.
  m_haveTagCopy = false;
  std::uint8_t* p = m_currentEntry;
  // The packed tag's bytes are the tag's, NULs after it.
  for (int i = 0; i < m_sizeOfFieldTag; ++i)
    p[i] = i < 8 ? static_cast<std::uint8_t>(tagKey >> (8 * i)) : 0;
  p += m_sizeOfFieldTag;
  writeNumber(p, m_sizeOfFieldLength, static_cast<std::uint64_t>(length));
  writeNumber(p + m_sizeOfFieldLength, m_sizeOfFieldPosition, static_cast<std::uint64_t>(position));
}

}  // namespace ISO8211
