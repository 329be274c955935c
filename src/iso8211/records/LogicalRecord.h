#pragma once
// A logical record: the 24-byte leader, the directory and the field area. Reading frames a
// record image that lies in the mapped file; writing lays down a leader at the file's write
// position and completes it once every field is known.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "iso8211/records/Directory.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

class DataDescriptiveFile;

// The length and position of one field, as the reader read them from its directory entry
// while checking the record.
struct FieldSpan {
  std::int32_t length = 0;
  std::int32_t position = 0;
};

// The leader's numbers as the reader read them while checking the record: base address of
// field area, entry map sizes, and the number of whole directory entries.
struct LeaderNumbers {
  std::int32_t base = 0;
  std::int32_t sizeOfFieldLength = 0;
  std::int32_t sizeOfFieldPosition = 0;
  std::int32_t sizeOfFieldTag = 0;
  std::int32_t numEntries = 0;
};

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
  // A framedLength above 0 is the length the reader framed the record with (it may differ
  // from the leader's) and becomes get_RecordLength.
  void attach(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength = 0);
  virtual void readFields();
  // attach and readFields in one, for a plain record whose directory the reader has
  // checked: the fields come from `spans` (one per directory entry) instead of the
  // directory's numbers, and the plain field objects of the last image are reused in place.
  // The fields are those that attach and readFields give. Without reuse, `leader` holds
  // the numbers of the leader at recordStart, which are then not read again.
  void attachFramed(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength,
                    const FieldSpan* spans, const LeaderNumbers& leader);
  // The reader's one pass over a plain record that carries its own leader, for the entry
  // maps of nearly every file (size of field tag 4, sizes of field length and position 1
  // to 4): checks the leader, frames the record and fills its
  // fields as attachFramed does, reading each directory entry's numbers as it fills the
  // entry's field, and checks the record against the `left` bytes of the file from
  // recordStart as the reader does. Returns the framed length of a sound record; 0 for any
  // other, whose fields are then not to be used: the reader frames it the checked way.
  std::int32_t attachSound(std::uint8_t* recordStart, std::uint32_t left);
  // Destroys every field. Plain fields of a read record are kept aside and reused by the
  // next readFields, so that framing a record allocates nothing once the file is under way.
  void clearFields();
  // Forgets the record image and its fields: the record is empty as after construction.
  void reset();
  // The framed length when the reader gave one; otherwise the leader's record length, or
  // for 00000 the base address plus the end of the last directory entry; for a record that
  // reuses an earlier leader, that length less the base address.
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
  // (entry-map sizes not digits, a size of field tag outside 1..7, a length or position too
  // wide for its size, a base address over five digits, a record of 2 GiB or more) or the
  // output cannot grow, leaving the file and write position as they were.
  std::uint8_t* completeRecord();
  // Fits the entry map's size of field length and size of field position (leader offsets 20
  // and 21) to the digits that `longest` and `lastPosition` need, keeping sizes already
  // wider when `keepWider`. False, changing nothing, when a size would need two digits.
  bool fitEntryMap(std::uint64_t longest, std::uint64_t lastPosition, bool keepWider);

  std::uint8_t* m_recordStart = nullptr;
  std::uint8_t* m_leader = nullptr;
  Directory m_directory;
  std::uint8_t* m_fieldArea = nullptr;
  std::int32_t m_framedLength = 0;  // 0: computed from the leader

 private:
  void frame(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength);
  // Sets the framing of a record with its own leader from the numbers the reader read.
  void frameFrom(std::uint8_t* recordStart, std::int32_t framedLength, const LeaderNumbers& leader);
  // Makes m_fields hold `count` fields, reusing those it holds and the spare ones; the
  // caller replaces those that are not plain fields.
  void holdFields(std::size_t count);
  // The first step of holdFields: parks the fields under their count and takes those
  // parked under `count`.
  void swapParkedFields(std::size_t count);
  std::unique_ptr<Field> takeSpareField();

  std::vector<std::unique_ptr<Field>> m_spareFields;  // cleared plain fields, for reuse
  // The fields of the last records of fewer than kParkedCounts fields, each count's
  // under that count, so that records whose field counts alternate swap them in and out
  // of m_fields whole. The slot of the count m_fields holds is empty. Made by the first
  // record read that needs it: records being written have none.
  static constexpr std::size_t kParkedCounts = 32;
  using ParkedFields = std::array<std::vector<std::unique_ptr<Field>>, kParkedCounts>;
  std::unique_ptr<ParkedFields> m_parkedFields;
};

constexpr std::int64_t kMaxLeaderNumber = 99999;  // record length and base address: 5 digits

// Leader and directory numbers: unsigned ASCII decimal, zero-padded to their width.
// readNumber gives -1 when a character is not a digit (width 0 reads 0).
inline std::int64_t readNumber(const std::uint8_t* p, int width) {
  std::int64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const unsigned digit = static_cast<unsigned>(p[i]) - '0';
    if (digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}
// False, writing nothing, when the value does not fit the width.
bool writeNumber(std::uint8_t* p, int width, std::uint64_t value);
// True when the value can be written in `width` digits.
bool fitsNumber(std::uint64_t value, int width);

}  // namespace ISO8211
