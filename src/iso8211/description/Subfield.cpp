/*
 * Builds a subfield's label, plan and format text once, at construction, so that the getters only
 * hand them out.
 */
#include "iso8211/description/Subfield.h"

#include <utility>

#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/CLIHelper.h"

namespace ISO8211 {

// m_hostLabel and m_hostFormatString are made from m_label and m_formatString, which must stay
// declared before them.
Subfield::Subfield(std::string label, const FormatControl& formatControl, bool utf8)
    : m_label(std::move(label)),
      m_hostLabel(CLIHelper::A2WBSTR(m_label.c_str())),
      m_plan(formatControl, utf8),
      m_formatString(FormatControls::FormatToString(formatControl)),
      m_hostFormatString(m_formatString.begin(), m_formatString.end()) {}

}  // namespace ISO8211
