#pragma once
// A run of labelled subfields within a field description, stored once or repeated until
// the end of the field. A concatenated field has several structures in a row.
//
// A structure is built once, by the description parser or by the writer's building
// operations, and does not change once it is read: its plan (StructurePlan) and its
// subfields' plans are made as it is built. Every reading operation is const and changes
// nothing, so that any number of threads may read through one structure.

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/Subfield.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/StructurePlan.h"

namespace ISO8211 {

class FieldStructure {
 public:
  // An empty structure of a description with these field controls (the description's own,
  // which outlive it).
  explicit FieldStructure(const FieldControl* fieldControl = nullptr);
  // A structure as the description parser makes it: its levels' extents (the last the number
  // of subfields) and its subfields in storage order.
  FieldStructure(const FieldControl* fieldControl, std::vector<std::int32_t> extents,
                 std::vector<Subfield> subfields);
  FieldStructure(const FieldStructure&) = delete;
  FieldStructure& operator=(const FieldStructure&) = delete;

  bool IsRepeating() const { return m_numLevels > 1; }
  int getNumSubfields() const { return static_cast<int>(m_subfields.size()); }
  const Subfield& getSubfield(int index) const {
    return m_subfields[static_cast<std::size_t>(index)];
  }
  // The number of levels: the dimensions plus one, the last level the list of subfields;
  // and each level's extent (0: unbounded), the last the number of subfields.
  std::int32_t getNumLevels() const { return m_numLevels; }
  const std::vector<std::int32_t>& getExtents() const { return m_extents; }
  // The sum of the subfields' widths when every one is fixed; 0 as soon as one is variable.
  std::int32_t getFixedLength() const { return m_fixedLength; }
  // This structure's part of the array descriptor and its format controls as text, without
  // parentheses: built by the writer's building operations, empty in a parsed structure.
  const std::string& getArrayDescriptor() const { return m_arrayDescriptor; }
  const std::string& getFormatText() const { return m_formatText; }
  // The field controls of the description the structure belongs to.
  const FieldControl* getFieldControl() const { return m_fieldControl; }
  const StructurePlan& getPlan() const { return m_plan; }

  // Repetitions of this structure in `field` from `position` on: 1 for a structure stored
  // once. Always terminates, never reads outside the field, and never exceeds what the
  // remaining bytes can hold; 0 for a variable structure at or past the field terminator
  // and for a repeating structure without subfields.
  int getRepeatCount(const Field& field, const std::uint8_t* position) const;
  // getRepeatCount inline, for the reader, which counts the first structure of every
  // field; the count of a fixed structure then costs a division and no call.
  int countRepeats(const Field& field, const std::uint8_t* position) const;

  // Building, in this order: setNumDimensions once, setExtent per dimension, addSubField
  // per subfield. A dimension given no extent is unbounded ("*").
  void setNumDimensions(int n);
  void setExtent(int index, const char* text);
  const Subfield& addSubField(const char* label, const char* format);

 private:
  void rebuildFormatText();
  // The plan, from the subfields and the field controls.
  void makePlan();
  // getRepeatCount of a structure with a value of variable width, out of line so that the
  // count of a fixed structure needs no stack frame.
  [[gnu::noinline]] int countVariableRepeats(const Field& field,
                                             const std::uint8_t* position) const;

  std::string m_arrayDescriptor;
  std::string m_formatText;
  std::int32_t m_numLevels = 0;
  std::vector<std::int32_t> m_extents;
  std::int32_t m_fixedLength = 0;
  std::vector<Subfield> m_subfields;
  const FieldControl* m_fieldControl = nullptr;  // the owning description's, not owned
  StructurePlan m_plan;
};

inline int FieldStructure::countRepeats(const Field& field, const std::uint8_t* position) const {
  if (m_numLevels <= 1) return 1;

  const std::uint8_t* const begin = field.getData();
  const std::uint8_t* const end = field.getDataEnd();
  if (begin == nullptr || position == nullptr || position < begin || position > end) return 0;

  if (m_fixedLength != 0) {
    // A field holds at most INT32_MAX bytes, so the quotient is the 32-bit one.
    const auto usable = static_cast<std::int32_t>(m_plan.getValueBytes(begin, field.getLength()) -
                                                  (position - begin));
    return usable > 0 ? usable / m_fixedLength : 0;
  }

  return countVariableRepeats(field, position);
}

}  // namespace ISO8211
