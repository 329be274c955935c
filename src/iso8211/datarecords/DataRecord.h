#pragma once
// A data record bound to the file's DDR, which describes every field it may hold by tag.
// Reading frames each record of the file into the one object the file owns; writing
// builds a record field by field and appends it to the output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "iso8211/datarecords/DataField.h"
#include "iso8211/records/LogicalRecord.h"

namespace ISO8211 {

class DataDescriptiveField;
class DataDescriptiveRecord;

class DataRecord : public LogicalRecord {
 public:
  explicit DataRecord(DataDescriptiveRecord& ddr);
  ~DataRecord() override = default;

  bool Create(int cInterchangeLevel, char cLeaderIdentifier, char cInlineCodeExtensionIndicator,
              char cVersionNumber, char cApplicationIndicator,
              const char* szExtendedCharacterSetIndicator, int cSizeOfFieldLength,
              int cSizeOfFieldPosition, int cSizeOfFieldTag);
  // A record written back from one read: a copy of its leader (its leader identifier, but
  // D for R, since every record written has a leader and directory of its own; its entry
  // map sizes kept where they hold the record's numbers, else widened), then each of its
  // fields with its bytes as they are, in order (a field that does not end with its field
  // terminator is copied whole, without one: DataField::setWhole). Fields may then be
  // replaced (replaceField) or added (AddField). False, adding nothing, when the leader cannot be
  // copied (LogicalRecord::CreateFrom).
  bool CreateFrom(const LogicalRecord& read);
  // The leader of CreateFrom alone, from its 24 characters at `leader`; no fields.
  bool CreateFrom(const std::uint8_t* leader);
  // Empties field `item` of a record being built so that its values can be put again;
  // null outside the fields added.
  DataField* replaceField(int item);
  DataDescriptiveRecord* getDescriptiveRecord() const { return m_pDescriptiveRecord; }
  // Field `item` of a record being built, as AddField made it; null outside the fields added.
  DataField* getDataField(int item) {
    return item >= 0 && item < getFieldCount()
               ? static_cast<DataField*>(fields()[static_cast<std::size_t>(item)].get())
               : nullptr;
  }

  // Writing: appends a field described by the DDR's description of szTag (which may be
  // absent), and writes the record with a fitted entry map. Write returns false when the
  // record cannot be described or the output cannot grow (nothing is written), and for a
  // second Write of the same record.
  DataField* AddField(const char* szTag);
  // AddField with the description the DDR's getDataDescriptiveField gives for szTag.
  DataField* AddField(const char* szTag, const DataDescriptiveField* description);
  // The same for the description at `index` of the DDR's descriptions, whose order of values
  // the field's short cuts then take (made once per description, kept with the record).
  DataField* AddField(const DataDescriptiveField& description, std::size_t index);
  // Drops every order of values made, the record's fields' among them, so that a
  // description changed since (a subfield added to it) is taken as it now is.
  void forgetExpectedValues();
  bool Write();
  // Empties a record being written so that it can be built again exactly as a new one
  // bound to the same DDR: no fields, no leader until Create, not written. Its fields go
  // to a spare list that AddField takes from, so that their buffers are not allocated and
  // zeroed again for every record.
  void startOver();

 private:
  DataField* addField(const char* szTag, const DataDescriptiveField* description);
  // The order of values of the description at `index`, made again.
  void makeExpectedValues(const DataDescriptiveField& description, std::size_t index);

  DataDescriptiveRecord* m_pDescriptiveRecord;  // not owned
  bool m_written = false;
  bool m_keepEntryMap = false;  // the leader is a copy whose entry map sizes are kept
  std::vector<std::unique_ptr<Field>> m_spareDataFields;  // DataField objects, every one
  // By index of description: its order of values, once a field of it was added.
  std::vector<std::vector<ExpectedValue>> m_expectedValues;
};

}  // namespace ISO8211
