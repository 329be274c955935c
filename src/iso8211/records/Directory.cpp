#include "iso8211/records/Directory.h"

#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

void Directory::parse(std::uint8_t* leader) {
  const auto length = static_cast<std::int32_t>(readNumber(leader + 12, 5)) - kLeaderLength;
  m_start = m_currentEntry = leader + kLeaderLength;
  m_sizeOfFieldTag = leader[23] - '0';
  m_sizeOfFieldLength = leader[20] - '0';
  m_sizeOfFieldPosition = leader[21] - '0';
  m_entrySize = m_sizeOfFieldTag + m_sizeOfFieldLength + m_sizeOfFieldPosition;
  // A trailing partial entry is ignored. The reader has validated the leader; the guards
  // only keep a damaged one from giving a negative count.
  m_numEntries = m_entrySize > 0 && length > 1 ? (length - 1) / m_entrySize : 0;
  m_currentIndex = 0;
}

void Directory::seek(int index) {
  if (index != m_currentIndex) {
    m_currentEntry = m_start + static_cast<std::ptrdiff_t>(index) * m_entrySize;
    m_currentIndex = index;
  }
}

void Directory::setEntry(int index, std::uint64_t tagKey, int length, int position) {
  seek(index);
  std::uint8_t* p = m_currentEntry;
  // The packed tag's bytes are the tag's, NULs after it.
  for (int i = 0; i < m_sizeOfFieldTag; ++i)
    p[i] = i < 8 ? static_cast<std::uint8_t>(tagKey >> (8 * i)) : 0;
  p += m_sizeOfFieldTag;
  writeNumber(p, m_sizeOfFieldLength, static_cast<std::uint64_t>(length));
  writeNumber(p + m_sizeOfFieldLength, m_sizeOfFieldPosition, static_cast<std::uint64_t>(position));
}

}  // namespace ISO8211
