#include "iso8211/datarecords/StructureDecoder.h"

#include <algorithm>
#include <limits>

namespace ISO8211 {

namespace {

// The mark FormatControl::wholeByteInteger gets when the control is parsed; a control
// marked otherwise by hand is decoded value by value.
std::uint8_t parsedMark(const FormatControl& fc) {
  const int type = fc.binaryType & kBinaryTypeMask;
  if (fc.dataType != '5' || (type != UInt && type != SInt) || fc.width < 8 || fc.width > 32 ||
      fc.width % 8 != 0) {
    return 0;
  }
  return static_cast<std::uint8_t>(fc.width / 8 | (type == SInt ? FormatControl::kSigned : 0) |
                                   ((fc.binaryType & MSOF) != 0 ? FormatControl::kMsofFirst : 0));
}

bool isNarrowCharacter(const FormatControl& fc) {
  return fc.dataType >= '0' && fc.dataType <= '3' && !fc.wide;
}

// Bytes every Data call steps over for a value of this control that lies wholly in the
// field after no partly used byte, leaving no bit offset; 0 when that is not fixed.
std::int64_t fixedBytes(const FormatControl& fc) {
  if (fc.width <= 0) return 0;
  if (fc.dataType == '5') {
    const int type = fc.binaryType & kBinaryTypeMask;
    const bool wholeBytes = fc.width % 8 == 0;
    if (wholeBytes && ((type >= UInt && type <= FloatingPointReal) || fc.binaryType == MSOF)) {
      return fc.width / 8;
    }
    return 0;
  }
  // Character data of a fixed width: A, I, R, S, C and X.
  if (fc.dataType == 0 || (fc.dataType >= '0' && fc.dataType <= '4')) {
    return fc.wide ? 0 : fc.width;
  }
  return 0;
}

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

static_assert(FormatControl::kSigned == 0x08 && FormatControl::kMsofFirst == 0x10,
              "StructureDecoder reads the marks of FormatControl");

StructureDecoder::StructureDecoder(const FieldStructure& structure) : m_structure(&structure) {
  m_repeating = structure.IsRepeating();
  m_terminator = structure.m_fieldControl != nullptr && structure.m_fieldControl->isUcs2() ? 2 : 1;
  const int numSubfields = structure.getNumSubfields();
  m_steps.reserve(static_cast<std::size_t>(numSubfields));
  bool marksParsed = true;
  bool integersOnly = numSubfields > 0;
  bool allFixed = numSubfields > 0;
  bool allStepped = numSubfields > 0;
  m_allDelimited = numSubfields > 0;
  std::int64_t width = 0;
  for (int k = 0; k < numSubfields; ++k) {
    const FormatControl& fc = structure.getSubfield(k).m_formatControl;
    Step step{};
    step.kind = Kind::Other;
    step.delimiter = static_cast<std::uint8_t>(fc.delimiter);
    step.text = isNarrowCharacter(fc);
    if (fc.wholeByteInteger != parsedMark(fc)) marksParsed = false;
    if (fc.wholeByteInteger != 0) {
      step.kind = Kind::Integer;
      step.integer = fc.wholeByteInteger;
      step.width = fc.wholeByteInteger & FormatControl::kByteCountMask;
      // A count outside 1 to 4 is a mark set by hand: such a structure goes value by value
      // through Data and needs neither.
      if (step.width >= 1 && step.width <= 4) {
        const unsigned bits = 8u * static_cast<unsigned>(step.width);
        step.mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        if ((fc.wholeByteInteger & FormatControl::kSigned) != 0) step.sign = 1u << (bits - 1);
      }
    } else if (fc.dataType == '0' && !fc.wide) {
      step.kind = Kind::Text;
      step.width = fc.width > 0 ? fc.width : 0;
    } else if (fc.dataType == '5' && fc.binaryType == MSOF && fc.width > 0 && fc.width % 8 == 0) {
      step.kind = Kind::Bytes;
      step.width = fc.width / 8;
    }
    const std::int64_t bytes = fixedBytes(fc);
    if (bytes == 0 || bytes != structure.getSubfield(k).m_width) allFixed = false;
    step.offset = static_cast<std::int32_t>(std::min<std::int64_t>(width, kMaxOffset));
    width += bytes;
    if (step.kind != Kind::Integer || (fc.wholeByteInteger & FormatControl::kMsofFirst) != 0) {
      integersOnly = false;
    }
    if (step.kind != Kind::Integer && step.kind != Kind::Bytes && !step.text) allStepped = false;
    if (!step.text || fc.width > 0) m_allDelimited = false;
    m_steps.push_back(step);
  }
  m_numSteps = numSubfields;
  if (!marksParsed) {
    m_mode = Mode::General;
  } else if (allFixed && width == structure.m_fixedLength &&
             width <= std::numeric_limits<std::int32_t>::max()) {
    m_mode = Mode::Fixed;
    m_width = static_cast<std::int32_t>(width);
    m_integersOnly = integersOnly;
    if (m_width > 1) m_reciprocal = std::numeric_limits<std::uint64_t>::max() / m_width + 1;
  } else if (allStepped && structure.m_fixedLength == 0) {
    m_mode = Mode::Stepped;
  } else {
    m_mode = Mode::General;
  }
  if (m_mode != Mode::Stepped) m_allDelimited = false;
}

}  // namespace ISO8211
