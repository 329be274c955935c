#pragma once
// A text value put into a field of a record below the writer facade, the way the writer
// puts one: the subfield found by its label, then the text's bytes under it.

#include <cstdint>
#include <string>
#include <string_view>

#include "iso8211/datarecords/DataField.h"

namespace support {

// The label a string, not a literal, for GCC: it cannot see that the lookup reads four
// code units only of a label that has four.
inline bool putText(ISO8211::DataField& field, const std::u16string& label, std::string_view text) {
  int structure = 0;
  const ISO8211::Subfield* subfield = field.findSubfield(label, structure);
  return field.putSubfieldString(subfield, structure,
                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<int>(text.size()));
}

}  // namespace support
