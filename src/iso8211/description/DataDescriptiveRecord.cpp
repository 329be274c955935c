/*
 * Turns the framed fields of a DDR into parsed descriptions and answers lookups by tag. Reading
 * builds the description list first, then an index over it: a list sorted by tag and position,
 * plus a hash table when no tag repeats. Lookups use the index only while the field count it
 * recorded matches the list, and otherwise walk the descriptions in a circle. Both ways must
 * return the same description and leave the caller's cursor at the same place, since with repeated
 * tags the next result depends on it.
 */
#include "iso8211/description/DataDescriptiveRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iso8211/bytes/MessageText.h"

namespace ISO8211 {

namespace {

constexpr char kFileControlTag[] = "0000";  // the file control field: no description

}  // namespace

// m_readCount is left as it is, so a count taken before the reset still differs after the next
// readFields.
void DataDescriptiveRecord::reset() {
  LogicalRecord::reset();
  m_problems.clear();
  m_hasFileControl = false;
  m_fileControlIndex = 0;
}

// Without a leader the result is -1, which a caller can tell from a length of 00.
int DataDescriptiveRecord::getFieldControlLength() const {
  return m_leader ? static_cast<int>(readNumber(m_leader + 10, 2)) : -1;
}

void DataDescriptiveRecord::readFields(const LogicalRecord& framed) {
  ++m_readCount;
  clearFields();
  takeFraming(framed);
  m_problems.clear();
  m_currentField = 0;
  // Until buildIndex runs again, the old index must not answer for the new list.
  m_indexedFields = kNoIndex;
  m_hasFileControl = false;
  m_fileControlIndex = 0;

  // Field control length: two digits at leader offset 10, as the reader has checked.
  const std::int64_t fieldControlLength = readNumber(m_leader + 10, 2);
  if (fieldControlLength == 0) {
    m_problems.add(
        "DDR leader: field control length 00, so no description has field controls and none "
        "is read as elementary");
  }

  // One description per field of the record, but the file control field.
  std::vector<std::unique_ptr<Field>>& descriptions = fields();
  descriptions.reserve(static_cast<std::size_t>(framed.getFieldCount()));
  for (int i = 0; i < framed.getFieldCount(); ++i) {
    const Field& field = *framed.getField(i);
    const char* tag = field.getTag();
    if (std::strcmp(tag, kFileControlTag) == 0) {
      if (!m_hasFileControl) {
        m_fileControl.parse(field.getData(), field.getLength(),
                            static_cast<int>(fieldControlLength), m_directory.getSizeOfFieldTag());
        m_hasFileControl = true;
        // The number of descriptions kept so far is the field's place: after two descriptions it
        // is 2. Further "0000" fields are dropped, and the first one stays.
        m_fileControlIndex = static_cast<int>(descriptions.size());
      }
      continue;
    }
    auto description = std::make_unique<DataDescriptiveField>();
    // Assigns only the Field part, tag and data included; parseDescription then fills the rest
    // from it, so this has to come first.
    static_cast<Field&>(*description) = field;
    // A file control field of shorter tags ("000" in ADRG files) is no description, and
    // writers lay its field controls out as they like.
    const bool fileControl = std::strspn(tag, "0") == std::strlen(tag);
    description->parseDescription(static_cast<int>(fieldControlLength),
                                  fileControl ? nullptr : &m_problems);
    descriptions.push_back(std::move(description));
  }
  m_currentField = 0;  // the first description, or the end of an empty list
  buildIndex();
  if (!m_uniqueTags) noteRepeatedTags();
}

void DataDescriptiveRecord::noteRepeatedTags() {
  for (auto run = m_byTag.begin(); run != m_byTag.end();) {
    const auto end = std::find_if(run, m_byTag.end(),
                                  [run](const TagEntry& entry) { return entry.key != run->key; });
    if (end - run > 1)
      m_problems.add("field " + tagText(fields()[run->position]->getTag()) + ": " +
                     std::to_string(end - run) +
                     " descriptions of the tag; a field of it is read by the one that a search "
                     "from the description last found reaches first");
    run = end;
  }
}

void DataDescriptiveRecord::buildIndex() {
  m_tagKeys.resize(fields().size());
  m_byTag.resize(fields().size());
  for (std::size_t i = 0; i < fields().size(); ++i) {
    m_tagKeys[i] = fields()[i]->getTagKey();
    m_byTag[i] = TagEntry{m_tagKeys[i], static_cast<std::uint32_t>(i)};
  }
  // Equal tags are ordered by position, which the binary searches in findDescription and the runs
  // in noteRepeatedTags rely on.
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
    // Keeps at least half the slots empty, so probing for an absent tag always meets an empty one
    // and stops. With 20 descriptions the size grows from 16 to 64 slots; up to 8 stay at 16.
    while ((std::size_t{1} << m_slotBits) < 2 * fields().size())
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
  m_indexedFields = fields().size();
}

const DataDescriptiveField* DataDescriptiveRecord::findDescription(const char* pszTag,
                                                                   std::size_t& cursor) const {
  if (pszTag == nullptr || fields().empty()) return nullptr;
  if (m_indexedFields != fields().size()) return cyclicSearch(pszTag, cursor);

  // What the cyclic search finds: the description at the cursor, else the first one with
  // that tag after the cursor, else the first one with that tag.
  const std::size_t count = fields().size();
  const std::size_t start = cursor < count ? cursor : 0;
  const std::uint64_t key = packTag(pszTag);
  if (m_uniqueTags) return findUnique(key, cursor);
  if (m_tagKeys[start] == key) {
    cursor = start;
    return at(start);
  }
  const auto before = [](const TagEntry& entry, const TagEntry& wanted) {
    return entry.key != wanted.key ? entry.key < wanted.key : entry.position < wanted.position;
  };
  // Finds the tag's first entry at or after start, and failing that its first entry overall. With
  // the tag at positions 2 and 5, start 3 gives 5, while start 6 wraps round to 2.
  auto found = std::lower_bound(m_byTag.begin(), m_byTag.end(),
                                TagEntry{key, static_cast<std::uint32_t>(start)}, before);
  if (found == m_byTag.end() || found->key != key) {
    found = std::lower_bound(m_byTag.begin(), found, TagEntry{key, 0}, before);
  }
  if (found == m_byTag.end() || found->key != key) {
    // A full cycle from the first description ends at the end of the list.
    if (start == 0) cursor = count;
    // From any other start the cursor stays put, as a full circle would bring it back there.
    return nullptr;
  }
  cursor = found->position;
  return at(cursor);
}

// The cursor itself is the loop variable, so it rests on the match; n limits the walk to one visit
// per description.
const DataDescriptiveField* DataDescriptiveRecord::cyclicSearch(const char* pszTag,
                                                                std::size_t& cursor) const {
  for (std::size_t n = 0; n < fields().size(); ++n) {
    if (cursor >= fields().size()) cursor = 0;
    if (std::strcmp(fields()[cursor]->getTag(), pszTag) == 0) return at(cursor);
    ++cursor;
  }
  return nullptr;
}

}  // namespace ISO8211
