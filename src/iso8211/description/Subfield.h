#pragma once
// One labelled subfield of a field structure, with the format control its values are
// stored under.

#include <cstdint>
#include <string>

#include "iso8211/description/FormatControl.h"

namespace ISO8211 {

struct Subfield {
  Subfield() = default;
  Subfield(std::string label, const FormatControl& formatControl);

  // Bytes one value occupies: the control's width, bits rounded up to bytes for data type
  // '5'; 0 for a variable value.
  static std::int32_t widthOf(const FormatControl& formatControl);

  std::int32_t m_width = 0;
  FormatControl m_formatControl;
  std::string m_label;
};

}  // namespace ISO8211
