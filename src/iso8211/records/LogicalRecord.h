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

class LogicalRecord {
 public:
  LogicalRecord() = default;
  virtual ~LogicalRecord();
  LogicalRecord(const LogicalRecord&) = delete;
  LogicalRecord& operator=(const LogicalRecord&) = delete;

  // The framed length when the reader gave one; otherwise the leader's record length, or
  // for 00000 the base address plus the end of the last directory entry; for a record that
  // reuses an earlier leader, that length less the base address.
  std::int32_t get_RecordLength() const;
  // The directory's entries.
  std::int32_t get_numFields() const { return m_directory.getNumEntries(); }
  // The fields the record holds: one per directory entry once read, one per added field
  // while it is built; and field `item` of them, null outside 0 .. getFieldCount() - 1.
  int getFieldCount() const { return static_cast<int>(m_fields.size()); }
  const Field* getField(int item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_fields.size()) return nullptr;
    return m_fields[static_cast<std::size_t>(item)].get();
  }
  char getLeaderIdentifier() const { return m_leader ? static_cast<char>(m_leader[6]) : '\0'; }
  const std::uint8_t* getLeader() const { return m_leader; }
  // The file the record belongs to, not owned.
  DataDescriptiveFile* getFile() const { return m_file; }

 protected:
  // ---- writing ----
  // Lays down a new leader at the owner file's write position (the position is not
  // advanced). False when the output cannot hold 24 more bytes.
  bool Create(int cInterchangeLevel, char cLeaderIdentifier, char cInlineCodeExtensionIndicator,
              char cVersionNumber, char cApplicationIndicator,
              const char* szExtendedCharacterSetIndicator, int cSizeOfFieldLength,
              int cSizeOfFieldPosition, int cSizeOfFieldTag);
  // Lays down a copy of the 24 characters of `leader` (a record read, whose leader is
  // written back) with `leaderIdentifier` at offset 6; record length and base address are
  // filled in when the record is completed. False when its entry map does not give its
  // sizes as digits, its size of field tag is not 1 to 7, or the output cannot hold 24
  // more bytes.
  bool CreateFrom(const std::uint8_t* leader, char leaderIdentifier);
  // Completes the record that Create began, from the fields (their tags and lengths,
  // terminators included) and the entry-map sizes already in the leader: writes base
  // address and record length, grows the output, advances the write position, re-parses
  // the directory, writes the directory terminator and every entry. A record longer than
  // 99,999 bytes gets record length 00000. Each empty field adds a field terminator after
  // the last field (readers count every field as a byte at least). Returns the field area,
  // where the caller copies field i at the sum of the lengths before it; null when the record
  // cannot be described (entry-map sizes not digits, a size of field tag outside 1..7, a tag longer
  // than it, a length or position too wide for its size, a base address over five digits, a record
  // of 2 GiB or more) or the output cannot grow, leaving the file and write position as they were.
  std::uint8_t* completeRecord();
  // What a record writer measured of the fields it completes a record with, a plain value
  // struct: the sum of their lengths, the longest, the position of the last, how many are
  // empty, and their packed tags (Field::getTagKey) ORed together.
  struct FieldMeasures {
    std::uint64_t total = 0;
    std::uint64_t longest = 0;
    std::uint64_t lastPosition = 0;
    std::uint64_t empty = 0;
    std::uint64_t tagBits = 0;
    // The next field's measures.
    void add(std::uint64_t length, std::uint64_t tagKey) {
      if (length > longest) longest = length;
      lastPosition = total;
      total += length;
      empty += length == 0 ? 1 : 0;
      tagBits |= tagKey;
    }
  };
  // completeRecord for fields that hold their bytes (Field::getData) and measure as
  // `measured` says: it checks the fields by their measures and copies each field's bytes
  // into the field area with its directory entry. False where completeRecord gives null.
  bool completeRecord(const FieldMeasures& measured);
  // Fits the entry map's size of field length and size of field position (leader offsets 20
  // and 21) to the digits that `longest` and `lastPosition` need, keeping sizes already
  // wider when `keepWider`. False, changing nothing, when a size would need two digits.
  bool fitEntryMap(std::uint64_t longest, std::uint64_t lastPosition, bool keepWider);
  // Lays `leader` down at the owner file's write position and frames it (no fields yet).
  bool layLeader(const std::uint8_t (&leader)[kLeaderLength]);

  // ---- reading (the file object) ----
  // Frames the record image at recordStart, which carries its own leader and directory,
  // after checking it against the `left` bytes of the file from there: every number of its
  // leader and directory a number, the directory and every field inside the record and the
  // file, and its fields one after the other. Fills one field per directory entry, reusing
  // the field objects of the last image, so that framing a record allocates nothing once
  // the file is under way. A record is framed by its leader's record length, or by what its
  // directory spans when that is longer or the length is 00000. Returns what is wrong, such
  // as "the field control length \"x9\" is not a number", or an empty text; a record that
  // fails holds nothing of use.
  std::string frame(std::uint8_t* recordStart, std::uint32_t left, bool isDescriptive);
  // Frames a record that reuses the leader and directory of the last record framed (an R
  // record): its field area of `length` bytes at recordStart.
  void frameReused(std::uint8_t* recordStart, std::int32_t length);
  // Takes the leader, directory and field area of a record framed by `frame`: the DDR,
  // which makes its descriptions of that record's fields.
  void takeFraming(const LogicalRecord& framed);
  // Destroys every field.
  void clearFields();
  // Forgets the record image and its fields: the record is empty as after construction.
  void reset();

  // The field list, owned.
  std::vector<std::unique_ptr<Field>>& fields() { return m_fields; }
  const std::vector<std::unique_ptr<Field>>& fields() const { return m_fields; }
  void setFile(DataDescriptiveFile* file) { m_file = file; }

  std::uint8_t* m_recordStart = nullptr;
  std::uint8_t* m_leader = nullptr;
  Directory m_directory;
  std::uint8_t* m_fieldArea = nullptr;
  std::int32_t m_framedLength = 0;  // 0: computed from the leader

 private:
  friend class DataDescriptiveFile;

  // completeRecord, from the measures of its fields when given (which are then copied).
  std::uint8_t* complete(const FieldMeasures* measured);

  // Makes m_fields hold `count` fields, reusing those it holds and the spare ones.
  void holdFields(std::size_t count);
  std::unique_ptr<Field> takeSpareField();

  std::vector<std::unique_ptr<Field>> m_fields;       // one per directory entry, owned
  DataDescriptiveFile* m_file = nullptr;              // not owned
  std::vector<std::unique_ptr<Field>> m_spareFields;  // fields of earlier images, for reuse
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
// 10^0 to 10^19: every power of ten a 64-bit value reaches.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();
// True when the value can be written in `width` digits.
inline bool fitsNumber(std::uint64_t value, int width) {
  if (width < 0) return false;
  return width >= 20 || value < kPowersOfTen[static_cast<std::size_t>(width)];
}
// False, writing nothing, when the value does not fit the width.
inline bool writeNumber(std::uint8_t* p, int width, std::uint64_t value) {
  if (!fitsNumber(value, width)) return false;
  int i = width;
  for (; value > 0xFFFFFFFFu; value /= 10)
    p[--i] = static_cast<std::uint8_t>('0' + value % 10);
  // Nearly every number of a leader or directory: in 32 bits, whose division is cheaper.
  for (auto small = static_cast<std::uint32_t>(value); i > 0; small /= 10)
    p[--i] = static_cast<std::uint8_t>('0' + small % 10);
  return true;
}

}  // namespace ISO8211
