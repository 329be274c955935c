// Putting subfield values into a data field being built: each value is encoded under the
// plan of its subfield and appended to the field's buffer.

#include "iso8211/datarecords/DataField.h"

#include <climits>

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

}  // namespace

bool DataField::checkBitPlacement(const Subfield& subfield, int structure) {
  // Readers take adjacent fixed bit streams packed, begin each structure afresh, and count
  // the repetitions of a structure in whole bytes.
  const ValuePlan& plan = subfield.getPlan();
  if (m_fieldData.getBitOffset() != 0 && structure != m_bitStructure)
    return m_fieldData.refuse(PutRefusal::kInsideAByte);
  if (plan.isFixedBitStream() && plan.getBits() % 8 != 0 &&
      m_pFieldDescription->getFieldStructure(structure).IsRepeating()) {
    return m_fieldData.refuse(PutRefusal::kPartByteRepeated, plan.getBits());
  }
  return true;
}

template <typename Put>
bool DataField::putInto(const Subfield& subfield, int structure, Put put) {
  const ValuePlan& plan = subfield.getPlan();
  // Only a value after a partly used byte, or a bit string, needs its structure looked at.
  if (m_fieldData.getBitOffset() == 0 && !plan.isFixedBitStream()) return put(plan);
  if (!checkBitPlacement(subfield, structure)) return false;
  const bool stored = put(plan);
  if (m_fieldData.getBitOffset() != 0) m_bitStructure = structure;
  return stored;
}

bool DataField::putSubfieldString(const Subfield* subfield, int structure,
                                  const std::uint8_t* pData, int length) {
  if (!m_pFieldDescription || !subfield) return m_fieldData.refuse(PutRefusal::kNoControl);
  const std::size_t bytes = pData && length > 0 ? static_cast<std::size_t>(length) : 0;
  // Nearly every binary value: whole bytes, which need no look at their structure.
  if (m_fieldData.putWholeBytes(subfield->getPlan(), pData, static_cast<int>(bytes))) return true;
  return putInto(*subfield, structure, [&](const ValuePlan& plan) {
    return m_fieldData.PutData(plan, pData, encoderLength(plan.getFormatControl(), bytes));
  });
}

template <typename T>
bool DataField::putTyped(const Subfield* subfield, int structure, T data) {
  if (!m_pFieldDescription || !subfield) return m_fieldData.refuse(PutRefusal::kNoControl);
  return putInto(*subfield, structure,
                 [&](const ValuePlan& plan) { return m_fieldData.PutTypedData(plan, data, 0); });
}

template bool DataField::putTyped<std::int32_t>(const Subfield*, int, std::int32_t);
template bool DataField::putTyped<double>(const Subfield*, int, double);

bool DataField::putTypedData(std::int32_t data) {
  if (!m_pFieldDescription || m_pFieldDescription->getElementaryPlans().empty())
    return m_fieldData.refuse(PutRefusal::kNoControl);
  return m_fieldData.PutTypedData(m_pFieldDescription->getElementaryPlans().front(), data, 0);
}

bool DataField::putElementaryTypedData(double data) {
  if (!m_pFieldDescription || m_pFieldDescription->getElementaryPlans().empty())
    return m_fieldData.refuse(PutRefusal::kNoControl);
  return m_fieldData.PutTypedData(m_pFieldDescription->getElementaryPlans().front(), data, 0);
}

bool DataField::putElementaryString(const std::uint8_t* pData, int length) {
  if (!m_pFieldDescription || m_pFieldDescription->getElementaryPlans().empty())
    return m_fieldData.refuse(PutRefusal::kNoControl);
  const ValuePlan& plan = m_pFieldDescription->getElementaryPlans().front();
  const std::size_t bytes = pData && length > 0 ? static_cast<std::size_t>(length) : 0;
  return m_fieldData.PutData(plan, pData, encoderLength(plan.getFormatControl(), bytes));
}

}  // namespace ISO8211
