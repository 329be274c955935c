#pragma once
// Copies of the DDR's field descriptions for Python. The library's description objects
// live inside the file object and go when the reader moves to another file or closes, so
// Python gets copies taken when asked: they stay valid whatever the reader does next.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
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

FieldDescriptionSnapshot snapshot(ISO8211::DataDescriptiveField& description);
DescriptiveRecordSnapshot snapshot(ISO8211::DataDescriptiveRecord& ddr);

// The keyword of a data structure code ('0' to '3') or data type code ('0' to '6'), as the
// writer's createField takes it; empty for any other code.
const char* dataStructureKeyword(char code);
const char* dataTypeKeyword(char code);

void bindSnapshots(pybind11::module_& m);

}  // namespace iso8211py
