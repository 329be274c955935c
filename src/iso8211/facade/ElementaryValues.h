#pragma once
// The values of an elementary field. Such a field has no subfields for Tamsel to deliver:
// its description's format controls describe its bytes directly. This decodes them one
// after another from a copy of the field's bytes, with the text rules of Tamsel's getters
// (UTF-8 in a field whose escape sequence is "%/G", else ISO 8859-1), so that tools and
// bindings read elementary fields the way the reader reads subfields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/description/FormatControl.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class DataDescriptiveField;

class ElementaryValues {
 public:
  // fieldBytes: the field's bytes without its field terminator (Tamsel::getFieldData).
  ElementaryValues(const DataDescriptiveField& description, std::vector<std::uint8_t> fieldBytes);
  ElementaryValues(const ElementaryValues&) = delete;
  ElementaryValues& operator=(const ElementaryValues&) = delete;

  // Values the field holds: one per format control, and at most 8 per byte of the field
  // (every value takes at least one bit), however many controls the description lists.
  std::size_t count() const { return m_count; }
  // Moves to value `item` (items are read in order, each once) and returns its plan.
  const ValuePlan& select(std::size_t item);
  // The selected value, as Tamsel's getters of the same names give a subfield's.
  std::u16string string();
  std::u16string stringW();
  std::vector<std::uint8_t> binary();
  double real();
  void skip();

 private:
  int get(const std::uint8_t*& out);

  std::vector<std::uint8_t> m_bytes;  // the field's bytes and a field terminator
  const std::vector<ValuePlan>& m_plans;
  const ValuePlan* m_plan = nullptr;
  ValueCursor m_cursor;
  std::size_t m_count = 0;
  bool m_utf8 = false;
  std::vector<std::uint8_t> m_scratch;  // bytes of values not delivered in place
};

}  // namespace ISO8211
