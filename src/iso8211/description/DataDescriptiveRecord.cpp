#include "iso8211/description/DataDescriptiveRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ISO8211 {

namespace {

constexpr char kFileControlTag[] = "0000";  // the file control field: no description

}  // namespace

void DataDescriptiveRecord::readFields() {
  clearFields();
  m_currentField = 0;
  if (m_leader == nullptr || m_recordStart == nullptr || m_fieldArea == nullptr) return;

  // Field control length: two digits at leader offset 10. Anything else is taken as the
  // usual nine.
  std::int64_t fieldControlLength = readNumber(m_leader + 10, 2);
  if (fieldControlLength < 0) fieldControlLength = FieldControl::kLength;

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
    description->parseDescription(static_cast<int>(fieldControlLength));
    m_fields.push_back(std::move(description));
  }
  m_currentField = 0;  // the first description, or the end of an empty list
}

DataDescriptiveField* DataDescriptiveRecord::getDataDescriptiveField(const char* pszTag) {
  if (pszTag == nullptr || m_fields.empty()) return nullptr;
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
