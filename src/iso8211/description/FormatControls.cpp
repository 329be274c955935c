#include "iso8211/description/FormatControls.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "iso8211/bytes/MessageText.h"
#include "iso8211/bytes/Terminators.h"
#include "iso8211/description/StringTokenizer.h"

namespace ISO8211 {

namespace {

constexpr std::uint64_t kManyControls = std::uint64_t{1} << 62;  // where counts saturate
constexpr std::size_t kQuoted = 80;                              // bytes of a text a problem shows

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool isOpener(char c) {
  return c == '(' || c == '{';
}
inline bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

std::uint64_t addCounts(std::uint64_t a, std::uint64_t b) {
  return a + b < kManyControls ? a + b : kManyControls;
}
std::uint64_t multiplyCounts(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a <= kManyControls / b ? a * b : kManyControls;
}

std::string in(std::string_view text) {
  return " in " + quoteText(text, kQuoted);
}

// True when every ( and { is closed by its own kind, in order.
bool balanced(std::string_view text) {
  std::string open;
  for (const char c : text) {
    if (isOpener(c)) {
      open.push_back(c);
    } else if (c == ')' || c == '}') {
      if (open.empty() || open.back() != (c == ')' ? '(' : '{')) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

// What follows the letter of A, I, R, S, C, X and of a bit string B: nothing, (), a width
// in parentheses, or one delimiter character in parentheses. Empty when sound.
std::string widthProblem(std::string_view rest) {
  if (rest.empty()) return std::string();
  if (rest.front() != '(') return "text after the data type letter";
  if (rest.size() < 2) return "unclosed (";
  if (isDigit(rest[1])) {
    std::size_t i = 1;
    std::uint64_t width = 0;
    for (; i < rest.size() && isDigit(rest[i]); ++i) {
      width = std::min<std::uint64_t>(width * 10 + static_cast<std::uint64_t>(rest[i] - '0'),
                                      kManyControls);
    }
    if (i == rest.size()) return "unclosed (";
    if (rest[i] != ')' || i + 1 != rest.size()) return "text after the width";
    if (width > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return "width past 2147483647, wider than any field";
    }
    if (width == 0) return "width 0";
    return std::string();
  }
  if (rest[1] == ')') return rest.size() == 2 ? std::string() : "text after the control";
  // One delimiter character.
  if (rest.size() < 3) return "unclosed (";
  if (rest[2] != ')' || rest.size() != 3) return "more than one delimiter character";
  return std::string();
}

// A binary form such as b14 or B24: the letter, a type digit 1 to 5 and a width digit,
// bytes 1 to 8 (4 or 8 for reals and complex values). Empty when sound.
std::string binaryFormProblem(std::string_view rest) {
  const char type = rest[0];
  if (type < '1' || type > '5') {
    return "binary type " + quoteText(rest.substr(0, 1)) + " is not 1 to 5";
  }
  if (rest.size() < 2) return "binary form without a width";
  const char width = rest[1];
  if (width < '1' || width > '8') {
    return "binary width " + quoteText(rest.substr(1, 1)) + " is not 1 to 8 bytes";
  }
  if ((type == '4' || type == '5') && width != '4' && width != '8') {
    return std::string("floating-point width ") + width + " is not 4 or 8 bytes";
  }
  if (rest.size() > 2) return "text after the binary form";
  return std::string();
}

std::string controlProblem(std::string_view item) {
  if (item.empty()) return "empty format control";
  const std::string_view rest = item.substr(1);
  switch (item.front()) {
    case 'A':
    case 'I':
    case 'R':
    case 'S':
    case 'C':
    case 'X':
      return widthProblem(rest);
    case 'B':
      if (rest.empty() || rest.front() == '(') return widthProblem(rest);  // a bit string
      return binaryFormProblem(rest);
    case 'b':
      if (rest.empty() || rest.front() == '(') return "b without its binary type and width";
      return binaryFormProblem(rest);
    default:
      return "unknown data type letter " + quoteText(item.substr(0, 1));
  }
}

struct ParseState {
  std::size_t maxControls;
  const FieldControl* fieldControl;
  std::vector<FormatControl>& out;
  ProblemList* problems;  // null: nothing is checked
  bool tooDeep = false;   // said once
};

// Parses the list `text` at nesting `depth`, appending to s.out until it holds
// s.maxControls controls; returns the controls the text spells. `enclosed`: the text stands
// in its brackets (the whole format text, or what follows a repetition factor), which come
// off first, the last character taken as the closer whatever it is. A group nested deeper
// than kMaxNesting yields nothing.
std::uint64_t parseInto(std::string_view text, bool enclosed, int depth, ParseState& s) {
  const bool checking = s.problems != nullptr;
  if (depth > FormatControls::kMaxNesting) {
    if (checking && !s.tooDeep) {
      s.problems->add("groups nested deeper than " + std::to_string(FormatControls::kMaxNesting) +
                      " levels are dropped" + in(text));
    }
    s.tooDeep = true;
    return 0;
  }
  // Without a report nothing past the bound is of use.
  if (!checking && s.out.size() >= s.maxControls) return 0;
  if (enclosed && !text.empty() && isOpener(text.front())) {
    const std::string_view written = text;
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
    if (checking && depth > 0 && isBlank(text)) s.problems->add("empty group" + in(written));
  }
  StringTokenizer tokens(",", "({", ")}", "", text);
  const int count = tokens.Tokenize();
  if (checking && tokens.hasMore()) {
    s.problems->add("format controls past the " + std::to_string(StringTokenizer::kCapacity) +
                    "th of one group are dropped" + in(text));
  }
  std::uint64_t spelled = 0;
  for (int i = 0; i < count; ++i) {
    if (!checking && s.out.size() >= s.maxControls) break;
    std::string_view item(tokens.getToken(i));
    const unsigned shape = tokens.getShape(i);
    if ((shape & StringTokenizer::kGroup) != 0) {
      // A group without a repetition factor: its contents, once.
      if (checking && (shape & StringTokenizer::kTextAfterGroup) != 0)
        s.problems->add("text after a group is dropped" + in(text));
      if (checking && isBlank(item)) s.problems->add("empty group" + in(text));
      spelled = addCounts(spelled, parseInto(item, false, depth + 1, s));
      continue;
    }
    if (item.empty() || !isDigit(item.front())) {
      if (checking) {
        const std::string problem = controlProblem(item);
        if (!problem.empty()) s.problems->add(problem + in(item.empty() ? text : item));
      }
      if (s.out.size() < s.maxControls)
        s.out.push_back(FormatControls::ParseControl(item, s.fieldControl));
      spelled = addCounts(spelled, 1);
      continue;
    }
    // Repetition factor: saturate, since the bound stops the copies long before.
    std::size_t pos = 0;
    std::uint64_t repeat = 0;
    for (; pos < item.size() && isDigit(item[pos]); ++pos) {
      repeat = std::min<std::uint64_t>(repeat * 10 + static_cast<std::uint64_t>(item[pos] - '0'),
                                       kManyControls);
    }
    if (pos == item.size()) {
      if (checking) s.problems->add("repetition factor without a format control" + in(item));
      continue;
    }
    if (repeat == 0) {
      // Nothing is appended, but the group is still checked.
      if (checking) {
        std::vector<FormatControl> none;
        ParseState check{0, s.fieldControl, none, s.problems, s.tooDeep};
        parseInto(item.substr(pos), true, depth + 1, check);
        s.tooDeep = check.tooDeep;
      }
      continue;
    }
    const std::size_t start = s.out.size();
    const std::uint64_t group = parseInto(item.substr(pos), true, depth + 1, s);
    spelled = addCounts(spelled, multiplyCounts(repeat, group));
    const std::size_t groupLength = s.out.size() - start;
    if (groupLength == 0) continue;
    for (std::uint64_t r = 1; r < repeat && s.out.size() < s.maxControls; ++r) {
      const std::size_t n = std::min(groupLength, s.maxControls - s.out.size());
      for (std::size_t k = 0; k < n; ++k)
        s.out.push_back(s.out[start + k]);
    }
  }
  return spelled;
}

}  // namespace

void FormatControls::Parse(const FieldControl* fieldControl, std::string_view formatText,
                           std::size_t maxControls, FormatReport* report) {
  m_fieldControl = fieldControl;
  m_controls = ParseList(formatText, maxControls, report);
}

std::vector<FormatControl> FormatControls::ParseList(std::string_view text, std::size_t maxControls,
                                                     FormatReport* report) const {
  std::vector<FormatControl> controls;
  ParseState state{maxControls, m_fieldControl, controls, nullptr};
  if (report != nullptr) {
    state.problems = &report->problems;
    if (text.find('\0') != std::string_view::npos) {
      report->problems.add("a NUL ends the format controls" + in(text));
    }
    if (!balanced(text.substr(0, text.find('\0')))) {
      report->problems.add("unbalanced parentheses or braces" + in(text));
    }
  }
  const std::uint64_t spelled = parseInto(text, true, 0, state);
  if (report != nullptr) report->controls = spelled;
  return controls;
}

std::string FormatControls::ControlProblem(std::string_view item) {
  const std::string problem = controlProblem(item);
  return problem.empty() ? problem : problem + in(item);
}

FormatReport FormatControls::CheckText(std::string_view text) {
  FormatReport report;
  FormatControls().ParseList(text, 0, &report);
  return report;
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
