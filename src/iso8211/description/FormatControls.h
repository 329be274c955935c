#pragma once
// The format controls of one field description, such as (A(2),I(5),3R,2(b14,B(12))),
// parsed into an ordered list with repetition factors expanded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControl.h"

namespace ISO8211 {

class FormatControls {
 public:
  // Group nesting deeper than this ends the group; no real file comes near it.
  static constexpr int kMaxNesting = 32;

  // Stores the field controls and replaces m_controls with ParseList(formatText).
  void Parse(const FieldControl* fieldControl, std::string_view formatText,
             std::size_t maxControls);
  // Parses the text into at most maxControls controls: expansion stops there, so a factor
  // such as (999999999A) costs no more than the bound.
  std::vector<FormatControl> ParseList(std::string_view text, std::size_t maxControls) const;
  // One control such as A(5), b14 or B(12). Fields a malformed control leaves unset are 0.
  static FormatControl ParseControl(std::string_view item, const FieldControl* fieldControl);
  // One control as text, such as 12I(3) or b14. A delimiter of its own, as in A(,), is
  // printed only with bDelimiter: a text that is to be read again as the format of a DDR
  // needs it, or a reader would end the value elsewhere.
  static std::string FormatToString(const FormatControl& control, bool bDelimiter = false);

  const FieldControl* m_fieldControl = nullptr;  // not owned
  std::vector<FormatControl> m_controls;
};

}  // namespace ISO8211
