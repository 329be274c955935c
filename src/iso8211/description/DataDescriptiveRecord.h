#pragma once
// The data descriptive record (DDR): one field description per field tag that data records
// may use, and the lookup of a description by tag.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

class DataDescriptiveRecord : public LogicalRecord {
 public:
  DataDescriptiveRecord() = default;
  ~DataDescriptiveRecord() override = default;

  // Builds one description per directory entry, passing over the file control field "0000".
  void readFields() override;
  // A cyclic search from the cursor, which stays on a match; null when no description has
  // exactly that tag. A DDR read from a file answers through an index (O(log n) per lookup,
  // whatever the order of the lookups) with exactly what the cyclic search finds.
  DataDescriptiveField* getDataDescriptiveField(const char* pszTag);
  // Index of the description the next lookup compares first; getNumDescriptions() when the
  // cursor stands at the end of the list.
  std::size_t getCursor() const { return m_currentField; }
  int getNumDescriptions() const { return static_cast<int>(m_fields.size()); }
  DataDescriptiveField& getDescription(int item) {
    return static_cast<DataDescriptiveField&>(*m_fields[static_cast<std::size_t>(item)]);
  }

  // Writing: a new description, then the whole DDR into the output at the write position.
  DataDescriptiveField& addField(const char* tag, const FieldControl& fieldControl,
                                 const char* name, const char* arrayDescriptor,
                                 const char* formatText);
  // False when the DDR cannot be described or the output cannot grow; nothing is written.
  bool makeRecord();

 private:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

  DataDescriptiveField* cyclicSearch(const char* pszTag);
  void buildIndex();

  // A tag as one number (packTag in the .cpp); tags are compared as these.
  struct TagEntry {
    std::uint64_t key;
    std::uint32_t position;  // in m_fields
  };

  std::size_t m_currentField = 0;  // the lookup cursor; m_fields.size() is the end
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
