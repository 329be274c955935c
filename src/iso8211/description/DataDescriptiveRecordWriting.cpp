// Building a new DDR in memory and writing it at the start of the output: the leader that
// Create laid down, one directory entry per description (and the file control field, when
// there is one), then the descriptions.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

namespace {

constexpr int kMaxFieldControlLength = 99;  // two digits at leader offset 10

}  // namespace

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

DataDescriptiveField& DataDescriptiveRecord::addStoredField(const char* tag,
                                                            const std::uint8_t* data,
                                                            std::int32_t length,
                                                            int fieldControlLength) {
  auto description = std::make_unique<DataDescriptiveField>();
  description->defineStored(tag, data, length, fieldControlLength);
  DataDescriptiveField& added = *description;
  fields().push_back(std::move(description));
  m_currentField = 0;
  m_indexedFields = kNoIndex;
  return added;
}

void DataDescriptiveRecord::setFileControl(const FileControlField& fileControl, int index) {
  m_fileControl = fileControl;
  m_hasFileControl = true;
  m_fileControlIndex = index < 0 ? 0 : index;
}

bool DataDescriptiveRecord::CreateFrom(const DataDescriptiveRecord& read) {
  const std::uint8_t* leader = read.getLeader();
  if (leader == nullptr || !LogicalRecord::CreateFrom(leader, 'L')) return false;
  const int fieldControlLength = read.getFieldControlLength();
  if (const FileControlField* fileControl = read.getFileControl())
    setFileControl(*fileControl, read.getFileControlIndex());
  for (int i = 0; i < read.getNumDescriptions(); ++i) {
    const DataDescriptiveField& d = read.getDescription(i);
    addStoredField(d.getTag(), d.getData(), d.getLength(), fieldControlLength);
  }
  return true;
}

bool DataDescriptiveRecord::makeRecord() {
  if (!m_leader) return false;
  // One field control length in the leader serves every description.
  int controlLength = -1;
  for (const auto& field : fields()) {
    const int n = static_cast<const DataDescriptiveField&>(*field).getFieldControlLength();
    if (n < 0 || n > kMaxFieldControlLength || (controlLength >= 0 && n != controlLength))
      return false;
    controlLength = n;
  }

  // The file control field takes its place in the directory while the record is laid out.
  const bool fileControl = m_hasFileControl;
  const std::size_t fileControlAt =
      fileControl
          ? std::min<std::size_t>(static_cast<std::size_t>(m_fileControlIndex), fields().size())
          : 0;
  if (fileControl) {
    const int sizeOfFieldTag = m_leader[23] - '0';
    if (sizeOfFieldTag < 1 || sizeOfFieldTag > kMaxTagLength) return false;
    auto field = std::make_unique<Field>();
    field->setTag(std::string(static_cast<std::size_t>(sizeOfFieldTag), '0').c_str());
    const std::string& text = m_fileControl.getText();
    field->setData(reinterpret_cast<const std::uint8_t*>(text.data()),
                   static_cast<std::int32_t>(text.size()));
    fields().insert(fields().begin() + static_cast<std::ptrdiff_t>(fileControlAt),
                    std::move(field));
  }
  struct TakeOut {
    DataDescriptiveRecord& ddr;
    bool active;
    std::size_t at;
    ~TakeOut() {
      if (active) ddr.fields().erase(ddr.fields().begin() + static_cast<std::ptrdiff_t>(at));
    }
  } takeOut{*this, fileControl, fileControlAt};
  auto isFileControl = [&](std::size_t i) { return fileControl && i == fileControlAt; };

  // Every description is measured once, before anything reaches the directory.
  std::uint64_t longest = 0;
  std::uint64_t lastPosition = 0;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < fields().size(); ++i) {
    Field& field = *fields()[i];
    const auto length = static_cast<std::uint64_t>(
        isFileControl(i) ? field.getLength()
                         : static_cast<DataDescriptiveField&>(field).prepareDescription());
    if (length > longest) longest = length;
    lastPosition = position;
    position += length;
  }
  // The sizes given to Create (3 and 4) hold the usual DDR; a longer description or a later
  // position widens them rather than overflowing its place.
  if (!fitEntryMap(longest, lastPosition, true)) return false;
  if (controlLength >= 0) writeNumber(m_leader + 10, 2, static_cast<std::uint64_t>(controlLength));

  std::uint8_t* fieldArea = completeRecord();
  if (!fieldArea) return false;
  std::uint8_t* cursor = fieldArea;
  for (std::size_t i = 0; i < fields().size(); ++i) {
    if (isFileControl(i)) {
      const std::string& text = m_fileControl.getText();
      std::memcpy(cursor, text.data(), text.size());
      cursor += text.size();
    } else {
      static_cast<DataDescriptiveField&>(*fields()[i]).writeDescription(cursor);
    }
  }
  if (fileControl) {
    fields().erase(fields().begin() + static_cast<std::ptrdiff_t>(fileControlAt));
    takeOut.active = false;
  }
  m_currentField = 0;
  // The descriptions are complete: data records find theirs through the index.
  buildIndex();
  return true;
}

}  // namespace ISO8211
