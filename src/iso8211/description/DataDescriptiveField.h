#pragma once
// One field description of the DDR: field controls, name, array descriptor and format
// controls, parsed into structures and subfields. Layout in the DDR:
//   field controls | name 0x1F | array descriptor 0x1F | (format controls) 0x1E
//
// A description read from a DDR is parsed once and does not change; one being defined for
// writing is built through the operations under "writing" until the DDR is written. Its
// plans (of each structure and subfield, and of an elementary field's values) and its index
// of labels are made as it is parsed or built. Every reading operation is const and changes
// nothing, so that any number of threads may read through one description.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class DataDescriptiveField : public Field {
 public:
  DataDescriptiveField() = default;
  ~DataDescriptiveField() override = default;

  // ---- reading ----
  // Parses the description at getData(), getLength() bytes, never reading beyond them.
  // With `problems`, adds one sentence for each thing the description holds that cannot be
  // read as written, naming the tag and the text at fault: a data structure code outside 0
  // to 3 or a data type code outside 0 to 6, a format control that does not parse, and
  // format controls that do not match the labels in number. The description is parsed the
  // same either way.
  void parseDescription(int fieldControlLength, ProblemList* problems = nullptr);

  const FieldControl& getFieldControl() const { return m_fieldControl; }
  const std::string& getFieldName() const { return m_fieldName; }
  const std::string& getArrayDescriptor() const { return m_arrayDescriptor; }
  // The format controls as the DDR spells them, parentheses included.
  const std::string& getFormatText() const { return m_formatText; }
  int getNumStructures() const { return static_cast<int>(m_structures.size()); }
  const FieldStructure& getFieldStructure(int item) const {
    return *m_structures[static_cast<std::size_t>(item)];
  }
  // The format controls of an elementary field, which describe its values directly, and
  // their plans; empty for any other field once its structures took them.
  const std::vector<FormatControl>& getFormatControls() const {
    return m_formatControls.getControls();
  }
  const std::vector<ValuePlan>& getElementaryPlans() const { return m_elementaryPlans; }
  // The first subfield with that label (both up to a NUL, as C strings compare), searching
  // the structures in order; null if none.
  // Through an index of the labels made with the description. With `structure`, also the
  // index of the structure it belongs to.
  const Subfield* findSubfield(std::string_view label, int* structure = nullptr) const;
  // The same for a host label: each code unit stands for the byte of its low 8 bits, as the
  // facades narrow labels.
  const Subfield* findSubfield(std::u16string_view label, int* structure = nullptr) const;
  // The same for a writer that puts a field's values in the order the description gives
  // them (getSubfieldAt): the subfield at `next` in that order (0 for the first value of a
  // field) when it has the label, else what findSubfield finds; `next` is left on the
  // subfield after the one found. The two differ only for a label that more than one
  // subfield has: a value in its place takes the format of that place.
  const Subfield* findSubfield(std::u16string_view label, int* structure,
                               std::uint32_t& next) const {
    const Subfield* expected = expectedSubfield(label, structure, next);
    return expected != nullptr ? expected : findLabelled(label, structure, next);
  }
  // The first step of that findSubfield, nearly every value's: the subfield at `next` when
  // `label` is its label of four characters, with `next` moved past it; null, changing
  // nothing, otherwise.
  const Subfield* expectedSubfield(std::u16string_view label, int* structure,
                                   std::uint32_t& next) const {
    if (label.size() != 4 || next >= m_labelOrder.size()) return nullptr;
    const ExpectedLabel& entry = m_labelOrder[next];
    if (hostLabelKey(label.data()) != entry.hostKey) return nullptr;
    if (structure != nullptr) *structure = entry.structure;
    next = entry.next;
    return entry.subfield;
  }
  // A host label of four code units as one number: the low byte of each in a 16-bit lane.
  static std::uint64_t hostLabelKey(const char16_t* units) {
    return (std::uint64_t{units[0]} | std::uint64_t{units[1]} << 16 |
            std::uint64_t{units[2]} << 32 | std::uint64_t{units[3]} << 48) &
           0x00FF00FF00FF00FFULL;
  }
  // The order of a field's values: each structure's subfields in turn, and a repeating
  // structure's again and again (it ends the field). Positions count along it from 0, the
  // first value's. The subfield at a position; null past the last value a field can hold.
  const Subfield* getSubfieldAt(std::uint32_t position) const {
    return position < m_labelOrder.size() ? m_labelOrder[position].subfield : nullptr;
  }
  std::uint32_t getPositionAfter(std::uint32_t position) const {
    return position < m_labelOrder.size() ? m_labelOrder[position].next : position;
  }
  // Whether values that stop before `position` make whole structures: every one stored once,
  // then whole repetitions.
  bool endsWholeAt(std::uint32_t position) const {
    return position >= m_labelOrder.size() || position == m_repeatingFrom;
  }
  const Subfield* findSubfield(const char* szTag, int* structure = nullptr) const {
    return szTag ? findSubfield(std::string_view(szTag), structure) : nullptr;
  }
  // True when the array descriptor has a numeric segment (such as 2,3,4): it gives readers
  // no subfields; the field's bytes are still there.
  bool hasNumericDescriptor() const { return m_numericDescriptor; }

  // ---- writing (the DDR writer and the writer facade) ----
  // The texts of a description defined for writing.
  void define(const char* tag, const FieldControl& fieldControl, const char* name,
              const char* arrayDescriptor, const char* formatText);
  // A description as stored: `length` bytes at `data` (a field terminator is added when
  // they lack one), parsed as a read description with field controls of
  // `fieldControlLength` characters, and written back byte for byte.
  void defineStored(const char* tag, const std::uint8_t* data, std::int32_t length,
                    int fieldControlLength, ProblemList* problems = nullptr);
  // True for a description defined as stored, which is written as it was given.
  bool isStored() const { return m_stored; }
  // The length of the field controls as the DDR leader gives it: for a stored description
  // the one it was parsed with, else that of getFieldControl().
  int getFieldControlLength() const {
    return m_stored ? m_storedControlLength : m_fieldControl.length();
  }
  // A new structure at the end of the description, for the writer to build. Not for a
  // stored description (isStored()), whose structures are those its text gives.
  FieldStructure& addStructure();
  // The description's length, terminator included, also stored as its length; then its
  // bytes at the cursor, which moves past them. prepareDescription makes the description
  // complete: its texts, plans and index of labels.
  int prepareDescription();
  void writeDescription(std::uint8_t*& cursor) const;
  // The plans of an elementary field's values and the index of the labels, from the
  // structures and controls: made again after a structure of a prepared description gains
  // a subfield, since the index points into the structures' subfields.
  void makePlans();

 private:
  // findSubfield with `next`, for any label.
  const Subfield* findLabelled(std::u16string_view label, int* structure,
                               std::uint32_t& next) const;
  void reportProblems(FormatReport& report, std::int64_t labels, std::int64_t numeric,
                      ProblemList& problems) const;

  // A label's first subfield and its structure; its first eight bytes packed as tags are.
  struct LabelEntry {
    std::uint64_t key = 0;
    std::uint32_t length = 0;
    int structure = 0;
    const Subfield* subfield = nullptr;  // null in a free slot
    std::uint32_t next = 0;              // in m_labelOrder: after the label's first subfield
  };
  // A subfield in the order of a field's values.
  struct ExpectedLabel {
    std::uint64_t hostKey = ~std::uint64_t{0};  // of a label of four bytes: hostLabelKey
    const Subfield* subfield = nullptr;
    int structure = 0;
    std::uint32_t next = 0;  // the subfield whose value follows
  };

  FieldControl m_fieldControl;
  std::string m_fieldName;
  std::string m_arrayDescriptor;
  std::string m_formatText;
  std::vector<std::unique_ptr<FieldStructure>> m_structures;
  FormatControls m_formatControls;
  std::vector<ValuePlan> m_elementaryPlans;
  // A hash table of the labels, each once with its first subfield in the structures' order.
  std::vector<LabelEntry> m_labelSlots = std::vector<LabelEntry>(4);
  // The label of every subfield, in the order of the structures and their subfields.
  std::vector<ExpectedLabel> m_labelOrder;
  // The position of the first value of the repeating structure, when one has subfields.
  std::uint32_t m_repeatingFrom = ~std::uint32_t{0};
  bool m_numericDescriptor = false;
  std::string m_storedText;  // of a stored description: its bytes, terminator included
  bool m_stored = false;
  int m_storedControlLength = 0;
};

}  // namespace ISO8211
