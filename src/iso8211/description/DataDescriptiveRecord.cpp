#include "iso8211/description/DataDescriptiveRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ISO8211 {

namespace {

constexpr char kFileControlTag[] = "0000";  // the file control field: no description

}  // namespace

void DataDescriptiveRecord::reset() {
  LogicalRecord::reset();
  m_problems.clear();
}

void DataDescriptiveRecord::readFields() {
  clearFields();
  m_problems.clear();
  m_currentField = 0;
  m_indexedFields = kNoIndex;
  if (m_leader == nullptr || m_recordStart == nullptr || m_fieldArea == nullptr) return;

  // Field control length: two digits at leader offset 10. Anything else is taken as the
  // usual nine.
  std::int64_t fieldControlLength = readNumber(m_leader + 10, 2);
  if (fieldControlLength < 0) fieldControlLength = FieldControl::kLength;
  if (fieldControlLength == 0) {
    m_problems.add(
        "DDR leader: field control length 00, so no description has field controls and none "
        "is read as elementary");
  }

  // Descriptions are cut to the record's own bytes, whatever the directory says.
  const std::int64_t recordLength = std::max<std::int32_t>(get_RecordLength(), 0);
  const std::int64_t areaLength = recordLength - (m_fieldArea - m_recordStart);

  const int numEntries = m_directory.getNumEntries();
  m_fields.reserve(static_cast<std::size_t>(std::max(numEntries, 0)));
  for (int i = 0; i < numEntries; ++i) {
    m_directory.seek(i);
    const char* tag = m_directory.getTag();
    if (tag == nullptr || std::strcmp(tag, kFileControlTag) == 0) continue;

    auto description = std::make_unique<DataDescriptiveField>();
    description->setTag(tag);
    const std::int64_t position = m_directory.getFieldPosition();
    std::int64_t length = m_directory.getFieldLength();
    if (position < 0 || position > areaLength) {
      length = 0;  // outside the record: an empty description
    } else {
      length = std::clamp<std::int64_t>(length, 0, areaLength - position);
      description->m_data = m_fieldArea + position;
    }
    description->m_length = static_cast<std::int32_t>(length);
    // A file control field of shorter tags ("000" in ADRG files) is no description, and
    // writers lay its field controls out as they like.
    const bool fileControl = std::strspn(tag, "0") == std::strlen(tag);
    description->parseDescription(static_cast<int>(fieldControlLength),
                                  fileControl ? nullptr : &m_problems);
    m_fields.push_back(std::move(description));
  }
  m_currentField = 0;  // the first description, or the end of an empty list
  buildIndex();
}

void DataDescriptiveRecord::buildIndex() {
  m_tagKeys.resize(m_fields.size());
  m_byTag.resize(m_fields.size());
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    m_tagKeys[i] = m_fields[i]->getTagKey();
    m_byTag[i] = TagEntry{m_tagKeys[i], static_cast<std::uint32_t>(i)};
  }
  std::sort(m_byTag.begin(), m_byTag.end(), [](const TagEntry& a, const TagEntry& b) {
    return a.key != b.key ? a.key < b.key : a.position < b.position;
  });
  m_uniqueTags =
      std::adjacent_find(m_byTag.begin(), m_byTag.end(), [](const TagEntry& a, const TagEntry& b) {
        return a.key == b.key;
      }) == m_byTag.end();
  m_slots.clear();
  if (m_uniqueTags) {
    m_slotBits = 4;
    while ((std::size_t{1} << m_slotBits) < 2 * m_fields.size())
      ++m_slotBits;
    const std::size_t mask = (std::size_t{1} << m_slotBits) - 1;
    m_slots.assign(mask + 1, TagEntry{0, kEmptySlot});
    for (const TagEntry& entry : m_byTag) {
      std::size_t slot = slotOf(entry.key, m_slotBits);
      while (m_slots[slot].position != kEmptySlot)
        slot = (slot + 1) & mask;
      m_slots[slot] = entry;
    }
  }
  m_indexedFields = m_fields.size();
}

DataDescriptiveField* DataDescriptiveRecord::getDataDescriptiveField(const char* pszTag) {
  if (pszTag == nullptr || m_fields.empty()) return nullptr;
  if (m_indexedFields != m_fields.size()) return cyclicSearch(pszTag);

  // What the cyclic search finds: the description at the cursor, else the first one with
  // that tag after the cursor, else the first one with that tag.
  const std::size_t count = m_fields.size();
  const std::size_t start = m_currentField < count ? m_currentField : 0;
  const std::uint64_t key = packTag(pszTag);
  if (m_uniqueTags) return findUnique(key);
  if (m_tagKeys[start] == key) {
    m_currentField = start;
    return static_cast<DataDescriptiveField*>(m_fields[start].get());
  }
  const auto before = [](const TagEntry& entry, const TagEntry& wanted) {
    return entry.key != wanted.key ? entry.key < wanted.key : entry.position < wanted.position;
  };
  auto found = std::lower_bound(m_byTag.begin(), m_byTag.end(),
                                TagEntry{key, static_cast<std::uint32_t>(start)}, before);
  if (found == m_byTag.end() || found->key != key) {
    found = std::lower_bound(m_byTag.begin(), found, TagEntry{key, 0}, before);
  }
  if (found == m_byTag.end() || found->key != key) {
    // A full cycle from the first description ends at the end of the list.
    if (start == 0) m_currentField = count;
    return nullptr;
  }
  m_currentField = found->position;
  return static_cast<DataDescriptiveField*>(m_fields[m_currentField].get());
}

DataDescriptiveField* DataDescriptiveRecord::cyclicSearch(const char* pszTag) {
  for (std::size_t n = 0; n < m_fields.size(); ++n) {
    if (m_currentField >= m_fields.size()) m_currentField = 0;
    if (std::strcmp(m_fields[m_currentField]->m_tag, pszTag) == 0) {
      return static_cast<DataDescriptiveField*>(m_fields[m_currentField].get());
    }
    ++m_currentField;
  }
  return nullptr;
}

}  // namespace ISO8211
