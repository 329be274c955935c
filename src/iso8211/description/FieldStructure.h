#pragma once
// A run of labelled subfields within a field description, stored once or repeated until
// the end of the field. A concatenated field has several structures in a row.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/Subfield.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

class Data;

class FieldStructure {
 public:
  FieldStructure();
  ~FieldStructure();
  FieldStructure(const FieldStructure&) = delete;
  FieldStructure& operator=(const FieldStructure&) = delete;

  bool IsRepeating() const { return m_numLevels > 1; }
  int getNumSubfields() const { return static_cast<int>(m_subfields.size()); }
  Subfield& getSubfield(int index) { return *m_subfields[static_cast<std::size_t>(index)]; }
  const Subfield& getSubfield(int index) const {
    return *m_subfields[static_cast<std::size_t>(index)];
  }
  // Repetitions of this structure in `field` from `position` on. Always terminates, never
  // reads outside the field, and never exceeds what the remaining bytes can hold; 0 for a
  // variable structure at or past the field terminator and for a repeating structure
  // without subfields.
  int getRepeatCount(const Field& field, const std::uint8_t* position) const;
  // getRepeatCount inline, for the reader, which counts the first structure of every
  // field; the count of a fixed structure then costs a division and no call.
  int countRepeats(const Field& field, const std::uint8_t* position) const;

  // Building, in this order: setNumDimensions once, setExtent per dimension, addSubField
  // per subfield. A dimension given no extent is unbounded ("*").
  void setNumDimensions(int n);
  void setExtent(int index, const char* text);
  Subfield& addSubField(const char* label, const char* format, const FieldControl& fieldControls);

  std::string m_arrayDescriptor;  // built by setExtent and addSubField
  std::string m_formatText;       // rebuilt by addSubField, without parentheses
  std::int32_t m_numLevels = 0;
  std::vector<std::int32_t> m_extents;
  std::int32_t m_fixedLength = 0;
  std::vector<std::unique_ptr<Subfield>> m_subfields;
  const FieldControl* m_fieldControl = nullptr;  // the owning description's, not owned

 private:
  void rebuildFormatText();
  // getRepeatCount of a structure with a value of variable width, out of line so that the
  // count of a fixed structure needs no stack frame; `t` is the terminator's size.
  [[gnu::noinline]] int countVariableRepeats(const Field& field, const std::uint8_t* position,
                                             std::int64_t t) const;

  // Steps over values while counting repetitions of a variable structure; made on first
  // use and reset before every count, so each count sees a fresh decoder.
  mutable std::unique_ptr<Data> m_skipper;
};

inline int FieldStructure::countRepeats(const Field& field, const std::uint8_t* position) const {
  if (m_numLevels <= 1) return 1;

  const std::uint8_t* const begin = field.getData();
  const std::uint8_t* const end = field.getDataEnd();
  if (begin == nullptr || position == nullptr || position < begin || position > end) return 0;
  // A field of UCS-2 text ends with a two-byte terminator.
  const std::int64_t t = m_fieldControl != nullptr && m_fieldControl->isUcs2() ? 2 : 1;

  if (m_fixedLength != 0) {
    // A field holds at most INT32_MAX bytes, so the quotient is the 32-bit one.
    const auto usable = static_cast<std::int32_t>(end - position - t);
    return usable > 0 ? usable / m_fixedLength : 0;
  }

  return countVariableRepeats(field, position, t);
}

}  // namespace ISO8211
