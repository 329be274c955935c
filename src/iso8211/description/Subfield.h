#pragma once
// One labelled subfield of a field structure: its label, the format control its values are
// stored under, and the plan readers and writers take its values by.

#include <cstdint>
#include <string>

#include "iso8211/description/FormatControl.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class Subfield {
 public:
  // A subfield labelled `label` under `formatControl`, in a field whose escape sequence is
  // "%/G" when utf8.
  Subfield(std::string label, const FormatControl& formatControl, bool utf8);

  const std::string& getLabel() const { return m_label; }
  // The label as host text, up to its first NUL, byte b as U+00bb: the reader's
  // getSubfieldName, made once.
  const std::u16string& getHostLabel() const { return m_hostLabel; }
  const FormatControl& getFormatControl() const { return m_plan.getFormatControl(); }
  // Bytes one value occupies: the control's width, bits rounded up to bytes for data type
  // '5'; 0 for a variable value.
  std::int32_t getWidth() const { return m_plan.getWidth(); }
  const ValuePlan& getPlan() const { return m_plan; }
  // The format control as text, such as b14 or A(5) (FormatControls::FormatToString).
  const std::string& getFormatString() const { return m_formatString; }
  // The same as host text, each char as the reader's getFormatString has always widened it.
  const std::u16string& getHostFormatString() const { return m_hostFormatString; }

 private:
  std::string m_label;
  std::u16string m_hostLabel;
  ValuePlan m_plan;
  std::string m_formatString;
  std::u16string m_hostFormatString;
};

}  // namespace ISO8211
