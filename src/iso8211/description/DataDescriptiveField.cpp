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

// Cuts the piece up to the next unit terminator off the front of `rest`; without one the
// piece runs to the end and nothing is left.
std::string_view cutPiece(std::string_view& rest) {
  const std::size_t end = rest.find(static_cast<char>(kUnitTerminator));
  const std::string_view piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

// The structures of the segments, taking their controls from the front of `controls`.
std::vector<std::unique_ptr<FieldStructure>> structuresOf(
    const std::vector<Segment>& segments, const std::vector<FormatControl>& controls,
    const FieldControl& fieldControl, bool& numericDescriptor) {
  std::vector<std::unique_ptr<FieldStructure>> structures;
  const bool utf8 = fieldControl.isUtf8();
  std::size_t next = 0;  // controls before it are taken
  for (const Segment& segment : segments) {
    if (segment.numeric) {
      numericDescriptor = true;
      next += static_cast<std::size_t>(std::min<std::int64_t>(
          segment.controls, static_cast<std::int64_t>(controls.size() - next)));
      continue;
    }
    if (segment.labels.size() > controls.size() - next) emitDiagnostic("format error\n");
    std::vector<Subfield> subfields;
    subfields.reserve(segment.labels.size());
    for (const std::string& label : segment.labels) {
      // A label without a control of its own reads as unit-terminated text.
      const FormatControl control = next < controls.size()
                                        ? controls[next++]
                                        : FormatControls::ParseControl("A", &fieldControl);
      subfields.emplace_back(label, control, utf8);
    }
    structures.push_back(
        std::make_unique<FieldStructure>(&fieldControl, segment.extents, std::move(subfields)));
  }
  return structures;
}

}  // namespace

void DataDescriptiveField::parseDescription(int fieldControlLength, ProblemList* problems) {
  m_structures.clear();
  m_numericDescriptor = false;
  m_elementaryPlans.clear();
  m_labelSlots.assign(4, LabelEntry());
  m_labelOrder.clear();
  m_repeatingFrom = ~std::uint32_t{0};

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
  // A description that is empty, shorter than its field controls or without its terminator
  // was framed from other bytes than its writer's (a damaged leader or directory).
  const bool cut = length < static_cast<std::size_t>(std::max(fieldControlLength, 0));
  if (problems != nullptr && fieldControlLength > 0 && (cut || length == available)) {
    const std::string where = "field " + tagText(getTag()) + ": the description ";
    if (!problems->keepsMore()) {
      problems->count(1);
    } else if (cut) {
      problems->add(where + "has " + std::to_string(length) + " bytes before its end, fewer " +
                    "than the " + std::to_string(fieldControlLength) + " of its field controls");
    } else {
      problems->add(where + "has no field terminator within its " + std::to_string(available) +
                    " bytes");
    }
  }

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
  // An elementary field's format controls describe its single value.
  if (!elementary) {
    m_structures =
        structuresOf(segments, m_formatControls.getControls(), m_fieldControl, m_numericDescriptor);
    m_formatControls.clear();
  }
  makePlans();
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

namespace {

// A label's first eight bytes (or fewer, up to its end), packed as tags are.
std::uint64_t labelKey(std::string_view label) {
  return packTagBytes(reinterpret_cast<const std::uint8_t*>(label.data()),
                      static_cast<int>(std::min<std::size_t>(label.size(), 8)));
}

// The slot a key hashes to, among `mask` + 1.
std::size_t labelSlot(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

// Whether `entry` holds the label packed as `key`, of `n` bytes, from `units`.
template <typename Entry, typename Unit>
bool holdsLabel(const Entry& entry, std::uint64_t key, std::size_t n, const Unit* units) {
  if (entry.key != key || entry.length != n) return false;
  const std::string& label = entry.subfield->getLabel();
  for (std::size_t i = 8; i < n; ++i) {
    if (static_cast<std::uint8_t>(label[i]) != static_cast<std::uint8_t>(units[i] & 0xFF))
      return false;
  }
  return true;
}

// The first subfield of a label in the hash table of labels (makePlans); with `next`,
// *next then moves to the subfield after it. `Entry` is DataDescriptiveField::LabelEntry.
template <typename Entry, typename Unit>
const Subfield* findLabel(const std::vector<Entry>& slots, const Unit* units, std::size_t length,
                          int* structure, std::uint32_t* next) {
  // A label ends at its first NUL, as C strings do; the key packs its first eight bytes.
  const auto byteAt = [units](std::size_t i) { return static_cast<std::uint8_t>(units[i] & 0xFF); };
  std::uint64_t key = 0;
  std::size_t n = 0;
  if constexpr (sizeof(Unit) == 2) {
    if (length == 4) {  // nearly every label: its low bytes gathered from one load
      std::uint64_t low = DataDescriptiveField::hostLabelKey(units);
      if (((low - 0x0001000100010001ULL) & ~low & 0x0080008000800080ULL) == 0) {
        low = (low | low >> 8) & 0x0000FFFF0000FFFFULL;
        key = (low | low >> 16) & 0xFFFFFFFFULL;
        n = 4;
      }
    }
  }
  if (n == 0) {
    for (; n < length && n < 8 && byteAt(n) != 0; ++n)
      key |= std::uint64_t{byteAt(n)} << (8 * n);
  }
  if (n == 8) {
    while (n < length && byteAt(n) != 0)
      ++n;
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = labelSlot(key, mask); slots[at].subfield; at = (at + 1) & mask) {
    const Entry& entry = slots[at];
    if (!holdsLabel(entry, key, n, units)) continue;
    if (structure != nullptr) *structure = entry.structure;
    if (next != nullptr) *next = entry.next;
    return entry.subfield;
  }
  return nullptr;
}

}  // namespace

void DataDescriptiveField::makePlans() {
  m_elementaryPlans.clear();
  for (const FormatControl& control : m_formatControls.getControls())
    m_elementaryPlans.emplace_back(control, m_fieldControl.isUtf8());
  std::size_t labels = 0;
  for (const auto& structure : m_structures)
    labels += static_cast<std::size_t>(structure->getNumSubfields());
  std::size_t slots = 4;
  while (slots < 4 * labels)
    slots *= 2;
  m_labelSlots.assign(slots, LabelEntry());
  m_labelOrder.clear();
  m_labelOrder.reserve(labels);
  m_repeatingFrom = ~std::uint32_t{0};
  for (std::size_t s = 0; s < m_structures.size(); ++s) {
    const FieldStructure& structure = *m_structures[s];
    const auto first = static_cast<std::uint32_t>(m_labelOrder.size());
    for (int k = 0; k < structure.getNumSubfields(); ++k) {
      const Subfield& subfield = structure.getSubfield(k);
      const std::string_view label(subfield.getLabel().c_str());  // up to a NUL, as C strings
      // After the last subfield of a repeating structure comes its first one again.
      const bool last = k + 1 == structure.getNumSubfields();
      const auto next = last && structure.IsRepeating()
                            ? first
                            : static_cast<std::uint32_t>(m_labelOrder.size() + 1);
      if (last && structure.IsRepeating() && m_repeatingFrom > first) m_repeatingFrom = first;
      LabelEntry entry;
      entry.key = labelKey(label);
      entry.length = static_cast<std::uint32_t>(label.size());
      entry.structure = static_cast<int>(s);
      entry.subfield = &subfield;
      entry.next = next;
      std::size_t at = labelSlot(entry.key, slots - 1);
      while (m_labelSlots[at].subfield &&
             !holdsLabel(m_labelSlots[at], entry.key, label.size(), label.data()))
        at = (at + 1) & (slots - 1);
      // A label an earlier subfield has is found as that one.
      if (!m_labelSlots[at].subfield) m_labelSlots[at] = entry;
      ExpectedLabel expected;
      if (label.size() == 4) expected.hostKey = hostLabelKey(subfield.getHostLabel().data());
      expected.subfield = &subfield;
      expected.structure = static_cast<int>(s);
      expected.next = next;
      m_labelOrder.push_back(expected);
    }
  }
}

const Subfield* DataDescriptiveField::findSubfield(std::string_view label, int* structure) const {
  return findLabel(m_labelSlots, label.data(), label.size(), structure, nullptr);
}

const Subfield* DataDescriptiveField::findSubfield(std::u16string_view label,
                                                   int* structure) const {
  return findLabel(m_labelSlots, label.data(), label.size(), structure, nullptr);
}

const Subfield* DataDescriptiveField::findLabelled(std::u16string_view label, int* structure,
                                                   std::uint32_t& next) const {
  const std::uint32_t at = next;
  const Subfield* first = findLabel(m_labelSlots, label.data(), label.size(), structure, &next);
  // A label more than one subfield has, asked for where another than its first comes.
  if (first != nullptr && at < m_labelOrder.size() && m_labelOrder[at].subfield != first &&
      std::strcmp(m_labelOrder[at].subfield->getLabel().c_str(), first->getLabel().c_str()) == 0) {
    const ExpectedLabel& placed = m_labelOrder[at];
    if (structure != nullptr) *structure = placed.structure;
    next = placed.next;
    return placed.subfield;
  }
  return first;
}

}  // namespace ISO8211
