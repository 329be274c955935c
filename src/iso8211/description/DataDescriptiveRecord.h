#pragma once
// The data descriptive record (DDR): one field description per field tag that data records
// may use, and the lookup of a description by tag.
//
// A DDR read from a file does not change until the file frames another one. Its reading
// operations are const and change nothing: the lookup's cursor is the caller's, so that any
// number of threads may look descriptions up in one DDR at once, each with its own cursor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FileControlField.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

class DataDescriptiveRecord : public LogicalRecord {
 public:
  DataDescriptiveRecord() = default;
  ~DataDescriptiveRecord() override = default;

  // ---- reading ----
  int getNumDescriptions() const { return static_cast<int>(fields().size()); }
  const DataDescriptiveField& getDescription(int item) const {
    return static_cast<const DataDescriptiveField&>(*fields()[static_cast<std::size_t>(item)]);
  }
  // The description of that tag as a cyclic search of the descriptions from `cursor` finds
  // it: the one at the cursor, else the first one after it with exactly that tag, else the
  // first one with it; the cursor then stays on it. Null when no description has the tag;
  // a search from the first description then leaves the cursor at the end of the list
  // (getNumDescriptions()). A cursor starts at 0 and is one caller's: a lookup changes
  // nothing else. A DDR read from a file answers through an index (O(log n) per lookup,
  // O(1) when no two descriptions share a tag) with exactly what the search finds.
  const DataDescriptiveField* findDescription(const char* pszTag, std::size_t& cursor) const;
  // findDescription(field.getTag(), cursor), inline for the readers' walks: the field's tag
  // packed by one load.
  const DataDescriptiveField* findDescription(const Field& field, std::size_t& cursor) const {
    return findPacked(field.getTag(), field.getTagKey(), cursor);
  }
  // Whether no two descriptions share a tag, known from the index of a DDR read from a file:
  // findDescription then finds a tag's description whatever the cursor. Where tags repeat,
  // which one it finds depends on the lookups before it.
  bool hasUniqueTags() const { return m_uniqueTags && m_indexedFields == fields().size(); }
  // What the DDR last read holds that cannot be read as written, one sentence per problem
  // (see DataDescriptiveField::parseDescription), such as
  // `field C3IL: 4 labels but 2 format controls in "(b11,{3b24})"`. Empty for a sound DDR.
  // At most ProblemList::kMaxKept of them, then one sentence with the count of the rest.
  std::vector<std::string> getWarnings() const { return m_problems.sentences(); }
  // The file control field "0000" of the DDR, null when it has none; and its place among
  // the DDR's directory entries (0 when first).
  const FileControlField* getFileControl() const {
    return m_hasFileControl ? &m_fileControl : nullptr;
  }
  int getFileControlIndex() const { return m_fileControlIndex; }
  // The field control length of the DDR's leader (offset 10), -1 when it is no number.
  int getFieldControlLength() const;

  // findDescription with the record's own cursor, for one caller at a time: the writer, and
  // hosts that look descriptions up one by one. getCursor() is that cursor.
  const DataDescriptiveField* getDataDescriptiveField(const char* pszTag) {
    return findDescription(pszTag, m_currentField);
  }
  // The same for a tag whose packed form (packTag) is known: `key`.
  const DataDescriptiveField* getDataDescriptiveField(const char* pszTag, std::uint64_t key) {
    return findPacked(pszTag, key, m_currentField);
  }
  std::size_t getCursor() const { return m_currentField; }

  // ---- reading (the file object) ----
  // Takes the framing of the DDR record `framed` and builds one description per field of
  // it, passing over the file control field "0000".
  void readFields(const LogicalRecord& framed);
  // Also forgets the problems of the last DDR read.
  void reset();
  // How many times readFields made descriptions: a reader's cursor of lookups starts again
  // from the first description of each DDR read.
  std::uint64_t getReadCount() const { return m_readCount; }

  // ---- writing ----
  // The leader (LogicalRecord::Create), a new description, then the whole DDR into the
  // output at the write position.
  bool Create(int cInterchangeLevel, char cLeaderIdentifier, char cInlineCodeExtensionIndicator,
              char cVersionNumber, char cApplicationIndicator,
              const char* szExtendedCharacterSetIndicator, int cSizeOfFieldLength,
              int cSizeOfFieldPosition, int cSizeOfFieldTag) {
    return LogicalRecord::Create(cInterchangeLevel, cLeaderIdentifier,
                                 cInlineCodeExtensionIndicator, cVersionNumber,
                                 cApplicationIndicator, szExtendedCharacterSetIndicator,
                                 cSizeOfFieldLength, cSizeOfFieldPosition, cSizeOfFieldTag);
  }
  DataDescriptiveField& addField(const char* tag, const FieldControl& fieldControl,
                                 const char* name, const char* arrayDescriptor,
                                 const char* formatText);
  // A description as stored (DataDescriptiveField::defineStored), written back unchanged.
  DataDescriptiveField& addStoredField(const char* tag, const std::uint8_t* data,
                                       std::int32_t length, int fieldControlLength);
  // The file control field to write, as the directory entry `index` (0: first; past the
  // descriptions: last); its tag is as many '0' as the size of field tag.
  void setFileControl(const FileControlField& fileControl, int index = 0);
  // A DDR written back from one read: the leader that Create lays down is a copy of the
  // read one's, then its file control field and every description as stored, in order.
  // makeRecord then writes it. False when the read DDR has no leader or the output cannot
  // hold one.
  bool CreateFrom(const DataDescriptiveRecord& read);
  // The leader of CreateFrom alone, from its 24 characters at `leader`; no descriptions.
  bool CreateLeader(const std::uint8_t* leader) { return LogicalRecord::CreateFrom(leader, 'L'); }
  // False when the DDR cannot be described (also: descriptions whose field controls differ
  // in length, which the one field control length of the leader cannot give) or the output
  // cannot grow; nothing is written. The leader's field control length is that of the
  // descriptions' field controls.
  bool makeRecord();

 private:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t kEmptySlot = ~std::uint32_t{0};  // a free slot of m_slots

  // A tag as one number (packTag); tags are compared as these.
  struct TagEntry {
    std::uint64_t key;
    std::uint32_t position;  // in the field list
  };

  const DataDescriptiveField* at(std::size_t position) const {
    return static_cast<const DataDescriptiveField*>(fields()[position].get());
  }
  // findDescription(pszTag, cursor) for a tag packed as `key`: by the key alone when the
  // tags are unique and the index is in use.
  const DataDescriptiveField* findPacked(const char* pszTag, std::uint64_t key,
                                         std::size_t& cursor) const {
    if (m_uniqueTags && m_indexedFields == fields().size() && !fields().empty())
      return findUnique(key, cursor);
    return findDescription(pszTag, cursor);
  }
  const DataDescriptiveField* cyclicSearch(const char* pszTag, std::size_t& cursor) const;
  void buildIndex();
  // Names each tag that more than one description has (m_byTag sorted by tag).
  void noteRepeatedTags();

  // The slot a packed tag hashes to, in a table of 2^bits slots.
  static std::size_t slotOf(std::uint64_t key, int bits) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
  }
  // The lookup of a packed tag when the tags are unique and the index is in use.
  const DataDescriptiveField* findUnique(std::uint64_t key, std::size_t& cursor) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = slotOf(key, m_slotBits);; slot = (slot + 1) & mask) {
      const TagEntry& entry = m_slots[slot];
      if (entry.position == kEmptySlot) break;
      if (entry.key == key) {
        cursor = entry.position;
        return at(cursor);
      }
    }
    // A full cycle from the first description ends at the end of the list.
    if (cursor == 0 || cursor >= fields().size()) cursor = fields().size();
    return nullptr;
  }

  ProblemList m_problems;          // of the DDR last read
  FileControlField m_fileControl;  // read, or to write
  bool m_hasFileControl = false;
  int m_fileControlIndex = 0;
  std::uint64_t m_readCount = 0;
  std::size_t m_currentField = 0;  // the record's own lookup cursor
  // The descriptions sorted by tag, then position, and the tag of each by position; in use
  // while they cover exactly the field list that readFields built or makeRecord wrote
  // (addField drops them).
  std::vector<TagEntry> m_byTag;
  std::vector<std::uint64_t> m_tagKeys;
  std::size_t m_indexedFields = kNoIndex;
  // When no two descriptions share a tag, whatever the cursor a lookup finds the one with
  // that tag: a hash table of the tags (open addressing, at most half full) answers it.
  bool m_uniqueTags = false;
  std::vector<TagEntry> m_slots;
  int m_slotBits = 0;
};

}  // namespace ISO8211
