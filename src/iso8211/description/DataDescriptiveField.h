#pragma once
// One field description of the DDR: field controls, name, array descriptor and format
// controls, parsed into structures and subfields. Layout in the DDR:
//   field controls | name 0x1F | array descriptor 0x1F | (format controls) 0x1E

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

class DataDescriptiveField : public Field {
 public:
  DataDescriptiveField() = default;
  ~DataDescriptiveField() override = default;

  // Parses the description at m_data, m_length bytes, never reading beyond them. With
  // `problems`, adds one sentence for each thing the description holds that cannot be read
  // as written, naming the tag and the text at fault: a data structure code outside 0 to 3
  // or a data type code outside 0 to 6, a format control that does not parse, and format
  // controls that do not match the labels in number. The description is parsed the same
  // either way.
  void parseDescription(int fieldControlLength, ProblemList* problems = nullptr);
  int getNumStructures() const { return static_cast<int>(m_structures.size()); }
  FieldStructure& getFieldStructure(int item) {
    return *m_structures[static_cast<std::size_t>(item)];
  }
  FieldControl& getFieldControl() { return m_fieldControl; }
  // The first subfield with that label, searching the structures in order; null if none.
  Subfield* findSubfield(const char* szTag);
  // True when the array descriptor has a numeric segment (such as 2,3,4): it gives readers
  // no subfields; the field's bytes are still there.
  bool hasNumericDescriptor() const { return m_numericDescriptor; }

  // Writing (the DDR writer): the description's length, terminator included, also stored
  // in m_length; then its bytes at the cursor, which moves past them.
  int prepareDescription();
  void writeDescription(std::uint8_t*& cursor) const;

  FieldControl m_fieldControl;
  std::string m_fieldName;
  std::string m_arrayDescriptor;
  std::string m_formatText;
  std::vector<std::unique_ptr<FieldStructure>> m_structures;
  FormatControls m_formatControls;
  bool m_numericDescriptor = false;

 private:
  void reportProblems(FormatReport& report, std::int64_t labels, std::int64_t numeric,
                      ProblemList& problems) const;
};

}  // namespace ISO8211
