#include "iso8211/description/DataDescriptiveField.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "iso8211/bytes/Diagnostics.h"
#include "iso8211/bytes/MessageText.h"
#include "iso8211/description/StringTokenizer.h"

namespace ISO8211 {

namespace {

constexpr std::string_view kSegmentSeparator = "\\\\";  // two backslashes between structures

// A segment of the array descriptor, split into levels and labels before any structure is
// made, so that the format controls can be parsed with a bound that fits the description.
struct Segment {
  bool numeric = false;       // only digits and commas, such as 2,3,4
  std::int64_t controls = 0;  // numeric: the controls its first number takes
  std::vector<std::int32_t> extents;
  std::vector<std::string> labels;  // of the last level
};

bool isNumericSegment(std::string_view segment) {
  return segment.find_first_not_of("0123456789,") == std::string_view::npos;
}

// The decimal number at the start of the text, saturating at the description's reach.
std::int64_t leadingNumber(const char* text, std::int64_t cap) {
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > cap) return cap;
  }
  return value;
}

Segment splitSegment(std::string_view text, std::int64_t cap) {
  Segment segment;
  if (isNumericSegment(text)) {
    StringTokenizer numbers(",", "", "", "", text);
    segment.numeric = true;
    if (numbers.Tokenize() > 0) segment.controls = leadingNumber(numbers.getToken(0), cap);
    return segment;
  }
  StringTokenizer levels("*", "", "", "", text);
  const int numLevels = levels.Tokenize();
  segment.extents.reserve(static_cast<std::size_t>(numLevels));
  for (int i = 0; i < numLevels; ++i) {
    StringTokenizer labels("!", "", "", "", levels.getToken(i));
    const int numLabels = labels.Tokenize();
    segment.extents.push_back(numLabels);
    if (i + 1 < numLevels) continue;  // labels of dimension levels are only counted
    segment.labels.reserve(static_cast<std::size_t>(numLabels));
    for (int j = 0; j < numLabels; ++j)
      segment.labels.emplace_back(labels.getToken(j));
  }
  return segment;
}

std::vector<Segment> splitDescriptor(std::string_view descriptor, std::int64_t cap) {
  std::vector<Segment> segments;
  while (!descriptor.empty()) {
    const std::size_t separator = descriptor.find(kSegmentSeparator);
    const std::string_view text = descriptor.substr(0, separator);
    descriptor = separator == std::string_view::npos
                     ? std::string_view()
                     : descriptor.substr(separator + kSegmentSeparator.size());
    if (text.empty()) continue;  // an empty segment adds no structure
    Segment segment = splitSegment(text, cap);
    // Blanks only: no level, so no structure either.
    if (!segment.numeric && segment.extents.empty()) continue;
    segments.push_back(std::move(segment));
  }
  return segments;
}

constexpr std::size_t kQuotedFormats = 80;  // bytes of a format text a problem shows

// A tag as a problem names it: as it stands when it is printable ASCII, else quoted.
std::string tagText(const char* tag) {
  const std::string_view text(tag);
  for (const char c : text) {
    if (c < 0x21 || c > 0x7E) return quoteText(text);
  }
  return std::string(text);
}

// Cuts the piece up to the next unit terminator off the front of `rest`; without one the
// piece runs to the end and nothing is left.
std::string_view cutPiece(std::string_view& rest) {
  const std::size_t end = rest.find(static_cast<char>(kUnitTerminator));
  const std::string_view piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

}  // namespace

void DataDescriptiveField::parseDescription(int fieldControlLength, ProblemList* problems) {
  m_structures.clear();
  m_numericDescriptor = false;

  // The description ends at its first field terminator (or NUL), and never past its length.
  const std::uint8_t* const data = getData();
  const char* const text = reinterpret_cast<const char*>(data);
  std::size_t length = 0;
  const std::size_t available =
      data != nullptr && getLength() > 0 ? static_cast<std::size_t>(getLength()) : 0;
  while (length < available && data[length] != kFieldTerminator && data[length] != 0) {
    ++length;
  }
  const std::string_view description(text, length);

  // A description shorter than the field control length holds what it has; the positions
  // it lacks read as blanks (FieldControl::at).
  const std::size_t controlLength =
      std::min<std::size_t>(fieldControlLength > 0 ? fieldControlLength : 0, length);
  m_fieldControl = FieldControl(description.substr(0, controlLength));
  std::string_view rest = description.substr(controlLength);
  m_fieldName = std::string(cutPiece(rest));
  m_arrayDescriptor = std::string(cutPiece(rest));
  m_formatText = std::string(rest);

  // The controls the description can use: one per label, and what numeric segments take,
  // which together may not exceed what the description could spell out.
  const std::int64_t cap = static_cast<std::int64_t>(length);
  const std::vector<Segment> segments = splitDescriptor(m_arrayDescriptor, cap);
  std::int64_t labels = 0;
  std::int64_t numeric = 0;
  for (const Segment& segment : segments) {
    labels += static_cast<std::int64_t>(segment.labels.size());
    numeric = std::min(numeric + segment.controls, cap);
  }
  std::int64_t bound = labels + numeric;
  const bool elementary = m_fieldControl.isElementary();
  if (elementary) bound = std::max<std::int64_t>(bound, 1);
  if (problems == nullptr) {
    m_formatControls.Parse(&m_fieldControl, m_formatText, static_cast<std::size_t>(bound));
  } else {
    FormatReport report;
    report.problems = ProblemList(problems->room());
    m_formatControls.Parse(&m_fieldControl, m_formatText, static_cast<std::size_t>(bound), &report);
    reportProblems(report, labels, numeric, *problems);
  }
  if (elementary) return;  // the format controls describe the single value

  const std::vector<FormatControl>& controls = m_formatControls.m_controls;
  std::size_t next = 0;  // controls before it are taken
  for (const Segment& segment : segments) {
    if (segment.numeric) {
      m_numericDescriptor = true;
      next += static_cast<std::size_t>(std::min<std::int64_t>(
          segment.controls, static_cast<std::int64_t>(controls.size() - next)));
      continue;
    }
    auto structure = std::make_unique<FieldStructure>();
    structure->m_fieldControl = &m_fieldControl;
    structure->m_numLevels = static_cast<std::int32_t>(segment.extents.size());
    structure->m_extents = segment.extents;
    if (segment.labels.size() > controls.size() - next) emitDiagnostic("format error\n");
    bool fixed = true;
    std::int64_t fixedLength = 0;
    structure->m_subfields.reserve(segment.labels.size());
    for (const std::string& label : segment.labels) {
      // A label without a control of its own reads as unit-terminated text.
      const FormatControl control = next < controls.size()
                                        ? controls[next++]
                                        : FormatControls::ParseControl("A", &m_fieldControl);
      auto subfield = std::make_unique<Subfield>(label, control);
      fixed = fixed && subfield->m_width != 0;
      fixedLength += subfield->m_width;
      structure->m_subfields.push_back(std::move(subfield));
    }
    structure->m_fixedLength =
        fixed ? static_cast<std::int32_t>(std::min<std::int64_t>(fixedLength, INT32_MAX)) : 0;
    m_structures.push_back(std::move(structure));
  }
  m_formatControls.m_controls.clear();
}

void DataDescriptiveField::reportProblems(FormatReport& report, std::int64_t labels,
                                          std::int64_t numeric, ProblemList& problems) const {
  const std::string prefix = "field " + tagText(getTag()) + ": ";
  auto add = [&](const std::string& sentence) {
    if (problems.keepsMore()) {
      problems.add(prefix + sentence);
    } else {
      problems.count(1);
    }
  };
  const char structure = m_fieldControl.getDataStructureCode();
  if (m_fieldControl.length() >= 1 && (structure < '0' || structure > '3')) {
    add("data structure code " + quoteText(m_fieldControl.text().substr(0, 1)) +
        " is not 0 to 3 in the field controls " + quoteText(m_fieldControl.text()));
  }
  const char type = m_fieldControl.getDataTypeCode();
  if (m_fieldControl.length() >= 2 && (type < '0' || type > '6')) {
    add("data type code " + quoteText(m_fieldControl.text().substr(1, 1)) +
        " is not 0 to 6 in the field controls " + quoteText(m_fieldControl.text()));
  }
  report.problems.moveTo(problems, prefix);

  const std::uint64_t given = report.controls;
  const std::string in = " in " + quoteText(m_formatText, kQuotedFormats);
  if (m_fieldControl.isElementary()) {
    if (given > 1) {
      add("an elementary field holds one value, but " + std::to_string(given) + " format controls" +
          in);
    }
    return;
  }
  const auto needed = static_cast<std::uint64_t>(labels + numeric);
  if (given == needed) return;
  if (numeric == 0) {
    add(std::to_string(labels) + (labels == 1 ? " label" : " labels") + " but " +
        std::to_string(given) + (given == 1 ? " format control" : " format controls") + in);
  } else {
    add("the array descriptor takes " + std::to_string(needed) + " format controls but " +
        std::to_string(given) + (given == 1 ? " is" : " are") + " given" + in);
  }
}

Subfield* DataDescriptiveField::findSubfield(const char* szTag) {
  if (szTag == nullptr) return nullptr;
  // m_label == szTag, with the length of szTag measured once rather than per label; labels
  // are short and most differ from the one sought in their first characters.
  const std::size_t length = std::strlen(szTag);
  const auto sameLabel = [szTag, length](const std::string& label) {
    if (label.size() != length) return false;
    const char* text = label.data();
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] != szTag[i]) return false;
    }
    return true;
  };
  for (const auto& structure : m_structures) {
    for (const auto& subfield : structure->m_subfields) {
      if (sameLabel(subfield->m_label)) return subfield.get();
    }
  }
  return nullptr;
}

}  // namespace ISO8211
