#include "iso8211/description/Subfield.h"

#include <utility>

namespace ISO8211 {

Subfield::Subfield(std::string label, const FormatControl& formatControl)
    : m_width(widthOf(formatControl)), m_formatControl(formatControl), m_label(std::move(label)) {}

std::int32_t Subfield::widthOf(const FormatControl& formatControl) {
  const std::int64_t width = formatControl.width;
  if (width <= 0) return 0;  // variable: ended by its delimiter
  // Binary forms and bit strings count bits; a value occupies whole bytes.
  return static_cast<std::int32_t>(formatControl.dataType == '5' ? (width + 7) / 8 : width);
}

}  // namespace ISO8211
