#pragma once
// Copies of the DDR's field descriptions for Python. The library's description objects
// live inside the file object and go when the reader moves to another file or closes, so
// Python gets copies taken when asked: they stay valid whatever the reader does next.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/description/Subfield.h"

namespace iso8211py {

struct FieldStructureSnapshot {
  std::int32_t numLevels = 0;  // dimensions + 1
  std::vector<std::int32_t> extents;
  std::string arrayDescriptor;
  std::string formatText;
  std::vector<ISO8211::Subfield> subfields;

  bool IsRepeating() const { return numLevels > 1; }
};

struct FieldDescriptionSnapshot {
  std::string tag;
  std::string fieldControls;
  std::string fieldName;
  std::string arrayDescriptor;
  std::string formatText;
  bool numericDescriptor = false;
  std::vector<ISO8211::FormatControl> formatControls;  // an elementary field's
  std::vector<FieldStructureSnapshot> structures;
};

struct DescriptiveRecordSnapshot {
  std::vector<FieldDescriptionSnapshot> fields;
};

FieldDescriptionSnapshot snapshot(const ISO8211::DataDescriptiveField& description);
DescriptiveRecordSnapshot snapshot(const ISO8211::DataDescriptiveRecord& ddr);

// The keyword of a data structure code ('0' to '3') or data type code ('0' to '6'), as the
// writer's createField takes it; empty for any other code.
const char* dataStructureKeyword(char code);
const char* dataTypeKeyword(char code);

// Builds the Python layer's FieldDefinition objects (of the classes passed in) from the
// library's descriptions or from copies of them, without a copy in between.
class DefinitionBuilder {
 public:
  DefinitionBuilder(pybind11::object fieldDefinition, pybind11::object structure,
                    pybind11::object subfieldDefinition);
  pybind11::object make(const ISO8211::DataDescriptiveField& description);
  pybind11::object make(const FieldDescriptionSnapshot& description);

 private:
  template <typename Structures>
  pybind11::object make(const std::string& tag, const ISO8211::FieldControl& controls,
                        const std::string& name, const std::string& arrayDescriptor,
                        const std::string& formatText, const Structures& structures);
  template <typename Structure>
  pybind11::object makeStructure(const Structure& structure);
  pybind11::object subfield(const ISO8211::Subfield& subfield);
  pybind11::str text(const std::string& narrow);

  pybind11::object m_fieldDefinition;
  pybind11::object m_structure;
  pybind11::object m_subfieldDefinition;
  // Equal texts, and equal subfield definitions (immutable), are made once per build: a
  // hostile DDR repeats the same few thousand-fold. Bounded, so that a DDR of texts that
  // all differ costs no more than the texts themselves.
  static constexpr std::size_t kMaxCached = 4096;
  std::unordered_map<std::string, pybind11::str> m_texts;
  std::map<std::pair<std::string, std::string>, pybind11::object> m_subfields;
};

void bindSnapshots(pybind11::module_& m);

}  // namespace iso8211py
