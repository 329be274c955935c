// Building a data record field by field and writing it at the file's write position, with
// an entry map fitted to its longest field and its last field position.

#include <cstdint>
#include <cstring>
#include <memory>

#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

namespace {

// A field of UCS-2 text ends with a two-byte terminator, which its readers expect; a
// whole field gets none.
int terminatorWidth(const DataField& field) {
  return field.getDescription() && field.getDescription()->getFieldControl().isUcs2() ? 2 : 1;
}
int addedTerminator(const DataField& field) {
  return field.isWhole() ? 0 : terminatorWidth(field);
}

}  // namespace

DataField* DataRecord::AddField(const char* szTag) {
  return AddField(
      szTag, m_pDescriptiveRecord ? m_pDescriptiveRecord->getDataDescriptiveField(szTag) : nullptr);
}

DataField* DataRecord::AddField(const char* szTag, const DataDescriptiveField* description) {
  return addField(szTag, description);
}

[[gnu::always_inline]] inline DataField* DataRecord::addField(
    const char* szTag, const DataDescriptiveField* description) {
  std::unique_ptr<DataField> field;
  if (m_spareDataFields.empty()) {
    field = std::make_unique<DataField>(description);
  } else {
    // A field of a record written before: made as a new one would be, its buffer kept.
    field.reset(static_cast<DataField*>(m_spareDataFields.back().release()));
    m_spareDataFields.pop_back();
    field->startOver(description);
  }
  // The description found for the tag has that tag.
  if (description)
    field->setTagKey(description->getTagKey());
  else
    field->setTag(szTag ? szTag : "");
  DataField* added = field.get();
  fields().push_back(std::move(field));
  return added;
}

DataField* DataRecord::AddField(const DataDescriptiveField& description, std::size_t index) {
  if (index >= m_expectedValues.size() || m_expectedValues[index].empty())
    makeExpectedValues(description, index);
  const std::vector<ExpectedValue>& values = m_expectedValues[index];
  DataField* field = addField(nullptr, &description);
  field->setExpectedValues(values.data(), static_cast<std::uint32_t>(values.size()));
  return field;
}

void DataRecord::makeExpectedValues(const DataDescriptiveField& description, std::size_t index) {
  if (index >= m_expectedValues.size()) m_expectedValues.resize(index + 1);
  std::vector<ExpectedValue>& values = m_expectedValues[index];
  values.clear();
  // What DataDescriptiveField::expectedSubfield takes at each position.
  for (std::uint32_t at = 0; const Subfield* subfield = description.getSubfieldAt(at); ++at) {
    ExpectedValue value;
    if (std::strlen(subfield->getLabel().c_str()) == 4)
      value.hostKey = DataDescriptiveField::hostLabelKey(subfield->getHostLabel().data());
    value.subfield = subfield;
    value.next = description.getPositionAfter(at);
    value.integerBytes = static_cast<std::uint8_t>(subfield->getPlan().getIntegerBytes());
    value.msof = subfield->getPlan().isMsof();
    value.integerLow = subfield->getPlan().getIntegerLow();
    value.integerSpan = subfield->getPlan().getIntegerSpan();
    values.push_back(value);
  }
}

void DataRecord::forgetExpectedValues() {
  for (auto& f : fields())
    static_cast<DataField&>(*f).setExpectedValues(nullptr, 0);
  m_expectedValues.clear();
}

bool DataRecord::CreateFrom(const LogicalRecord& read) {
  if (!CreateFrom(read.getLeader())) return false;
  for (int i = 0; i < read.getFieldCount(); ++i) {
    const Field& source = *read.getField(i);
    DataField& field = *AddField(source.getTag());
    // The field's bytes but its terminator, which Write puts back; a field that ends
    // without one (an empty one among them) is copied whole, as readers took it.
    const std::uint8_t* data = source.getData();
    const int terminator = fieldTerminatorAt(data, source.getLength(), terminatorWidth(field) == 2);
    field.putBytes(data, source.getLength() - terminator);
    field.setWhole(terminator == 0);
  }
  return true;
}

bool DataRecord::CreateFrom(const std::uint8_t* leader) {
  if (leader == nullptr) return false;
  const char id = static_cast<char>(leader[6]);
  if (!LogicalRecord::CreateFrom(leader, id == 'R' || id == 'L' ? 'D' : id)) return false;
  m_keepEntryMap = true;
  return true;
}

DataField* DataRecord::replaceField(int item) {
  DataField* field = getDataField(item);
  if (field == nullptr) return nullptr;
  const std::uint64_t tag = field->getTagKey();
  field->startOver(field->getDescription());
  field->setTagKey(tag);
  return field;
}

void DataRecord::startOver() {
  // A record being written holds the fields AddField made: all of them at once when none
  // is spare.
  if (m_spareDataFields.empty()) {
    m_spareDataFields.swap(fields());
  } else {
    for (auto& f : fields())
      m_spareDataFields.push_back(std::move(f));
  }
  reset();
  m_written = false;
  m_keepEntryMap = false;
}

bool DataRecord::Write() {
  if (m_written || !m_leader) return false;

  // End every field with its terminator and measure the record. Should anything fail
  // before the record reaches the file, the terminators are taken off again, so that the
  // record can be written later unchanged.
  std::size_t terminated = 0;
  auto undoTerminators = [this, &terminated] {
    for (std::size_t i = 0; i < terminated; ++i) {
      auto& field = static_cast<DataField&>(*fields()[i]);
      IOBuffer& bytes = field.getEncoder().getOutput();
      bytes.truncate(bytes.size() - addedTerminator(field));
      field.setData(nullptr, 0);
    }
    terminated = 0;
  };
  FieldMeasures measured;
  try {
    for (auto& f : fields()) {
      auto& field = static_cast<DataField&>(*f);
      IOBuffer& bytes = field.getEncoder().getOutput();
      const int added = addedTerminator(field);
      bytes.grow(added);
      if (added > 0) bytes.push(static_cast<char>(kFieldTerminator));
      if (added == 2) bytes.push('\0');
      ++terminated;
      field.setData(bytes.data(), bytes.size());
      measured.add(static_cast<std::uint64_t>(bytes.size()), field.getTagKey());
    }
  } catch (...) {
    undoTerminators();
    throw;
  }

  if (!fitEntryMap(measured.longest, measured.lastPosition, m_keepEntryMap)) {
    undoTerminators();
    return false;
  }

  // The directory, and each field's bytes copied into the file.
  if (!completeRecord(measured)) {
    // Nothing reached the file; the record may be written again once there is room.
    undoTerminators();
    return false;
  }
  m_written = true;
  return true;
}

}  // namespace ISO8211
