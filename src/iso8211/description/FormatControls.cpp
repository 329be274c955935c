#include "iso8211/description/FormatControls.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "iso8211/description/StringTokenizer.h"

namespace ISO8211 {

namespace {

constexpr char kUnitTerminator = 0x1F;

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The list at nesting `depth`, appended to `out` until it holds maxControls controls. A
// group nested deeper than kMaxNesting yields nothing.
void parseInto(std::string_view text, std::size_t maxControls, int depth,
               const FieldControl* fieldControl, std::vector<FormatControl>& out) {
  if (out.size() >= maxControls || depth > FormatControls::kMaxNesting) return;
  if (!text.empty() && text.front() == '(') {
    // The last character is taken as the closing parenthesis, whatever it is.
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
  }
  StringTokenizer tokens(",", "(", ")", "", text);
  const int count = tokens.Tokenize();
  for (int i = 0; i < count && out.size() < maxControls; ++i) {
    std::string_view item(tokens.getToken(i));
    if (item.empty() || !isDigit(item.front())) {
      out.push_back(FormatControls::ParseControl(item, fieldControl));
      continue;
    }
    // Repetition factor: saturate, since the bound stops the copies long before.
    std::size_t pos = 0;
    std::size_t repeat = 0;
    for (; pos < item.size() && isDigit(item[pos]); ++pos) {
      repeat = std::min<std::size_t>(repeat * 10 + static_cast<std::size_t>(item[pos] - '0'),
                                     maxControls);
    }
    if (repeat == 0) continue;
    const std::size_t start = out.size();
    parseInto(item.substr(pos), maxControls, depth + 1, fieldControl, out);
    const std::size_t groupLength = out.size() - start;
    if (groupLength == 0) continue;
    for (std::size_t r = 1; r < repeat && out.size() < maxControls; ++r) {
      const std::size_t n = std::min(groupLength, maxControls - out.size());
      for (std::size_t k = 0; k < n; ++k)
        out.push_back(out[start + k]);
    }
  }
}

}  // namespace

void FormatControls::Parse(const FieldControl* fieldControl, std::string_view formatText,
                           std::size_t maxControls) {
  m_fieldControl = fieldControl;
  m_controls = ParseList(formatText, maxControls);
}

std::vector<FormatControl> FormatControls::ParseList(std::string_view text,
                                                     std::size_t maxControls) const {
  std::vector<FormatControl> controls;
  parseInto(text, maxControls, 0, m_fieldControl, controls);
  return controls;
}

FormatControl FormatControls::ParseControl(std::string_view item,
                                           const FieldControl* fieldControl) {
  // Characters past the item read as NUL, the end of the item.
  auto at = [&](std::size_t i) { return i < item.size() ? item[i] : '\0'; };
  const char c0 = at(0), c1 = at(1), c2 = at(2);

  FormatControl control;  // unset fields stay 0
  control.repeatCount = 1;
  control.wide = false;
  control.binaryType = 0;

  const bool parenthesised = c1 == '(';
  if (c1 == '\0') {
    control.delimiter = kUnitTerminator;
  } else if (parenthesised && isDigit(c2)) {
    std::int64_t width = 0;
    for (std::size_t i = 2; i < item.size() && isDigit(item[i]); ++i) {
      width = std::min<std::int64_t>(width * 10 + (item[i] - '0'),
                                     std::numeric_limits<std::int32_t>::max());
    }
    control.width = static_cast<std::int32_t>(width);
  } else if (parenthesised && c2 == ')') {
    control.delimiter = kUnitTerminator;
  } else if (parenthesised) {
    control.delimiter = c2;
  }

  switch (c0) {
    case 'A':
      control.dataType = '0';
      control.wide = control.width == 0 && fieldControl != nullptr && fieldControl->isUcs2();
      break;
    case 'I':
      control.dataType = '1';
      break;
    case 'R':
      control.dataType = '2';
      break;
    case 'S':
      control.dataType = '3';
      break;
    case 'C':
      control.binaryType = MSOF;
      control.dataType = '4';
      break;
    case 'B':
    case 'b':
      control.dataType = '5';
      if (c0 == 'B') control.binaryType = MSOF;
      if (!parenthesised && c1 != '\0') {
        // A binary form such as b14: type digit, then width digit in octets. A missing or
        // non-digit character leaves its part 0.
        if (isDigit(c1)) control.binaryType |= static_cast<std::uint8_t>(c1 - '0');
        control.width = isDigit(c2) ? (c2 - '0') * 8 : 0;
        control.delimiter = 0;
      }
      break;
    default:  // X, and letters with no data type
      control.dataType = 0;
      break;
  }
  const int type = control.binaryType & kBinaryTypeMask;
  if (control.dataType == '5' && (type == UInt || type == SInt) && control.width >= 8 &&
      control.width <= 32 && control.width % 8 == 0) {
    control.wholeByteInteger = static_cast<std::uint8_t>(
        control.width / 8 | (type == SInt ? FormatControl::kSigned : 0) |
        ((control.binaryType & MSOF) != 0 ? FormatControl::kMsofFirst : 0));
  }
  return control;
}

std::string FormatControls::FormatToString(const FormatControl& control, bool bDelimiter) {
  std::string text;
  if (control.repeatCount > 1) text = std::to_string(control.repeatCount);
  auto letterWithWidth = [&](char letter) {
    text += letter;
    if (control.width != 0) {
      text += '(';
      text += std::to_string(control.width);
      text += ')';
    } else if (bDelimiter && control.delimiter != 0 && control.delimiter != kUnitTerminator) {
      text += '(';
      text += control.delimiter;
      text += ')';
    }
  };
  switch (control.dataType) {
    case 0:
      letterWithWidth('X');
      break;
    case '0':
      letterWithWidth('A');
      break;
    case '1':
      letterWithWidth('I');
      break;
    case '2':
      letterWithWidth('R');
      break;
    case '3':
      letterWithWidth('S');
      break;
    case '4':
      letterWithWidth('C');
      break;
    case '5':
      if (control.binaryType == MSOF) {
        letterWithWidth('B');
      } else {
        text += (control.binaryType & MSOF) != 0 ? 'B' : 'b';
        text += static_cast<char>('0' + (control.binaryType & kBinaryTypeMask));
        text += static_cast<char>('0' + control.width / 8);
      }
      break;
    default:
      break;
  }
  return text;
}

}  // namespace ISO8211
