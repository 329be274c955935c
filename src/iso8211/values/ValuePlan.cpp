/*
 * Sorts a format control into a value kind and works out, once, the byte sizes and text form a
 * reader needs. StructurePlan::addValue builds on the results: the integer size, step size and
 * narrow-text flag decide which kind of step a subfield gets.
 */
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

namespace {

// Binary types not listed fall to BitString, and unknown data types to None, so every control gets
// a kind.
ValueKind kindOf(const FormatControl& control) {
  switch (control.dataType) {
    case '0':
      return ValueKind::Text;
    case '1':
      return ValueKind::IntegerText;
    case '2':
    case '3':
      return ValueKind::RealText;
    case '4':
      return ValueKind::CharacterBits;
    case '5':
      switch (control.binaryType & kBinaryTypeMask) {
        case UInt:
          return ValueKind::UnsignedInteger;
        case SInt:
          return ValueKind::SignedInteger;
        case FixedPointReal:
          return ValueKind::FixedPointReal;
        case FloatingPointReal:
          return ValueKind::FloatingPointReal;
        case FloatingPointComplex:
          return ValueKind::FloatingPointComplex;
        default:
          return ValueKind::BitString;
      }
    default:
      return ValueKind::None;
  }
}

}  // namespace

ValuePlan::ValuePlan(const FormatControl& control, bool utf8)
    : m_control(control), m_kind(kindOf(control)) {
  m_textForm = control.wide ? TextForm::Ucs2 : utf8 ? TextForm::Utf8 : TextForm::Narrow;
  const std::int64_t width = control.width;
  const bool binary = control.dataType == '5';
  const int type = control.binaryType & kBinaryTypeMask;
  const bool wholeBytes = width > 0 && width % 8 == 0;
  // Types 1 to 4, whose values take the control's width (a complex value takes two).
  const bool oneWidth = binary && type >= UInt && type <= FloatingPointReal;
  const bool bitString = binary && control.binaryType == MSOF;

  // Binary forms and bit strings count bits; a value occupies whole bytes.
  if (width > 0) m_width = static_cast<std::int32_t>(binary ? (width + 7) / 8 : width);
  // A 24-bit integer sets both sizes to 3, a 64-bit one only the wide size, and a 12-bit one
  // neither.
  if (binary && (type == UInt || type == SInt) && wholeBytes && width <= 64) {
    m_wideIntegerBytes = static_cast<std::uint8_t>(width / 8);
    if (width <= 32) m_integerBytes = m_wideIntegerBytes;
    m_signed = type == SInt;
  }
  // UTF-8 text counts as narrow too; only wide text is excluded.
  m_narrowText = control.dataType >= '0' && control.dataType <= '3' && !control.wide;
  m_fixedBitStream = bitString && width != 0;
  if (wholeBytes && isMsof() && (oneWidth || bitString))
    m_bytesInPlace = static_cast<std::int32_t>(width / 8);
  // Set only when a value fills whole bytes: a 16-bit integer steps by 2, a 12-bit one gets no
  // step although m_width is 2. Complex values are left out because they take two widths.
  if (binary) {
    if (wholeBytes && (oneWidth || bitString)) m_stepBytes = static_cast<std::int32_t>(width / 8);
  } else if (width > 0 && !control.wide &&
             (control.dataType == 0 || (control.dataType >= '0' && control.dataType <= '4'))) {
    m_stepBytes = static_cast<std::int32_t>(width);  // character data of a fixed width
  }
}

}  // namespace ISO8211
