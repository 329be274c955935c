#include "iso8211/records/DataDescriptiveFile.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "iso8211/bytes/MessageText.h"
#include "iso8211/bytes/Utf8Codec.h"

namespace ISO8211 {

namespace {

bool isPadding(const std::uint8_t* p, std::uint32_t length) {
  return std::all_of(p, p + length,
                     [](std::uint8_t c) { return c == kFieldTerminator || c == ' ' || c == '\0'; });
}

}  // namespace

DataDescriptiveFile::DataDescriptiveFile()
    : m_currentDataRecord([this]() -> DataDescriptiveRecord& {
        // The data record takes its file from the DDR, which must belong to this file first.
        m_dataDescriptiveRecord.setFile(this);
        return m_dataDescriptiveRecord;
      }()) {}

DataDescriptiveFile::~DataDescriptiveFile() = default;

void DataDescriptiveFile::resetReading() {
  m_capacity = 0;
  m_writePosition = 0;
  m_readPosition = 0;
  m_reuseLeader = false;
  m_writing = false;
  m_atEnd = false;
  m_recordNumber = 0;
  m_recordOffset = 0;
  m_reusedLength = 0;
  m_lastError.clear();
  m_indexing = false;
  m_recordStarts.clear();
  m_framedEnd = 0;
  m_ddrRecords.clear();
  m_reuseRecord = 0;
  m_ddrInForce = 0;
}

bool DataDescriptiveFile::Open(std::u16string_view fileName, int mode) {
  resetReading();
  // The records point into the mapping that Open releases.
  m_dataDescriptiveRecord.reset();
  m_currentDataRecord.reset();
  const bool opened =
      MemoryMap::Open(fileName, mode == kModeReadCopy ? kModeReadCopy : kModeRead, 0);
  if (!opened) {
    m_lastError = "cannot open " + Utf8Codec::encode(fileName) + ": " + getLastFailure();
    return false;
  }
  if (!MapView()) {
    m_lastError = "cannot map " + Utf8Codec::encode(fileName) + ": " + getLastFailure();
    return true;
  }
  m_capacity = static_cast<std::uint32_t>(getSize());
  ReadRecord();
  return true;
}

bool DataDescriptiveFile::endReading(const std::string& problem) {
  m_atEnd = true;
  const std::uint8_t* start = getView() + m_readPosition;
  const std::uint32_t left = m_capacity - m_readPosition;
  // Some writers pad the last record, but never by a whole leader's worth: a longer run of
  // padding is what a writer that died before its next record leaves behind. A file has a
  // DDR before any tail.
  const bool padding = isPadding(start, left);
  if (padding && left < static_cast<std::uint32_t>(kLeaderLength) && m_recordNumber > 0) {
    return false;
  }
  // Its fields may have been filled in part before the damage was found.
  m_currentDataRecord.reset();
  m_lastError = "record " + std::to_string(m_recordNumber + 1) + " at byte offset " +
                std::to_string(m_readPosition) + ": " +
                (padding && left >= static_cast<std::uint32_t>(kLeaderLength)
                     ? std::to_string(left) + " bytes of padding where a record should start"
                     : problem);
  return false;
}

bool DataDescriptiveFile::ReadRecord() {
  if (m_atEnd || m_writing || getView() == nullptr) return false;
  if (m_readPosition >= m_capacity) {
    m_atEnd = true;
    return false;
  }
  std::uint8_t* start = getView() + m_readPosition;
  const std::uint32_t left = m_capacity - m_readPosition;
  LogicalRecord* target = &m_currentDataRecord;
  if (m_reuseLeader) {
    // Such a record is the field area of the R record's directory, nothing more.
    if (m_reusedLength <= 0) {
      return endReading("the reused leader and directory give the record no bytes");
    }
    if (static_cast<std::uint32_t>(m_reusedLength) > left) {
      return endReading("the record runs past the end of the file (record length " +
                        std::to_string(m_reusedLength) + " from the reused leader, " +
                        std::to_string(left) + " bytes left)");
    }
    // A sound record ends each field with a terminator; bytes that are all NUL or blank
    // are where a writer stopped, as a padding tail is for records with their own leader.
    if (std::all_of(start, start + m_reusedLength,
                    [](std::uint8_t c) { return c == '\0' || c == ' '; })) {
      return endReading("the record holds only NUL and blank bytes, no field terminator");
    }
    m_currentDataRecord.frameReused(start, m_reusedLength);
  } else {
    const bool isDescriptive = left >= static_cast<std::uint32_t>(kLeaderLength) && start[6] == 'L';
    if (m_recordNumber == 0 && left >= static_cast<std::uint32_t>(kLeaderLength) &&
        !isDescriptive) {
      return endReading("the leader identifier is " + quoteBytes(start + 6, 1) +
                        ", not the L of a data descriptive record");
    }
    // A DDR is framed apart, so that a damaged one leaves the descriptions in force as
    // they are.
    LogicalRecord& framed = isDescriptive ? m_framedDdr : m_currentDataRecord;
    const std::string problem = framed.frame(start, left, isDescriptive);
    if (!problem.empty()) return endReading(problem);
    if (isDescriptive) {
      m_dataDescriptiveRecord.readFields(m_framedDdr);
      target = &m_dataDescriptiveRecord;
    }
  }

  const std::int32_t length = target->get_RecordLength();
  ++m_recordNumber;
  m_recordOffset = m_readPosition;
  if (target == &m_dataDescriptiveRecord) {
    m_ddrInForce = m_recordNumber;
    if (m_indexing && m_recordNumber > m_recordStarts.size())
      m_ddrRecords.push_back(m_recordNumber);
  }
  if (!m_reuseLeader && target->getLeaderIdentifier() == 'R') {
    m_reuseLeader = true;
    m_reusedLength = length - static_cast<std::int32_t>(readNumber(start + 12, 5));
    if (m_indexing) m_reuseRecord = m_recordNumber;
  }
  m_readPosition += static_cast<std::uint32_t>(length);
  noteRecord();
  return true;
}

bool DataDescriptiveFile::failSeek(std::uint32_t offset, std::string why) {
  m_atEnd = true;
  m_currentDataRecord.reset();
  m_lastError = "cannot seek to byte offset " + std::to_string(offset) + ": " + why;
  return false;
}

bool DataDescriptiveFile::reframe(std::uint32_t number) {
  m_readPosition = m_recordStarts[number - 1];
  m_recordNumber = number - 1;
  m_reuseLeader = false;
  m_atEnd = false;
  m_lastError.clear();
  return ReadRecord();
}

bool DataDescriptiveFile::positionAt(std::uint32_t number, std::uint32_t offset) {
  // The DDR in force: the last one before the record. A DDR at the record replaces it
  // when it is framed.
  const auto ddr = std::lower_bound(m_ddrRecords.begin(), m_ddrRecords.end(), number);
  const bool isDdr = ddr != m_ddrRecords.end() && *ddr == number;
  const std::uint32_t ddrNumber = ddr == m_ddrRecords.begin() ? 0 : *(ddr - 1);
  if (!isDdr && ddrNumber != m_ddrInForce) {
    if (ddrNumber == 0) {
      // The first record, not framed yet: no DDR is in force before it.
      m_dataDescriptiveRecord.reset();
      m_ddrInForce = 0;
    } else if (!reframe(ddrNumber)) {
      return false;
    }
  }
  // After the R record, the data record must hold its leader, directory and fields (which
  // each reusing record moves to its own field area): they do while only reusing records
  // have been framed since it (any record framed from its own leader clears m_reuseLeader first,
  // and a damaged record or a failed seek empties the data record). No DDR follows the R record, so
  // the one in force is already there.
  const bool reuse = m_reuseRecord != 0 && number > m_reuseRecord;
  const bool holdsReusedLeader =
      reuse && m_reuseLeader &&
      m_currentDataRecord.getLeader() == getView() + m_recordStarts[m_reuseRecord - 1];
  if (reuse && !holdsReusedLeader && !reframe(m_reuseRecord)) return false;
  m_readPosition = offset;
  m_recordNumber = number - 1;
  m_reuseLeader = reuse;
  m_atEnd = false;
  m_lastError.clear();
  return true;
}

bool DataDescriptiveFile::SeekRecord(std::uint32_t offset) {
  if (m_writing || getView() == nullptr) {
    // Nothing to end: a file being written keeps its records as they are.
    m_lastError =
        "cannot seek to byte offset " + std::to_string(offset) + ": no file is open for reading";
    return false;
  }
  if (offset >= m_capacity) {
    return failSeek(offset, "the file has " + std::to_string(m_capacity) + " bytes");
  }
  if (!m_indexing) {
    // The first seek: from now on every record framed is kept, from the first record on.
    m_indexing = true;
    m_recordStarts.clear();
    m_ddrRecords.clear();
    m_reuseRecord = 0;
    m_framedEnd = 0;
  }
  // Records not framed yet are framed up to the offset, from the first after those known.
  if (offset >= m_framedEnd) {
    const auto known = static_cast<std::uint32_t>(m_recordStarts.size());
    if (!positionAt(known + 1, m_framedEnd)) return failSeek(offset, m_lastError);
    while (m_framedEnd <= offset && ReadRecord()) {
    }
    if (!m_lastError.empty()) {
      // ReadRecord stopped at the damaged record, before the offset or at it.
      const std::string problem = m_lastError;
      return failSeek(offset,
                      m_readPosition == offset ? problem : "reading stopped before it: " + problem);
    }
    if (m_framedEnd <= offset) {
      return failSeek(offset, "it lies past the last record, which ends at byte " +
                                  std::to_string(m_framedEnd));
    }
  }
  const auto at = std::upper_bound(m_recordStarts.begin(), m_recordStarts.end(), offset);
  if (at == m_recordStarts.begin()) return failSeek(offset, "no record begins there");
  const auto number = static_cast<std::uint32_t>(at - m_recordStarts.begin());
  if (*(at - 1) != offset) {
    return failSeek(offset, "no record begins there: it lies inside record " +
                                std::to_string(number) + ", which begins at byte offset " +
                                std::to_string(*(at - 1)));
  }
  if (!positionAt(number, offset)) return failSeek(offset, m_lastError);
  return true;
}

bool DataDescriptiveFile::Create(std::u16string_view fileName) {
  resetReading();
  m_currentDataRecord.reset();
  // The DDR keeps the descriptions the writer has built; only its framing goes.
  // The first 5,000,000 bytes keep remapping rare. Where a file-size limit or a full
  // device refuses them, the file starts at one leader and grows by what each record needs.
  m_growByRecord = !MemoryMap::Open(fileName, kModeWrite, kInitialOutputSize);
  if (m_growByRecord && !MemoryMap::Open(fileName, kModeWrite, kLeaderLength)) {
    m_lastError = "cannot create " + Utf8Codec::encode(fileName) + ": " + getLastFailure();
    return false;
  }
  m_capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(getSize(), kInitialOutputSize));
  m_writing = true;
  return true;
}

bool DataDescriptiveFile::ensureCapacity(std::uint32_t bytes) {
  if (!m_writing || getView() == nullptr) return false;
  const std::uint64_t needed = static_cast<std::uint64_t>(m_writePosition) + bytes;
  if (needed <= m_capacity) return true;
  if (needed > kMaxSize) {
    m_lastError = "cannot grow the output past 4 GiB";
    return false;
  }
  if (needed <= getSize()) {  // the last granularity unit of the mapping holds it
    m_capacity = static_cast<std::uint32_t>(getSize());
    return true;
  }
  // Growing by at least the initial size keeps remapping rare; when that passes a limit,
  // growing by just what is missing may still fit, and does from then on.
  const auto missing = static_cast<std::uint32_t>(needed - getSize());
  std::uint32_t size =
      missing < kInitialOutputSize && !m_growByRecord ? Grow(kInitialOutputSize) : 0;
  if (size == 0) {
    size = Grow(missing);
    m_growByRecord = m_growByRecord || size != 0;
  }
  if (size == 0) {
    m_lastError =
        "cannot grow the output to " + std::to_string(needed) + " bytes: " + getLastFailure();
    return false;
  }
  m_capacity = size;
  return true;
}

void DataDescriptiveFile::Close() {
  if (m_writing) {
    CloseAt(m_writePosition);
  } else {
    MemoryMap::Close();
  }
  m_writing = false;
  m_capacity = 0;
  m_readPosition = 0;
  m_atEnd = true;
}

void DataDescriptiveFile::Discard() {
  MemoryMap::Discard();
  m_writing = false;
  m_capacity = 0;
  m_readPosition = 0;
  m_atEnd = true;
}

}  // namespace ISO8211
