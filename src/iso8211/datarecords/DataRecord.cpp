/*
 * Binds a record to a DDR and that DDR's file, then starts its leader from given values, after
 * which AddField and Write can build it.
 */
#include "iso8211/datarecords/DataRecord.h"

#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

// Only the address is kept, so the DDR must outlive the record: AddField looks up tags through it.
DataRecord::DataRecord(DataDescriptiveRecord& ddr) : m_pDescriptiveRecord(&ddr) {
  setFile(ddr.getFile());
}

bool DataRecord::Create(int cInterchangeLevel, char cLeaderIdentifier,
                        char cInlineCodeExtensionIndicator, char cVersionNumber,
                        char cApplicationIndicator, const char* szExtendedCharacterSetIndicator,
                        int cSizeOfFieldLength, int cSizeOfFieldPosition, int cSizeOfFieldTag) {
  // CreateFrom sets this flag; clearing it stops Write from asking fitEntryMap to keep a copied
  // leader's sizes.
  m_keepEntryMap = false;
  return LogicalRecord::Create(cInterchangeLevel, cLeaderIdentifier, cInlineCodeExtensionIndicator,
                               cVersionNumber, cApplicationIndicator,
                               szExtendedCharacterSetIndicator, cSizeOfFieldLength,
                               cSizeOfFieldPosition, cSizeOfFieldTag);
}

}  // namespace ISO8211
