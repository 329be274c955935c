#pragma once
// The field controls of a field description: data structure code, data type code, the
// auxiliary controls "00", the printable graphics ";&" and the truncated escape sequence
// (positions 7 to 9). Descriptions read from a file hold as many characters as the DDR
// leader's field control length says (6 in ADRG files); positions the description does not
// hold read as blanks.

#include <string>
#include <string_view>

namespace ISO8211 {

// Position 1 of the field controls; each value is its code character.
enum class DataStructure : char {
  Elementary = '0',
  Vector = '1',
  Array = '2',
  Concatenated = '3',
};

// Position 2 of the field controls; each value is its code character.
enum class DataType : char {
  CharString = '0',
  ImplicitPoint = '1',
  ExplicitPoint = '2',
  ExplicitPointScaled = '3',
  CharBitString = '4',
  BitString = '5',
  MixedData = '6',
};

class FieldControl {
 public:
  static constexpr int kLength = 9;  // what the writer lays down

  FieldControl() = default;
  explicit FieldControl(std::string_view text) : m_text(text) {}

  // Character at 1-based `position`; a blank where the text is shorter.
  char at(int position) const {
    return position >= 1 && position <= static_cast<int>(m_text.size()) ? m_text[position - 1]
                                                                        : ' ';
  }
  char getDataStructureCode() const { return at(1); }
  char getDataTypeCode() const { return at(2); }
  bool isElementary() const { return at(1) == '0'; }
  // True when positions 7 to 9 are exactly these three characters.
  bool hasEscapeSequence(const char (&esc)[4]) const {
    return at(7) == esc[0] && at(8) == esc[1] && at(9) == esc[2];
  }
  // UCS-2 text: hasEscapeSequence("%/A"), without a bounds test per character (none of
  // the three is the blank of a short text). Asked for every repeat count.
  bool isUcs2() const {
    return m_text.size() >= 9 && m_text[6] == '%' && m_text[7] == '/' && m_text[8] == 'A';
  }
  // UTF-8 text (facades only); none of the three is the blank of a short text.
  bool isUtf8() const {
    return m_text.size() >= 9 && m_text[6] == '%' && m_text[7] == '/' && m_text[8] == 'G';
  }

  const std::string& text() const { return m_text; }
  const char* c_str() const { return m_text.c_str(); }
  int length() const { return static_cast<int>(m_text.size()); }

 private:
  std::string m_text;
};

}  // namespace ISO8211
