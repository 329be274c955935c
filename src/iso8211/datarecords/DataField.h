#pragma once
// A field of a data record being built: its description and the encoder whose output
// buffer collects the field's bytes, value after value.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/Subfield.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/detail/DataEncoder.h"

namespace ISO8211 {

// A description's values in the order it gives them (DataDescriptiveField::getSubfieldAt),
// as the writer's short cuts take them, one per position: the key of its label (hostLabelKey
// of a label of four characters, else one that no label has), its subfield, the position
// after it (getPositionAfter), and what a whole-byte integer of its plan needs.
struct ExpectedValue {
  std::uint64_t hostKey = ~std::uint64_t{0};
  const Subfield* subfield = nullptr;
  std::uint32_t next = 0;
  std::uint8_t integerBytes = 0;                  // ValuePlan::getIntegerBytes
  bool msof = false;                              // ValuePlan::isMsof
  std::uint32_t integerLow = 0;                   // ValuePlan::getIntegerLow
  std::uint32_t integerSpan = ~std::uint32_t{0};  // ValuePlan::getIntegerSpan
};

class DataField : public Field {
 public:
  explicit DataField(const DataDescriptiveField* pddf) : m_pFieldDescription(pddf) {}
  ~DataField() override = default;

  // The subfield of that label in the field's description and the index of its structure
  // (DataDescriptiveField::findSubfield with a cursor: the subfield after the one found last
  // when it has the label, as values mostly come in the description's order); null when
  // there is no description or no such subfield.
  const Subfield* findSubfield(std::u16string_view label, int& structure) {
    return m_pFieldDescription ? m_pFieldDescription->findSubfield(label, &structure, m_nextLabel)
                               : nullptr;
  }
  // Each put of a subfield's value takes the subfield from the field's description
  // (findSubfield) and the index of its structure. Each put returns
  // false, writes nothing and says why in getEncoder().getRefusal() when the field has no
  // description or there is no subfield (kNoControl; the elementary puts: when the
  // description has no format control), for a value the encoder refuses
  // (DataEncoder::PutData, PutTypedData), and for a bit string the reader would not find
  // where it goes (checkBitPlacement). Adjacent fixed bit streams are packed.
  bool putSubfieldString(const Subfield* subfield, int structure, const std::uint8_t* pData,
                         int length);
  template <typename T>  // std::int32_t and double
  bool putSubfieldTypedData(const Subfield* subfield, int structure, T data) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
      // Nearly every value: a whole-byte integer, which needs no look at its structure.
      if (subfield && m_fieldData.putWholeInteger(subfield->getPlan(), data)) return true;
    }
    return putTyped(subfield, structure, data);
  }
  // putSubfieldTypedData of an integer under the subfield of that label, when it is the one
  // findSubfield tries first and a whole-byte integer (ValuePlan::getIntegerBytes) that
  // holds the value and fits the room the buffer has: nearly every binary value, put without
  // a call. False, changing nothing, otherwise.
  bool putExpectedInteger(std::u16string_view label, std::int32_t data) {
    const ExpectedValue* expected = expectedValue(label);
    if (expected == nullptr ||
        !m_fieldData.putWholeInteger(expected->integerBytes, expected->msof, expected->integerLow,
                                     expected->integerSpan, data))
      return false;
    m_nextLabel = expected->next;
    return true;
  }
  // The same for the bytes of a binary value of whole bytes (DataEncoder::putWholeBytes).
  bool putExpectedBytes(std::u16string_view label, const std::uint8_t* pData, std::size_t length) {
    const ExpectedValue* expected = length <= 8 ? expectedValue(label) : nullptr;
    if (expected == nullptr ||
        !m_fieldData.putWholeBytes(expected->subfield->getPlan(), pData, static_cast<int>(length)))
      return false;
    m_nextLabel = expected->next;
    return true;
  }
  // The same for a text whose code units' low bytes are its bytes, none of them zero
  // (DataEncoder::putNarrowText).
  bool putExpectedText(std::u16string_view label, std::u16string_view text) {
    const ExpectedValue* expected = expectedValue(label);
    if (expected == nullptr ||
        !m_fieldData.putNarrowText(expected->subfield->getPlan(), text.data(), text.size()))
      return false;
    m_nextLabel = expected->next;
    return true;
  }
  // The order of values of the field's description, `count` of them (DataRecord makes it
  // once per description), for the short cuts above; without it (count 0) they leave every
  // value to the general puts.
  void setExpectedValues(const ExpectedValue* values, std::uint32_t count) {
    m_expected = values;
    m_expectedCount = count;
  }
  // The value of an elementary field, under the first format control of its description.
  bool putTypedData(std::int32_t data);
  // putTypedData when the field's description is elementary and its first format control
  // a whole-byte integer (ValuePlan::getIntegerBytes) that fits the room the buffer has:
  // nearly every record identifier, put without a call. False, changing nothing, otherwise.
  bool putElementaryWholeInteger(std::int32_t data) {
    if (m_pFieldDescription == nullptr || !m_pFieldDescription->getFieldControl().isElementary())
      return false;
    const std::vector<ValuePlan>& plans = m_pFieldDescription->getElementaryPlans();
    return !plans.empty() && m_fieldData.putWholeInteger(plans.front(), data);
  }
  bool putElementaryTypedData(double data);
  bool putElementaryString(const std::uint8_t* pData, int length);
  // Bytes as they are, after those put so far: a field copied whole.
  void putBytes(const std::uint8_t* pData, int length) { m_fieldData.putBytes(pData, length); }
  // Marks the bytes put as the whole field, its end as it is: the record writer adds no
  // field terminator (a field copied from a record read, which ended without one).
  void setWhole(bool whole) { m_whole = whole; }
  bool isWhole() const { return m_whole; }

  const DataDescriptiveField* getDescription() const { return m_pFieldDescription; }
  // The description's escape sequence is "%/G": UTF-8 text.
  bool isUtf8() const {
    return m_pFieldDescription != nullptr && m_pFieldDescription->getFieldControl().isUtf8();
  }
  const DataEncoder& getEncoder() const { return m_fieldData; }
  DataEncoder& getEncoder() { return m_fieldData; }
  // Makes the field as a new one of that description would be: no tag, no bytes.
  void startOver(const DataDescriptiveField* pddf) {
    m_fieldData.clear();
    setData(nullptr, 0);
    setTagKey(0);
    m_pFieldDescription = pddf;
    m_bitStructure = -1;
    m_nextLabel = 0;
    m_whole = false;
    m_expected = nullptr;
    m_expectedCount = 0;
  }

 private:
  // Puts one value of `subfield` (of structure number `structure`) with `put`, unless
  // checkBitPlacement refuses it: a value that would begin another structure inside a byte
  // a fixed bit stream left partly used (PutRefusal::kInsideAByte), a bit string of part of
  // a byte in a repeating structure (kPartByteRepeated).
  template <typename T>
  bool putTyped(const Subfield* subfield, int structure, T data);
  template <typename Put>
  bool putInto(const Subfield& subfield, int structure, Put put);
  bool checkBitPlacement(const Subfield& subfield, int structure);
  // What DataDescriptiveField::expectedSubfield finds for `label` at m_nextLabel, from the
  // order of values given: null unless it is the subfield there.
  const ExpectedValue* expectedValue(std::u16string_view label) const {
    if (label.size() != 4 || m_nextLabel >= m_expectedCount) return nullptr;
    const ExpectedValue& expected = m_expected[m_nextLabel];
    return DataDescriptiveField::hostLabelKey(label.data()) == expected.hostKey ? &expected
                                                                                : nullptr;
  }

  const DataDescriptiveField* m_pFieldDescription;  // not owned; null without a description
  // What the short cuts read at every value, before the encoder (whose refusal is large).
  const ExpectedValue* m_expected = nullptr;  // the description's order of values, not owned
  std::uint32_t m_expectedCount = 0;
  std::uint32_t m_nextLabel = 0;  // where findSubfield looks first
  DataEncoder m_fieldData;
  // The structure of the fixed bit stream that ended inside the last byte, while the
  // encoder's bit offset says so: a value of another structure cannot follow it.
  int m_bitStructure = -1;
  bool m_whole = false;
};

}  // namespace ISO8211
