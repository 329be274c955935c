#pragma once
// A field of a data record being built: its description and the encoder whose output
// buffer collects the field's bytes, value after value.

#include <cstdint>

#include "iso8211/records/Field.h"
#include "iso8211/values/Data.h"

namespace ISO8211 {

class DataDescriptiveField;
class FieldStructure;
struct Subfield;

class DataField : public Field {
 public:
  explicit DataField(DataDescriptiveField* pddf) : m_pFieldDescription(pddf) {}
  ~DataField() override = default;

  // Each put returns false, writes nothing and says why in m_fieldData.m_refusal when the
  // field has no description or the label names no subfield (kNoControl; putTypedData:
  // when the description has no format control), for a value the encoder refuses
  // (Data::PutData, PutTypedData), and for a bit string the reader would not find where
  // it goes (checkBitPlacement). Adjacent fixed bit streams are packed.
  bool putSubfieldString(const char* szTag, const char* pData);
  bool putSubfieldString(const char* szTag, const std::uint8_t* pData, int length);
  bool putTypedData(std::int32_t data);
  template <typename T>
  bool putSubfieldTypedData(const char* szTag, T data);  // std::int32_t and double

  DataDescriptiveField* m_pFieldDescription;  // not owned; null without a description
  Data m_fieldData;
  // The structure of the fixed bit stream that ended inside the last byte, while
  // m_fieldData.m_bitOffset says so: a value of another structure cannot follow it.
  const FieldStructure* m_bitStructure = nullptr;

 private:
  // Puts one value of `subfield` with `put`, unless checkBitPlacement refuses it: a value
  // that would begin another structure inside a byte a fixed bit stream left partly used
  // (PutRefusal::kInsideAByte), a bit string of part of a byte in a repeating structure
  // (kPartByteRepeated).
  template <typename Put>
  bool putInto(const Subfield& subfield, Put put);
  bool checkBitPlacement(const Subfield& subfield);
};

}  // namespace ISO8211
