#pragma once
// A logical record: the 24-byte leader, the directory and the field area. Reading frames a
// record image that lies in the mapped file; writing lays down a leader at the file's write
// position and completes it once every field is known.

#include <cstdint>
#include <memory>
#include <vector>

#include "iso8211/records/Directory.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

class DataDescriptiveFile;

class LogicalRecord {
 public:
  LogicalRecord() = default;
  virtual ~LogicalRecord();
  LogicalRecord(const LogicalRecord&) = delete;
  LogicalRecord& operator=(const LogicalRecord&) = delete;

  // Lays down a new leader at the owner file's write position (the position is not
  // advanced). False when the output cannot hold 24 more bytes.
  bool Create(int cInterchangeLevel, char cLeaderIdentifier, char cInlineCodeExtensionIndicator,
              char cVersionNumber, char cApplicationIndicator,
              const char* szExtendedCharacterSetIndicator, int cSizeOfFieldLength,
              int cSizeOfFieldPosition, int cSizeOfFieldTag);
  // Frames the record image at recordStart; with reuse it keeps the leader and directory it
  // has and the field area begins at recordStart. The caller has validated the image.
  void attach(std::uint8_t* recordStart, bool reuse);
  virtual void readFields();
  void clearFields();
  std::int32_t get_RecordLength() const;
  std::int32_t get_numFields() const { return m_directory.getNumEntries(); }
  char getLeaderIdentifier() const { return m_leader ? static_cast<char>(m_leader[6]) : '\0'; }
  const std::uint8_t* getLeader() const { return m_leader; }

  std::vector<std::unique_ptr<Field>> m_fields;  // one per directory entry, owned
  DataDescriptiveFile* m_file = nullptr;         // not owned

 protected:
  // Completes the record that Create began, from m_fields (their m_tag and m_length,
  // terminators included) and the entry-map sizes already in the leader: writes base
  // address and record length, grows the output, advances the write position, re-parses
  // the directory, writes the directory terminator and every entry. A record longer than
  // 99,999 bytes gets record length 00000. Returns the field area, where the caller copies
  // field i at the sum of the lengths before it; null when the record cannot be described
  // or the output cannot grow, leaving the file and write position as they were.
  std::uint8_t* completeRecord();

  std::uint8_t* m_recordStart = nullptr;
  std::uint8_t* m_leader = nullptr;
  Directory m_directory;
  std::uint8_t* m_fieldArea = nullptr;
};

// Leader and directory numbers: unsigned ASCII decimal, zero-padded to their width.
// readNumber gives -1 when a character is not a digit.
std::int64_t readNumber(const std::uint8_t* p, int width);
// False when the value does not fit the width.
bool writeNumber(std::uint8_t* p, int width, std::uint64_t value);

}  // namespace ISO8211
