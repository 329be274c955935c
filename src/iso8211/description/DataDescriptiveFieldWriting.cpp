// Writing a field description into a new DDR:
//   field controls | name 0x1F | array descriptor [0x1F format controls] 0x1E
// An elementary field keeps the texts it was defined with; any other field's descriptor and
// format controls are rebuilt from its structures.

#include <cstring>

#include "iso8211/description/DataDescriptiveField.h"

namespace ISO8211 {

namespace {

// An elementary field encodes its one value under the first of these; a longer list is
// of no use to a writer.
constexpr std::size_t kMaxElementaryControls = 4096;

constexpr char kStructureSeparator[] = "\\\\";  // between the structures' descriptors

std::size_t fieldControlLength(const FieldControl& fieldControl) {
  return std::strlen(fieldControl.c_str());  // up to the first NUL
}

}  // namespace

void DataDescriptiveField::define(const char* tag, const FieldControl& fieldControl,
                                  const char* name, const char* arrayDescriptor,
                                  const char* formatText) {
  setTag(tag != nullptr ? tag : "");
  setData(nullptr, 0);
  m_fieldControl = fieldControl;
  m_fieldName = name != nullptr ? name : "";
  m_arrayDescriptor = arrayDescriptor != nullptr ? arrayDescriptor : "";
  m_formatText = formatText != nullptr ? formatText : "";
}

void DataDescriptiveField::defineStored(const char* tag, const std::uint8_t* data,
                                        std::int32_t length, int fieldControlLength,
                                        ProblemList* problems) {
  setTag(tag != nullptr ? tag : "");
  m_storedText.assign(reinterpret_cast<const char*>(data),
                      data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (m_storedText.empty() || m_storedText.back() != static_cast<char>(kFieldTerminator))
    m_storedText.push_back(static_cast<char>(kFieldTerminator));
  m_stored = true;
  m_storedControlLength = fieldControlLength;
  setData(reinterpret_cast<const std::uint8_t*>(m_storedText.data()),
          static_cast<std::int32_t>(m_storedText.size()));
  parseDescription(fieldControlLength, problems);
}

FieldStructure& DataDescriptiveField::addStructure() {
  m_structures.push_back(std::make_unique<FieldStructure>(&m_fieldControl));
  return *m_structures.back();
}

int DataDescriptiveField::prepareDescription() {
  if (m_stored) {
    // Parsed as it was defined: its texts, plans and index are made.
    setData(reinterpret_cast<const std::uint8_t*>(m_storedText.data()),
            static_cast<std::int32_t>(m_storedText.size()));
    return getLength();
  }
  if (m_fieldControl.isElementary()) {
    m_formatControls.Parse(&m_fieldControl, m_formatText, kMaxElementaryControls);
  } else {
    std::string descriptor;
    std::string formats = "(";
    bool first = true;
    for (const auto& structure : m_structures) {
      // A structure without subfields holds no values; its extents alone would read back
      // as a structure of its own.
      if (structure->getNumSubfields() == 0) continue;
      if (!first) {
        descriptor += kStructureSeparator;
        formats += ',';
      }
      first = false;
      descriptor += structure->getArrayDescriptor();
      formats += structure->getFormatText();
    }
    formats += ')';
    m_arrayDescriptor = std::move(descriptor);
    m_formatText = std::move(formats);
  }
  std::size_t length =
      fieldControlLength(m_fieldControl) + m_fieldName.size() + 1 + m_arrayDescriptor.size() + 1;
  if (!m_formatText.empty()) length += m_formatText.size() + 1;
  makePlans();
  // No description comes near 2 GiB; the DDR writer refuses anything over its widths.
  setData(nullptr, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(length));
  return getLength();
}

void DataDescriptiveField::writeDescription(std::uint8_t*& cursor) const {
  auto put = [&cursor](const char* text, std::size_t n) {
    std::memcpy(cursor, text, n);
    cursor += n;
  };
  if (m_stored) {
    put(m_storedText.data(), m_storedText.size());
    return;
  }
  put(m_fieldControl.c_str(), fieldControlLength(m_fieldControl));
  put(m_fieldName.data(), m_fieldName.size());
  *cursor++ = kUnitTerminator;
  put(m_arrayDescriptor.data(), m_arrayDescriptor.size());
  if (!m_formatText.empty()) {
    *cursor++ = kUnitTerminator;
    put(m_formatText.data(), m_formatText.size());
  }
  *cursor++ = kFieldTerminator;
}

}  // namespace ISO8211
