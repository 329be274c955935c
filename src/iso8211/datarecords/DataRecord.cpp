#include "iso8211/datarecords/DataRecord.h"

#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

DataRecord::DataRecord(DataDescriptiveRecord& ddr) : m_pDescriptiveRecord(&ddr) {
  m_file = ddr.m_file;
}

bool DataRecord::Create(int cInterchangeLevel, char cLeaderIdentifier,
                        char cInlineCodeExtensionIndicator, char cVersionNumber,
                        char cApplicationIndicator, const char* szExtendedCharacterSetIndicator,
                        int cSizeOfFieldLength, int cSizeOfFieldPosition, int cSizeOfFieldTag) {
  return LogicalRecord::Create(cInterchangeLevel, cLeaderIdentifier, cInlineCodeExtensionIndicator,
                               cVersionNumber, cApplicationIndicator,
                               szExtendedCharacterSetIndicator, cSizeOfFieldLength,
                               cSizeOfFieldPosition, cSizeOfFieldTag);
}

Field* DataRecord::getField(int item) {
  if (item < 0 || static_cast<std::size_t>(item) >= m_fields.size()) return nullptr;
  return m_fields[static_cast<std::size_t>(item)].get();
}

}  // namespace ISO8211
