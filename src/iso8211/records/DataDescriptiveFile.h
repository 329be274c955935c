#pragma once
// One ISO/IEC 8211 file, opened for reading or created for writing. It maps the whole file
// and frames its logical records one after the other into two reused record objects: the
// data descriptive record (DDR) and the current data record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/bytes/MemoryMap.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

constexpr std::uint32_t kInitialOutputSize = 5000000;  // a new file's first mapping

class DataDescriptiveFile : public MemoryMap {
 public:
  DataDescriptiveFile();
  ~DataDescriptiveFile() override;

  using MemoryMap::Open;

  // Maps the file read-only and reads its first record; with kModeReadCopy, reads the
  // file into memory once instead (MemoryMap::Open); any other mode maps. False when the file
  // cannot be opened, mapped or copied; getLastError() then says why. A damaged first record, or
  // one whose leader identifier is not L (the DDR), leaves Open true and getLastError() set, and no
  // record to read.
  bool Open(std::u16string_view fileName, int mode = kModeRead);
  // Frames the next record into the DDR (leader identifier L) or the data record. False at
  // the end of the file, with getLastError() empty, or on a damaged record, with
  // getLastError() telling what was wrong, the record number and the byte offset; reading
  // ends there either way. A damaged record leaves the data record empty.
  //
  // A record is framed by its leader's record length, or by what its directory spans when
  // that is longer (some writers put a six-digit length into the five-digit place) or when
  // the length is 00000. Fewer than 24 bytes after the last record that are all field
  // terminators, blanks or NULs end the file without an error; 24 or more such bytes, where
  // a leader would fit, are what an interrupted writer leaves and end reading with
  // "record N at byte offset X: L bytes of padding where a record should start". A record
  // after an R leader that holds only NULs and blanks is taken as the start of such a tail.
  bool ReadRecord();
  // Moves the read position to the record that begins at byte `offset`, so that the next
  // ReadRecord frames it as a walk from the start would: under the DDR in force there, and
  // with the R leader and directory it reuses when it follows an R record. `offset` is one
  // getRecordOffset gave for this file, or of a DDR (0 rewinds).
  //
  // From the first seek on, the file keeps where every record it frames begins (four
  // bytes a record); the first seek frames the records from the start up to the offset,
  // a later one those past the furthest framed, once each: after that a seek costs the
  // framing of one record. A seek to 0 before a walk keeps the records the walk frames.
  //
  // Returns false when no sound record begins there (an offset inside a record or past
  // the last one, a damaged record at or before it, no file open for reading): reading
  // then ends and getLastError() says why.
  bool SeekRecord(std::uint32_t offset);
  // Creates or replaces the file and maps it for writing. False when it cannot; no file of
  // that name is then left. Only a regular file or a symbolic link is replaced (the link,
  // not its target); any other kind of file is refused and left as it is. The first
  // 5,000,000 bytes are reserved when they can be had; where a file-size limit or a full
  // device refuses them, the file grows by what each record needs instead.
  bool Create(std::u16string_view fileName);
  // Makes sure `bytes` more bytes fit at the write position, growing the mapping. False
  // when the file cannot grow (size limit, 4 GiB, full disk); the mapping is then unchanged.
  // Every address into the output must be recomputed after a call that returns true.
  bool ensureCapacity(std::uint32_t bytes);
  // Cuts a created file to the bytes written, then releases everything.
  void Close();
  // Releases everything and removes the file Create made (a write that is given up).
  void Discard();

  DataDescriptiveRecord& getDataDescriptiveRecord() { return m_dataDescriptiveRecord; }
  DataRecord& getCurrentDataRecord() { return m_currentDataRecord; }
  // Empty while all is well and at the end of the file. Writing: why the last Create or
  // ensureCapacity failed, such as "cannot grow the output to N bytes: no space left on
  // the device"; clearLastError forgets it.
  const std::string& getLastError() const { return m_lastError; }
  void clearLastError() { m_lastError.clear(); }
  // Of the record last framed by ReadRecord: its number (1 for the first record of the
  // file) and the offset of its first byte.
  std::uint32_t getRecordNumber() const { return m_recordNumber; }
  std::uint32_t getRecordOffset() const { return m_recordOffset; }

  std::uint32_t getWritePosition() const { return m_writePosition; }
  void advanceWritePosition(std::uint32_t bytes) { m_writePosition += bytes; }
  std::uint32_t getCapacity() const { return m_capacity; }
  bool isWriting() const { return m_writing; }

 private:
  void resetReading();
  // Stops reading at the record at m_readPosition: a clean end when the bytes left are
  // padding, otherwise a damaged record described by `problem`.
  bool endReading(const std::string& problem);
  // Of a record just framed: keeps where it begins, once seeking has begun, when it is the
  // first time it was framed.
  void noteRecord() {
    if (m_indexing && m_recordNumber > m_recordStarts.size()) {
      m_recordStarts.push_back(m_recordOffset);
      m_framedEnd = m_readPosition;
    }
  }
  // Sets the read position to record `number` (from 1), known to begin at `offset`, with
  // the DDR and the reused leader in force there, framing them again where the records
  // hold others. False, with m_lastError set, when one of them no longer frames.
  bool positionAt(std::uint32_t number, std::uint32_t offset);
  // Frames record `number` (a DDR or the R record) again, from its own leader.
  bool reframe(std::uint32_t number);
  // Ends reading after a seek that failed.
  bool failSeek(std::uint32_t offset, std::string why);

  std::uint32_t m_capacity = 0;
  std::uint32_t m_writePosition = 0;
  std::uint32_t m_readPosition = 0;
  bool m_reuseLeader = false;
  bool m_writing = false;
  bool m_growByRecord = false;  // the initial reservation, or a growth by it, was refused
  bool m_atEnd = false;
  std::uint32_t m_recordNumber = 0;
  std::uint32_t m_recordOffset = 0;
  std::int32_t m_reusedLength = 0;  // field area of each record that reuses the R leader
  std::string m_lastError;
  // Where a DDR is framed before it replaces the descriptions in force.
  LogicalRecord m_framedDdr;
  // What SeekRecord needs of the records framed so far, kept from the first seek on (a walk
  // that never seeks keeps nothing, so that its heap does not grow with the file): where
  // each begins in file order, so that record n begins at m_recordStarts[n - 1]; where the
  // last of them ends; the numbers of those that were DDRs; the number of the R record (0:
  // none). m_ddrInForce is the number of the record whose descriptions the DDR holds (0:
  // none).
  bool m_indexing = false;
  std::vector<std::uint32_t> m_recordStarts;
  std::uint32_t m_framedEnd = 0;
  std::vector<std::uint32_t> m_ddrRecords;
  std::uint32_t m_reuseRecord = 0;
  std::uint32_t m_ddrInForce = 0;
  DataDescriptiveRecord m_dataDescriptiveRecord;
  DataRecord m_currentDataRecord;
};

}  // namespace ISO8211
