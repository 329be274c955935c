#pragma once
// The format controls of one field description, such as (A(2),I(5),3R,2(b14,B(12))),
// parsed into an ordered list with repetition factors expanded. Groups are written in
// parentheses or in braces, as S-100 encoders write the repeating group of a concatenated
// field: (b11,{3b24}) is (b11,(3b24)), and both are b11,b24,b24,b24. A group without a
// repetition factor stands for its contents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/description/ProblemList.h"

namespace ISO8211 {

// What a parse found besides its controls. A plain value struct.
struct FormatReport {
  // The controls the text spells, repetitions expanded, however many the bound let
  // through (saturating at 2^62).
  std::uint64_t controls = 0;
  // What the text holds that cannot be read as written, one sentence each, such as
  // `unknown data type letter Q in "Q9"`. Empty when the text parses cleanly.
  ProblemList problems;
};

class FormatControls {
 public:
  // Group nesting deeper than this ends the group; no real file comes near it.
  static constexpr int kMaxNesting = 32;

  // Stores the field controls and replaces m_controls with ParseList(formatText).
  void Parse(const FieldControl* fieldControl, std::string_view formatText, std::size_t maxControls,
             FormatReport* report = nullptr);
  // Parses the text into at most maxControls controls: expansion stops there, so a factor
  // such as (999999999A) costs no more than the bound, while the report (when asked for)
  // still counts and checks the whole text. Malformed text gives controls all the same,
  // as described beside ParseControl; the report says what was malformed.
  std::vector<FormatControl> ParseList(std::string_view text, std::size_t maxControls,
                                       FormatReport* report = nullptr) const;
  // One control such as A(5), b14 or B(12). Fields a malformed control leaves unset are 0.
  static FormatControl ParseControl(std::string_view item, const FieldControl* fieldControl);

  // ---- checks, for readers that report and writers that refuse ----
  // Why one control's text, such as Q9, b99 or A(2147483648), cannot be read as written: a
  // sentence naming the fault and the text, such as `unknown data type letter Q in "Q9"`;
  // empty when ParseControl reads it cleanly. A repetition factor or a group is not one
  // control (CheckText takes those).
  static std::string ControlProblem(std::string_view item);
  // A whole format text, such as (b11,{3b24}), checked as ParseList reads it: the
  // controls it spells and its problems (report.problems.empty() when it parses cleanly).
  // Costs no more than the text's length, whatever its repetition factors.
  static FormatReport CheckText(std::string_view text);
  // One control as text, such as 12I(3) or b14. A delimiter of its own, as in A(,), is
  // printed only with bDelimiter: a text that is to be read again as the format of a DDR
  // needs it, or a reader would end the value elsewhere.
  static std::string FormatToString(const FormatControl& control, bool bDelimiter = false);

  // The controls the last Parse gave, in the order of the format text, repetitions expanded.
  const std::vector<FormatControl>& getControls() const { return m_controls; }
  // The field controls the last Parse read the escape sequence of.
  const FieldControl* getFieldControl() const { return m_fieldControl; }
  // Forgets the controls (a description whose structures took them).
  void clear() { m_controls.clear(); }

 private:
  const FieldControl* m_fieldControl = nullptr;  // not owned
  std::vector<FormatControl> m_controls;
};

}  // namespace ISO8211
