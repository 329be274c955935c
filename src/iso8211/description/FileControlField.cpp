/*
 * Converts both ways between the stored bytes of a field and its controls, name and tag pairs;
 * either direction replaces every member, so text and parts stem from the same call.
 */
#include "iso8211/description/FileControlField.h"

#include <algorithm>

#include "iso8211/bytes/Terminators.h"

namespace ISO8211 {

void FileControlField::parse(const std::uint8_t* data, std::int32_t length, int fieldControlLength,
                             int sizeOfFieldTag) {
  const std::size_t size = data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  m_text.assign(reinterpret_cast<const char*>(data), size);
  if (m_text.empty() || m_text.back() != static_cast<char>(kFieldTerminator))
    m_text.push_back(static_cast<char>(kFieldTerminator));  // written back as a sound field
  // The parts end at the first field terminator.
  const std::string body = m_text.substr(0, m_text.find(static_cast<char>(kFieldTerminator)));
  // A negative length counts as 0 and one past the body takes all of it, which keeps the substr
  // calls in range.
  const std::size_t controls =
      std::min(body.size(), static_cast<std::size_t>(std::max(fieldControlLength, 0)));
  m_fieldControls = body.substr(0, controls);
  // Searching from the end of the controls keeps a unit terminator among them from ending the
  // name.
  const std::size_t unit = body.find(static_cast<char>(kUnitTerminator), controls);
  m_name = body.substr(controls, unit == std::string::npos ? std::string::npos : unit - controls);
  m_tagPairs.clear();
  m_partialPair = false;
  if (unit == std::string::npos || sizeOfFieldTag <= 0) return;
  const std::string pairs = body.substr(unit + 1);
  const auto tag = static_cast<std::size_t>(sizeOfFieldTag);
  std::size_t i = 0;
  // With 4-character tags and 20 characters, pairs start at 0 and 8; i stops at 16, leaving 4 as a
  // partial pair.
  for (; i + 2 * tag <= pairs.size(); i += 2 * tag)
    m_tagPairs.push_back(TagPair{pairs.substr(i, tag), pairs.substr(i + tag, tag)});
  m_partialPair = i < pairs.size();
}

void FileControlField::define(std::string fieldControls, std::string name,
                              std::vector<TagPair> tagPairs) {
  m_fieldControls = std::move(fieldControls);
  m_name = std::move(name);
  m_tagPairs = std::move(tagPairs);
  m_partialPair = false;
  m_text = m_fieldControls + m_name;
  m_text.push_back(static_cast<char>(kUnitTerminator));
  // Tags are joined without separators, so parse recovers them only if each is sizeOfFieldTag
  // characters long.
  for (const TagPair& pair : m_tagPairs)
    m_text += pair.parent + pair.child;
  m_text.push_back(static_cast<char>(kFieldTerminator));
}

}  // namespace ISO8211
