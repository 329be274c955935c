#pragma once
// The data descriptive record (DDR): one field description per field tag that data records
// may use, and the lookup of a description by tag.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

class DataDescriptiveRecord : public LogicalRecord {
 public:
  DataDescriptiveRecord() = default;
  ~DataDescriptiveRecord() override = default;

  // Takes the framing of the DDR record `framed` and builds one description per field of
  // it, passing over the file control field "0000".
  void readFields(const LogicalRecord& framed);
  // Also forgets the problems of the last DDR read.
  void reset();
  // What the DDR last read holds that cannot be read as written, one sentence per problem
  // (see DataDescriptiveField::parseDescription), such as
  // `field C3IL: 4 labels but 2 format controls in "(b11,{3b24})"`. Empty for a sound DDR.
  // At most ProblemList::kMaxKept of them, then one sentence with the count of the rest.
  std::vector<std::string> getWarnings() const { return m_problems.sentences(); }
  // A cyclic search from the cursor, which stays on a match; null when no description has
  // exactly that tag. A DDR read from a file answers through an index (O(log n) per lookup,
  // whatever the order of the lookups) with exactly what the cyclic search finds.
  DataDescriptiveField* getDataDescriptiveField(const char* pszTag);
  // getDataDescriptiveField(field.getTag()), inline for the readers' walks: the field's tag
  // packed by one load.
  DataDescriptiveField* findDescription(const Field& field) {
    if (m_uniqueTags && m_indexedFields == fields().size() && !fields().empty())
      return findUnique(field.getTagKey());
    return getDataDescriptiveField(field.getTag());
  }
  // Index of the description the next lookup compares first; getNumDescriptions() when the
  // cursor stands at the end of the list.
  std::size_t getCursor() const { return m_currentField; }
  int getNumDescriptions() const { return static_cast<int>(fields().size()); }
  DataDescriptiveField& getDescription(int item) {
    return static_cast<DataDescriptiveField&>(*fields()[static_cast<std::size_t>(item)]);
  }

  // Writing: the leader (LogicalRecord::Create), a new description, then the whole DDR into
  // the output at the write position.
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
  // False when the DDR cannot be described or the output cannot grow; nothing is written.
  bool makeRecord();

 private:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

  DataDescriptiveField* cyclicSearch(const char* pszTag);
  void buildIndex();

  static constexpr std::uint32_t kEmptySlot = ~std::uint32_t{0};  // a free slot of m_slots

  // The slot a packed tag hashes to, in a table of 2^bits slots.
  static std::size_t slotOf(std::uint64_t key, int bits) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
  }
  // The lookup of a packed tag when the tags are unique and the index is in use.
  DataDescriptiveField* findUnique(std::uint64_t key) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = slotOf(key, m_slotBits);; slot = (slot + 1) & mask) {
      const TagEntry& entry = m_slots[slot];
      if (entry.position == kEmptySlot) break;
      if (entry.key == key) {
        m_currentField = entry.position;
        return static_cast<DataDescriptiveField*>(fields()[m_currentField].get());
      }
    }
    // A full cycle from the first description ends at the end of the list.
    if (m_currentField == 0 || m_currentField >= fields().size()) m_currentField = fields().size();
    return nullptr;
  }

  // A tag as one number (packTag); tags are compared as these.
  struct TagEntry {
    std::uint64_t key;
    std::uint32_t position;  // in fields()
  };

  ProblemList m_problems;          // of the DDR last read
  std::size_t m_currentField = 0;  // the lookup cursor; fields().size() is the end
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
