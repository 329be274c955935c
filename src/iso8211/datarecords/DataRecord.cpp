#include "iso8211/datarecords/DataRecord.h"

#include <cstring>

#include "iso8211/description/DataDescriptiveRecord.h"

namespace ISO8211 {

DataRecord::DataRecord(DataDescriptiveRecord& ddr) : m_pDescriptiveRecord(&ddr) {
  setFile(ddr.getFile());
}

bool DataRecord::Create(int cInterchangeLevel, char cLeaderIdentifier,
                        char cInlineCodeExtensionIndicator, char cVersionNumber,
                        char cApplicationIndicator, const char* szExtendedCharacterSetIndicator,
                        int cSizeOfFieldLength, int cSizeOfFieldPosition, int cSizeOfFieldTag) {
  m_keepEntryMap = false;
  // A writer begins every record alike: the leader the same arguments made last time is
  // laid down again, as it stands.
  LeaderArguments arguments;
  arguments.numbers = {cInterchangeLevel, cSizeOfFieldLength, cSizeOfFieldPosition,
                       cSizeOfFieldTag};
  arguments.characters = {cLeaderIdentifier,
                          cInlineCodeExtensionIndicator,
                          cVersionNumber,
                          cApplicationIndicator,
                          '\0',
                          '\0',
                          '\0'};
  for (int i = 0; szExtendedCharacterSetIndicator != nullptr && i < 3 &&
                  szExtendedCharacterSetIndicator[i] != '\0';
       ++i)
    arguments.characters[static_cast<std::size_t>(4 + i)] = szExtendedCharacterSetIndicator[i];
  if (m_madeLeader && arguments.numbers == m_leaderArguments.numbers &&
      arguments.characters == m_leaderArguments.characters)
    return layLeader(m_leaderMade);
  if (!LogicalRecord::Create(cInterchangeLevel, cLeaderIdentifier, cInlineCodeExtensionIndicator,
                             cVersionNumber, cApplicationIndicator, szExtendedCharacterSetIndicator,
                             cSizeOfFieldLength, cSizeOfFieldPosition, cSizeOfFieldTag))
    return false;
  std::memcpy(m_leaderMade, m_leader, sizeof m_leaderMade);
  m_leaderArguments = arguments;
  m_madeLeader = true;
  return true;
}

}  // namespace ISO8211
