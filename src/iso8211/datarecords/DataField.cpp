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

bool refuse(Data& data, PutRefusal::Kind kind, std::int32_t width = 0) {
  data.m_refusal = PutRefusal();
  data.m_refusal.kind = kind;
  data.m_refusal.width = width;
  return false;
}

const FieldStructure* structureOf(const DataDescriptiveField& description,
                                  const Subfield& subfield) {
  for (const auto& structure : description.m_structures)
    for (const auto& s : structure->m_subfields)
      if (s.get() == &subfield) return structure.get();
  return nullptr;
}

}  // namespace

bool DataField::checkBitPlacement(const Subfield& subfield) {
  // Readers take adjacent fixed bit streams packed, begin each structure afresh, and count
  // the repetitions of a structure in whole bytes.
  const FormatControl& control = subfield.m_formatControl;
  if (m_fieldData.m_bitOffset != 0 &&
      structureOf(*m_pFieldDescription, subfield) != m_bitStructure) {
    return refuse(m_fieldData, PutRefusal::kInsideAByte);
  }
  if (Data::IsFixedBitStream(control) && control.width % 8 != 0) {
    const FieldStructure* structure = structureOf(*m_pFieldDescription, subfield);
    if (structure != nullptr && structure->IsRepeating())
      return refuse(m_fieldData, PutRefusal::kPartByteRepeated, control.width);
  }
  return true;
}

template <typename Put>
bool DataField::putInto(const Subfield& subfield, Put put) {
  const FormatControl& control = subfield.m_formatControl;
  // Only a value after a partly used byte, or a bit string, needs its structure looked at.
  if (m_fieldData.m_bitOffset == 0 && !Data::IsFixedBitStream(control)) return put(control);
  if (!checkBitPlacement(subfield)) return false;
  const bool stored = put(control);
  if (m_fieldData.m_bitOffset != 0) m_bitStructure = structureOf(*m_pFieldDescription, subfield);
  return stored;
}

bool DataField::putSubfieldString(const char* szTag, const char* pData) {
  return putSubfieldString(szTag, reinterpret_cast<const std::uint8_t*>(pData),
                           pData ? static_cast<int>(std::strlen(pData)) : 0);
}

bool DataField::putSubfieldString(const char* szTag, const std::uint8_t* pData, int length) {
  if (!m_pFieldDescription) return refuse(m_fieldData, PutRefusal::kNoControl);
  const Subfield* subfield = m_pFieldDescription->findSubfield(szTag);
  if (!subfield) return refuse(m_fieldData, PutRefusal::kNoControl);
  const std::size_t bytes = pData && length > 0 ? static_cast<std::size_t>(length) : 0;
  return putInto(*subfield, [&](const FormatControl& control) {
    return m_fieldData.PutData(control, pData, encoderLength(control, bytes));
  });
}

bool DataField::putTypedData(std::int32_t data) {
  if (!m_pFieldDescription || m_pFieldDescription->m_formatControls.m_controls.empty())
    return refuse(m_fieldData, PutRefusal::kNoControl);
  return m_fieldData.PutTypedData(m_pFieldDescription->m_formatControls.m_controls.front(), data,
                                  0);
}

template <typename T>
bool DataField::putSubfieldTypedData(const char* szTag, T data) {
  if (!m_pFieldDescription) return refuse(m_fieldData, PutRefusal::kNoControl);
  const Subfield* subfield = m_pFieldDescription->findSubfield(szTag);
  if (!subfield) return refuse(m_fieldData, PutRefusal::kNoControl);
  return putInto(*subfield, [&](const FormatControl& control) {
    return m_fieldData.PutTypedData(control, data, 0);
  });
}

template bool DataField::putSubfieldTypedData<std::int32_t>(const char*, std::int32_t);
template bool DataField::putSubfieldTypedData<double>(const char*, double);

}  // namespace ISO8211
