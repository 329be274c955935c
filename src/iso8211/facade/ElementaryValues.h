#pragma once
// The values of an elementary field. Such a field has no subfields for Tamsel to deliver:
// its description's format controls describe its bytes directly. This decodes them one
// after another from the field's bytes (where they lie, or a copy), with the text rules of
// Tamsel's getters (UTF-8 in a field whose escape sequence is "%/G", else ISO 8859-1), so
// that tools and bindings read elementary fields the way the reader reads subfields. It is
// the one rule of an elementary field's values: which controls give them, how many a field
// holds and where each lies; BatchDecoder takes them where they lie through cursor().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/bytes/Terminators.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class ElementaryValues {
 public:
  // fieldBytes: the field's bytes without its field terminator (Tamsel::getFieldData).
  ElementaryValues(const DataDescriptiveField& description, std::vector<std::uint8_t> fieldBytes);
  // The same values read where the field's bytes lie when they end with its field
  // terminator (as a sound field's do), else from a copy of them with one added, as above.
  // The field's bytes must outlive this.
  ElementaryValues(const DataDescriptiveField& description, const Field& field);
  ElementaryValues(const ElementaryValues&) = delete;
  ElementaryValues& operator=(const ElementaryValues&) = delete;

  // Whether the description's fields are elementary ones whose format controls give their
  // values: no structures, one control or more.
  static bool describes(const DataDescriptiveField& description) {
    return description.getNumStructures() == 0 && description.getFieldControl().isElementary() &&
           !description.getElementaryPlans().empty();
  }
  // The bytes such a field's values take when every control's width is fixed in whole bytes
  // (ValuePlan::getStepBytes), as a record identifier's b12 is; -1 when any is not.
  static std::int64_t fixedBytes(const DataDescriptiveField& description) {
    std::int64_t bytes = 0;
    for (const ValuePlan& plan : description.getElementaryPlans()) {
      if (plan.getStepBytes() == 0) return -1;
      bytes += plan.getStepBytes();
    }
    return bytes;
  }
  // The values of a field whose format controls are all binary integers of whole bytes (a
  // record identifier, b12), when they fill it up to its field terminator, as a sound one's do:
  // integer(k, value) for each, the values select and cursor() give (ValuePlan::takeInteger),
  // with no object made. False, giving none, for any other field.
  template <typename Integer>
  static bool takeIntegers(const DataDescriptiveField& description, const Field& field,
                           Integer integer);

  // Values the field holds: one per format control, and at most 8 per byte of the field
  // (every value takes at least one bit), however many controls the description lists.
  std::size_t count() const { return m_count; }
  // Moves to value `item` (items are read in order, each once) and returns its plan.
  const ValuePlan& select(std::size_t item) {
    m_plan = &m_plans[item];
    return *m_plan;
  }
  // The selected value, as Tamsel's getters of the same names give a subfield's.
  std::u16string string();
  std::u16string stringW();
  std::vector<std::uint8_t> binary();
  double real();
  // As Tamsel::getInt64Data gives a subfield's.
  std::int64_t int64();
  void skip();
  // Where the selected value lies, for a decoder that takes it in place with the plan that
  // select returned, through the value layer the getters above use (Data): taking it moves
  // the cursor past it, as a getter does. The bytes lie in the field's own, or in this
  // object's copy of them.
  ValueCursor& cursor() { return m_cursor; }
  // How many bytes of the field, from its first, the values read so far take (a byte a bit
  // string took part of counted whole), as Tamsel::getFieldBytesRead counts a field's.
  std::int64_t bytesRead() const {
    const std::int64_t read = m_cursor.pData - m_begin + (m_cursor.bitOffset > 0 ? 1 : 0);
    return std::min<std::int64_t>(read, m_cursor.pEnd - m_begin);
  }

 private:
  int get(const std::uint8_t*& out);
  void start(const std::uint8_t* begin, const std::uint8_t* end) {
    m_begin = begin;
    m_cursor = ValueCursor{begin, end, 0};
    m_count = std::min(m_plans.size(), 8 * static_cast<std::size_t>(end - begin));
  }
  // Values from a copy of the bytes [begin, end) with a field terminator added.
  void copy(const std::uint8_t* begin, const std::uint8_t* end);

  std::vector<std::uint8_t> m_bytes;  // a copy of the field's bytes and a field terminator
  const std::vector<ValuePlan>& m_plans;
  const ValuePlan* m_plan = nullptr;
  const std::uint8_t* m_begin = nullptr;
  ValueCursor m_cursor;
  std::size_t m_count = 0;
  bool m_utf8 = false;
  std::vector<std::uint8_t> m_scratch;  // bytes of values not delivered in place
};

// Inline: batch decoding makes one for each elementary field.
inline ElementaryValues::ElementaryValues(const DataDescriptiveField& description,
                                          const Field& field)
    : m_plans(description.getElementaryPlans()), m_utf8(description.getFieldControl().isUtf8()) {
  const std::uint8_t* begin = field.getData();
  const std::uint8_t* end = field.getDataEnd();
  if (begin != nullptr && end > begin && end[-1] == kFieldTerminator) {
    start(begin, end);
  } else {
    copy(begin, end);
  }
}

template <typename Integer>
inline bool ElementaryValues::takeIntegers(const DataDescriptiveField& description,
                                           const Field& field, Integer integer) {
  const std::vector<ValuePlan>& plans = description.getElementaryPlans();
  const std::uint8_t* p = field.getData();
  const std::uint8_t* const end = field.getDataEnd();
  if (p == nullptr || end <= p || end[-1] != kFieldTerminator) return false;
  const auto size = static_cast<std::size_t>(end - p);
  std::size_t need = 0;
  for (const ValuePlan& plan : plans) {
    const int n = plan.getIntegerBytes();
    if (n == 0) return false;
    need += static_cast<std::size_t>(n);
  }
  // Any other field is read, and checked, on the general path.
  if (need != size - 1) return false;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    integer(k, plans[k].readInteger(p));
    p += plans[k].getIntegerBytes();
  }
  return true;
}

}  // namespace ISO8211
