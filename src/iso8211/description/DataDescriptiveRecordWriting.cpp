// Building a new DDR in memory and writing it at the start of the output: the leader that
// Create laid down, one directory entry per description, then the descriptions.

#include <cstdint>
#include <memory>

#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

DataDescriptiveField& DataDescriptiveRecord::addField(const char* tag,
                                                      const FieldControl& fieldControl,
                                                      const char* name, const char* arrayDescriptor,
                                                      const char* formatText) {
  auto description = std::make_unique<DataDescriptiveField>();
  description->define(tag, fieldControl, name, arrayDescriptor, formatText);
  DataDescriptiveField& added = *description;
  fields().push_back(std::move(description));
  m_currentField = 0;
  m_indexedFields = kNoIndex;  // descriptions being built are found by the cyclic search
  return added;
}

bool DataDescriptiveRecord::makeRecord() {
  if (!m_leader) return false;
  // Every description is measured once, before anything reaches the directory.
  std::uint64_t longest = 0;
  std::uint64_t lastPosition = 0;
  std::uint64_t position = 0;
  for (auto& field : fields()) {
    const auto length =
        static_cast<std::uint64_t>(static_cast<DataDescriptiveField&>(*field).prepareDescription());
    if (length > longest) longest = length;
    lastPosition = position;
    position += length;
  }
  // The sizes given to Create (3 and 4) hold the usual DDR; a longer description or a later
  // position widens them rather than overflowing its place.
  if (!fitEntryMap(longest, lastPosition, true)) return false;

  std::uint8_t* fieldArea = completeRecord();
  if (!fieldArea) return false;
  std::uint8_t* cursor = fieldArea;
  for (auto& field : fields())
    static_cast<DataDescriptiveField&>(*field).writeDescription(cursor);
  m_currentField = 0;
  // The descriptions are complete: data records find theirs through the index.
  buildIndex();
  return true;
}

}  // namespace ISO8211
