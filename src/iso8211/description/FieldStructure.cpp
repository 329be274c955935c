#include "iso8211/description/FieldStructure.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

namespace {

constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// The decimal number at the start of the text, as far as its digits go; saturates.
std::int32_t leadingNumber(const char* text) {
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kMaxInt32) return kMaxInt32;
  }
  return static_cast<std::int32_t>(value);
}

// Controls that print as one run of a rebuilt format text: a delimiter of its own, which
// the text carries, is compared too.
bool sameRun(const FormatControl& a, const FormatControl& b) {
  return a.width == b.width && a.binaryType == b.binaryType && a.dataType == b.dataType &&
         a.delimiter == b.delimiter;
}

// Bit i set where byte i of [position, position + n) is the delimiter or a field
// terminator; n below 64. Eight bytes at a time, the last of them as the eight that end the
// field when it has them.
inline std::uint64_t delimiterBits(const std::uint8_t* position, std::int64_t n,
                                   const std::uint8_t* begin, std::uint8_t delimiter) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t delimiters = kOnes * delimiter;
  const std::uint64_t terminators = kOnes * kFieldTerminator;
  // Their top bits gathered into the low byte.
  auto gather = [](std::uint64_t flags) { return ((flags >> 7) * 0x0102040810204080ULL) >> 56; };
  const std::uint8_t* const end = position + n;
  std::uint64_t bits = 0;
  for (std::int64_t i = 0; i < n; i += 8) {
    const std::int64_t take = n - i < 8 ? n - i : 8;
    std::uint64_t v = 0;
    if (take == 8) {
      v = loadLittle64(position + i);
    } else if (end - begin >= 8) {
      v = loadLittle64(end - 8) >> (8 * (8 - take));
    } else {
      for (std::int64_t k = take - 1; k >= 0; --k)
        v = v << 8 | position[i + k];
    }
    const std::uint64_t found =
        gather(exactZeroBytes(v ^ delimiters) | exactZeroBytes(v ^ terminators)) &
        ((std::uint64_t{1} << take) - 1);
    bits |= found << i;
  }
  return bits;
}

}  // namespace

FieldStructure::FieldStructure(const FieldControl* fieldControl) : m_fieldControl(fieldControl) {}

FieldStructure::FieldStructure(const FieldControl* fieldControl, std::vector<std::int32_t> extents,
                               std::vector<Subfield> subfields)
    : m_numLevels(static_cast<std::int32_t>(extents.size())),
      m_extents(std::move(extents)),
      m_subfields(std::move(subfields)),
      m_fieldControl(fieldControl) {
  bool fixed = true;
  std::int64_t fixedLength = 0;
  for (const Subfield& subfield : m_subfields) {
    fixed = fixed && subfield.getWidth() != 0;
    fixedLength += subfield.getWidth();
  }
  m_fixedLength =
      fixed ? static_cast<std::int32_t>(std::min<std::int64_t>(fixedLength, kMaxInt32)) : 0;
  makePlan();
}

void FieldStructure::makePlan() {
  m_plan = StructurePlan(IsRepeating(), m_fieldControl != nullptr && m_fieldControl->isUcs2());
  for (const Subfield& subfield : m_subfields)
    m_plan.addValue(subfield.getPlan());
  m_plan.finish(m_fixedLength);
}

void FieldStructure::setNumDimensions(int n) {
  if (n < 0) n = 0;
  if (n == kMaxInt32) --n;
  m_numLevels = n + 1;
  m_extents.assign(static_cast<std::size_t>(m_numLevels), 0);
  // Called again before any subfield: the extents of the dimensions it replaces go too.
  if (m_subfields.empty()) m_arrayDescriptor.clear();
  makePlan();
}

void FieldStructure::setExtent(int index, const char* text) {
  // Only dimension levels take an extent text; the last level counts the subfields.
  if (index < 0 || index >= m_numLevels - 1) return;
  if (text == nullptr) text = "";
  std::int32_t& extent = m_extents[static_cast<std::size_t>(index)];
  if (text[0] == '*') {
    extent = 0;  // unbounded: repeated to the end of the field
  } else if (text[0] >= '0' && text[0] <= '9') {
    extent = leadingNumber(text);
  } else {
    std::int64_t labels = 1;
    for (const char* p = text; *p != '\0'; ++p)
      labels += *p == '!' ? 1 : 0;
    extent = static_cast<std::int32_t>(labels > kMaxInt32 ? kMaxInt32 : labels);
    m_arrayDescriptor += text;
  }
  m_arrayDescriptor += '*';
}

const Subfield& FieldStructure::addSubField(const char* label, const char* format) {
  if (m_extents.empty()) setNumDimensions(0);  // called out of order: stored once
  if (label == nullptr) label = "";
  if (format == nullptr) format = "";

  if (m_subfields.empty()) {
    // Each dimension that setExtent gave no text is unbounded, so that the descriptor
    // marks the structure as repeating as it is built.
    const auto given = std::count(m_arrayDescriptor.begin(), m_arrayDescriptor.end(), '*');
    for (auto k = given; k < m_numLevels - 1; ++k)
      m_arrayDescriptor += '*';
  } else {
    m_arrayDescriptor += '!';
  }
  m_arrayDescriptor += label;

  const bool utf8 = m_fieldControl != nullptr && m_fieldControl->isUtf8();
  Subfield subfield(label, FormatControls::ParseControl(format, m_fieldControl), utf8);
  const std::int64_t width = subfield.getWidth();
  if (m_subfields.empty()) {
    m_fixedLength = subfield.getWidth();
  } else if (m_fixedLength != 0) {
    const std::int64_t sum = width == 0 ? 0 : m_fixedLength + width;
    m_fixedLength = static_cast<std::int32_t>(sum > kMaxInt32 ? kMaxInt32 : sum);
  }
  m_subfields.push_back(std::move(subfield));
  m_extents.back() = static_cast<std::int32_t>(m_subfields.size());
  rebuildFormatText();
  makePlan();
  return m_subfields.back();
}

void FieldStructure::rebuildFormatText() {
  std::string text;
  for (std::size_t i = 0; i < m_subfields.size();) {
    std::size_t j = i + 1;
    while (j < m_subfields.size() &&
           sameRun(m_subfields[i].getFormatControl(), m_subfields[j].getFormatControl())) {
      ++j;
    }
    FormatControl run = m_subfields[i].getFormatControl();
    run.repeatCount = static_cast<std::int32_t>(j - i);
    if (!text.empty()) text += ',';
    text += FormatControls::FormatToString(run, true);
    i = j;
  }
  m_formatText = std::move(text);
}

int FieldStructure::getRepeatCount(const Field& field, const std::uint8_t* position) const {
  return countRepeats(field, position);
}

int FieldStructure::countVariableRepeats(const Field& field, const std::uint8_t* position) const {
  const std::uint8_t* const begin = field.getData();
  const std::uint8_t* const end = field.getDataEnd();
  const std::int64_t remaining = end - position;
  // Counted by skipping values. Nothing to skip, or nothing before the terminator, means
  // no repetition at all.
  const std::int64_t limit = m_plan.getValueBytes(begin, field.getLength());
  if (m_subfields.empty() || limit <= 0 || position - begin >= limit) return 0;
  // Every counted pass moves the position, so the remaining bytes bound the count; and
  // every value takes at least one bit, so the remaining bits bound the values counted,
  // which keeps the count linear in the field even for values of no width.
  const auto numSubfields = static_cast<std::int64_t>(m_subfields.size());
  // Up to eight subfields the bytes are the tighter bound, with no division to find it.
  const std::int64_t maxCount =
      numSubfields <= 8 ? remaining : std::min(remaining, 8 * remaining / numSubfields);

  // Whole-byte binary integers, narrow text and whole-byte bit strings (attribute pairs such
  // as (b12,A), pointers): stepped over here as Data::SkipData would, which never leaves a
  // bit offset for them.
  const std::vector<StructurePlan::Step>& steps = m_plan.getSteps();
  if (m_plan.isCountedBySteps() && m_plan.getNumDelimiters() < 2 && remaining < 64) {
    // A short field (attribute pairs): where its texts end is found once for all of them,
    // as bits, so that each text ends at a bit search instead of a loop whose length
    // varies from text to text. Offsets count from `position`.
    const std::uint64_t bits = delimiterBits(position, remaining, begin, m_plan.getDelimiter());
    const std::int64_t stop = limit - (position - begin);
    std::int64_t at = 0;
    std::int64_t count = 0;
    while (count < maxCount) {
      const std::int64_t before = at;
      for (const StructurePlan::Step& step : steps) {
        if (step.width > 0 || !step.narrowText) {
          at = step.width < remaining - at ? at + step.width : remaining;
        } else {
          const std::uint64_t ahead = bits >> at;
          if (ahead == 0) {
            at = remaining;
          } else {
            const std::int64_t q = at + __builtin_ctzll(ahead);
            at = position[q] == kFieldTerminator ? q : q + 1;
          }
        }
      }
      if (at <= before) break;
      ++count;
      if (at >= stop) break;
    }
    return static_cast<int>(count);
  }
  if (m_plan.isCountedBySteps()) {
    const std::uint8_t* p = position;
    std::int64_t count = 0;
    while (count < maxCount) {
      const std::uint8_t* const before = p;
      for (const StructurePlan::Step& step : steps) {
        if (step.width > 0 || !step.narrowText) {
          p = step.width < end - p ? p + step.width : end;
        } else {
          const std::uint8_t* q = Data::findDelimiter(p, begin, end, step.delimiter);
          p = q == end || *q == kFieldTerminator ? q : q + 1;
        }
      }
      if (p <= before) break;
      ++count;
      if (p - begin >= limit) break;
    }
    return static_cast<int>(count);
  }

  ValueCursor cursor{position, end, 0};
  auto progress = [&] { return (cursor.pData - position) * 8 + cursor.bitOffset; };
  std::int64_t count = 0;
  while (count < maxCount) {
    const std::int64_t before = progress();
    for (const Subfield& subfield : m_subfields)
      Data::SkipData(subfield.getPlan(), cursor);
    if (progress() <= before) break;  // a pass that moves nothing ends the count
    ++count;
    if (cursor.pData - begin >= limit) break;
  }
  return static_cast<int>(count);
}

}  // namespace ISO8211
