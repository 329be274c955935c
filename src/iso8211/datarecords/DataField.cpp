// Putting subfield values into a data field being built: each value is encoded under the
// format control of its subfield and appended to the field's buffer.

#include "iso8211/datarecords/DataField.h"

#include <climits>
#include <cstring>

#include "iso8211/description/DataDescriptiveField.h"

namespace ISO8211 {

namespace {

// The encoder counts bit strings and C values in bits; callers here always give bytes.
int encoderLength(const FormatControl& formatControl, std::size_t bytes) {
  const bool bits = formatControl.dataType == '5' || formatControl.dataType == '4';
  const std::size_t limit = bits ? INT_MAX / 8 : INT_MAX;
  const std::size_t n = bytes < limit ? bytes : limit;
  return static_cast<int>(bits ? n * 8 : n);
}

PutResult noControl() {
  PutResult result;
  result.kind = PutResult::kNoControl;
  return result;
}

const FieldStructure* structureOf(const DataDescriptiveField& description,
                                  const Subfield& subfield) {
  for (const auto& structure : description.m_structures)
    for (const auto& s : structure->m_subfields)
      if (s.get() == &subfield) return structure.get();
  return nullptr;
}

}  // namespace

template <typename Put>
PutResult DataField::putInto(const Subfield& subfield, Put put) {
  // Readers take adjacent fixed bit streams packed, begin each structure afresh, and count
  // the repetitions of a structure in whole bytes.
  const FormatControl& control = subfield.m_formatControl;
  PutResult refused;
  if (m_fieldData.m_bitOffset != 0 &&
      structureOf(*m_pFieldDescription, subfield) != m_bitStructure) {
    refused.kind = PutResult::kInsideAByte;
    return refused;
  }
  if (Data::IsFixedBitStream(control) && control.width % 8 != 0) {
    const FieldStructure* structure = structureOf(*m_pFieldDescription, subfield);
    if (structure != nullptr && structure->IsRepeating()) {
      refused.kind = PutResult::kPartByteRepeated;
      refused.width = control.width;
      return refused;
    }
  }
  const PutResult result = put(control);
  if (m_fieldData.m_bitOffset != 0) m_bitStructure = structureOf(*m_pFieldDescription, subfield);
  return result;
}

PutResult DataField::putSubfieldString(const char* szTag, const char* pData) {
  return putSubfieldString(szTag, reinterpret_cast<const std::uint8_t*>(pData),
                           pData ? static_cast<int>(std::strlen(pData)) : 0);
}

PutResult DataField::putSubfieldString(const char* szTag, const std::uint8_t* pData, int length) {
  if (!m_pFieldDescription) return noControl();
  const Subfield* subfield = m_pFieldDescription->findSubfield(szTag);
  if (!subfield) return noControl();
  const std::size_t bytes = pData && length > 0 ? static_cast<std::size_t>(length) : 0;
  return putInto(*subfield, [&](const FormatControl& control) {
    return m_fieldData.PutData(control, pData, encoderLength(control, bytes));
  });
}

PutResult DataField::putTypedData(std::int32_t data) {
  if (!m_pFieldDescription || m_pFieldDescription->m_formatControls.m_controls.empty())
    return noControl();
  return m_fieldData.PutTypedData(m_pFieldDescription->m_formatControls.m_controls.front(), data,
                                  0);
}

template <typename T>
PutResult DataField::putSubfieldTypedData(const char* szTag, T data) {
  if (!m_pFieldDescription) return noControl();
  const Subfield* subfield = m_pFieldDescription->findSubfield(szTag);
  if (!subfield) return noControl();
  return putInto(*subfield, [&](const FormatControl& control) {
    return m_fieldData.PutTypedData(control, data, 0);
  });
}

template PutResult DataField::putSubfieldTypedData<std::int32_t>(const char*, std::int32_t);
template PutResult DataField::putSubfieldTypedData<double>(const char*, double);

}  // namespace ISO8211
