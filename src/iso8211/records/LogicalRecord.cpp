#include "iso8211/records/LogicalRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "iso8211/records/DataDescriptiveFile.h"

namespace ISO8211 {

bool fitsNumber(std::uint64_t value, int width) {
  if (width < 0) return false;
  if (width >= 20) return true;  // 10^20 passes every 64-bit value
  std::uint64_t limit = 1;       // 10^width, or the first power of ten above value
  for (int i = 0; i < width && limit <= value; ++i)
    limit *= 10;
  return value < limit;
}

bool writeNumber(std::uint8_t* p, int width, std::uint64_t value) {
  if (!fitsNumber(value, width)) return false;
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  return true;
}

LogicalRecord::~LogicalRecord() = default;

bool LogicalRecord::fitEntryMap(std::uint64_t longest, std::uint64_t lastPosition, bool keepWider) {
  constexpr int kSizeOfFieldLength = 20;  // leader offsets of the entry map
  constexpr int kSizeOfFieldPosition = 21;
  constexpr int kMaxEntryMapSize = 9;  // one digit each
  auto digitsOf = [](std::uint64_t value) {
    int n = 1;
    for (; value >= 10; value /= 10)
      ++n;
    return n;
  };
  int sizeOfFieldLength = digitsOf(longest);
  int sizeOfFieldPosition = digitsOf(lastPosition);
  if (sizeOfFieldLength > kMaxEntryMapSize || sizeOfFieldPosition > kMaxEntryMapSize) return false;
  if (keepWider) {
    sizeOfFieldLength = std::max(sizeOfFieldLength, m_leader[kSizeOfFieldLength] - '0');
    sizeOfFieldPosition = std::max(sizeOfFieldPosition, m_leader[kSizeOfFieldPosition] - '0');
  }
  m_leader[kSizeOfFieldLength] = static_cast<std::uint8_t>('0' + sizeOfFieldLength);
  m_leader[kSizeOfFieldPosition] = static_cast<std::uint8_t>('0' + sizeOfFieldPosition);
  return true;
}

bool LogicalRecord::Create(int cInterchangeLevel, char cLeaderIdentifier,
                           char cInlineCodeExtensionIndicator, char cVersionNumber,
                           char cApplicationIndicator, const char* szExtendedCharacterSetIndicator,
                           int cSizeOfFieldLength, int cSizeOfFieldPosition, int cSizeOfFieldTag) {
  auto isDigit = [](int n) { return n >= 0 && n <= 9; };
  if (!isDigit(cInterchangeLevel) || !isDigit(cSizeOfFieldLength) ||
      !isDigit(cSizeOfFieldPosition) || !isDigit(cSizeOfFieldTag)) {
    return false;
  }
  if (m_file == nullptr || !m_file->ensureCapacity(kLeaderLength)) return false;
  std::uint8_t* leader = m_file->getView() + m_file->getWritePosition();
  writeNumber(leader, 5, 0);
  leader[5] = cInterchangeLevel == 0 ? ' ' : static_cast<std::uint8_t>('0' + cInterchangeLevel);
  leader[6] = static_cast<std::uint8_t>(cLeaderIdentifier);
  leader[7] = static_cast<std::uint8_t>(cInlineCodeExtensionIndicator);
  leader[8] = static_cast<std::uint8_t>(cVersionNumber);
  leader[9] = static_cast<std::uint8_t>(cApplicationIndicator);
  if (cLeaderIdentifier == 'D') {
    leader[10] = leader[11] = ' ';
  } else {
    writeNumber(leader + 10, 2, 9);
  }
  writeNumber(leader + 12, 5, kLeaderLength);
  // Fewer than three characters are completed with blanks.
  bool ended = szExtendedCharacterSetIndicator == nullptr;
  for (int i = 0; i < 3; ++i) {
    if (!ended && szExtendedCharacterSetIndicator[i] == '\0') ended = true;
    leader[17 + i] = ended ? ' ' : static_cast<std::uint8_t>(szExtendedCharacterSetIndicator[i]);
  }
  leader[20] = static_cast<std::uint8_t>('0' + cSizeOfFieldLength);
  leader[21] = static_cast<std::uint8_t>('0' + cSizeOfFieldPosition);
  leader[22] = '0';
  leader[23] = static_cast<std::uint8_t>('0' + cSizeOfFieldTag);

  m_recordStart = m_leader = leader;
  m_directory.parse(leader);
  m_fieldArea = leader + kLeaderLength;
  m_framedLength = 0;
  return true;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kZeros = 0x30 * kOnes;  // '0' in every byte

// Whole directory entries below a base address of field area, for entry sizes up to 12:
// (base - 25) / size by a multiply, exact for every five-digit base.
constexpr std::uint64_t kEntryReciprocals[] = {
    0,
    (std::uint64_t{1} << 32) / 1 + 1,
    (std::uint64_t{1} << 32) / 2 + 1,
    (std::uint64_t{1} << 32) / 3 + 1,
    (std::uint64_t{1} << 32) / 4 + 1,
    (std::uint64_t{1} << 32) / 5 + 1,
    (std::uint64_t{1} << 32) / 6 + 1,
    (std::uint64_t{1} << 32) / 7 + 1,
    (std::uint64_t{1} << 32) / 8 + 1,
    (std::uint64_t{1} << 32) / 9 + 1,
    (std::uint64_t{1} << 32) / 10 + 1,
    (std::uint64_t{1} << 32) / 11 + 1,
    (std::uint64_t{1} << 32) / 12 + 1,
};

// Whether a word of digit values (0 to 9 in each byte, after the XOR with '0') holds any
// byte that was not a digit: adding 0x76 sets the high bit of any other, or it has it
// already, and a carry out of a byte comes only from such a byte.
inline bool notAllDigits(std::uint64_t digits) {
  return ((digits | (digits + 0x76 * kOnes)) & 0x80 * kOnes) != 0;
}

// Two numbers of up to four digit values, one in each half of the word with the last
// digit in the half's top byte and zeros before the first: the low half's in the low 16
// bits, the high half's in bits 32 to 47. The pairs of digits combine by two multiplies;
// the 16-bit results take no carry from the bits above them.
inline std::uint64_t fourDigitPairs(std::uint64_t digits) {
  const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
  return pairs * 100 + (pairs >> 16);
}

inline bool isPlainField(const std::unique_ptr<Field>& field) {
  if (!field) return false;
  const Field& f = *field;  // typeid of a plain reference: no side effects to evaluate
  const std::type_info& type = typeid(f);
  return &type == &typeid(Field) || type == typeid(Field);  // the same object, nearly always
}

}  // namespace

void LogicalRecord::attach(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength) {
  clearFields();
  frame(recordStart, reuse, framedLength);
}

void LogicalRecord::frame(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength) {
  m_recordStart = recordStart;
  m_framedLength = framedLength > 0 ? framedLength : 0;
  if (reuse) {
    m_fieldArea = recordStart;
  } else {
    m_leader = recordStart;
    m_directory.parse(m_leader);
    const std::int64_t base = readNumber(m_leader + 12, 5);
    m_fieldArea = m_leader + (base > 0 ? base : 0);
  }
}

void LogicalRecord::readFields() {
  const int count = get_numFields();
  m_fields.reserve(static_cast<std::size_t>(count));
  const Directory& d = m_directory;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<Field> field;
    if (m_spareFields.empty()) {
      field = std::make_unique<Field>();
    } else {
      field = std::move(m_spareFields.back());
      m_spareFields.pop_back();
    }
    m_directory.seek(i);
    // The entry's tag characters, as the directory's tag copy would give them.
    const std::uint8_t* entry = d.m_currentEntry;
    field->setTag(reinterpret_cast<const char*>(entry), d.m_sizeOfFieldTag);
    entry += d.m_sizeOfFieldTag;
    field->m_length = static_cast<std::int32_t>(readNumber(entry, d.m_sizeOfFieldLength));
    field->m_data =
        m_fieldArea + readNumber(entry + d.m_sizeOfFieldLength, d.m_sizeOfFieldPosition);
    m_fields.push_back(std::move(field));
  }
}

std::unique_ptr<Field> LogicalRecord::takeSpareField() {
  if (m_spareFields.empty()) return std::make_unique<Field>();
  std::unique_ptr<Field> field = std::move(m_spareFields.back());
  m_spareFields.pop_back();
  return field;
}

void LogicalRecord::frameFrom(std::uint8_t* recordStart, std::int32_t framedLength,
                              const LeaderNumbers& leader) {
  m_recordStart = m_leader = recordStart;
  m_framedLength = framedLength > 0 ? framedLength : 0;
  m_directory.set(recordStart, leader.base, leader.sizeOfFieldLength, leader.sizeOfFieldPosition,
                  leader.sizeOfFieldTag, leader.numEntries);
  m_fieldArea = recordStart + (leader.base > 0 ? leader.base : 0);
}

inline void LogicalRecord::swapParkedFields(std::size_t count) {
  const std::size_t size = m_fields.size();
  if (size < kParkedCounts && count < kParkedCounts) {
    if (!m_parkedFields) m_parkedFields = std::make_unique<ParkedFields>();
    ParkedFields& parked = *m_parkedFields;
    parked[size].swap(m_fields);
    m_fields.swap(parked[count]);
  }
}

void LogicalRecord::holdFields(std::size_t count) {
  swapParkedFields(count);
  if (m_fields.size() == count) return;
  // What clearFields leaves for readFields, without moving every field aside and back:
  // plain fields past the count are kept aside, other kinds of field are destroyed.
  for (std::size_t i = count; i < m_fields.size(); ++i) {
    if (isPlainField(m_fields[i])) m_spareFields.push_back(std::move(m_fields[i]));
  }
  if (m_fields.size() > count) m_fields.resize(count);
  if (m_fields.capacity() < count) m_fields.reserve(count);
  while (m_fields.size() < count)
    m_fields.push_back(takeSpareField());
}

void LogicalRecord::attachFramed(std::uint8_t* recordStart, bool reuse, std::int32_t framedLength,
                                 const FieldSpan* spans, const LeaderNumbers& leader) {
  if (reuse) {
    frame(recordStart, reuse, framedLength);
  } else {
    frameFrom(recordStart, framedLength, leader);
  }
  const auto count = static_cast<std::size_t>(get_numFields());
  holdFields(count);
  const Directory& d = m_directory;
  const std::uint8_t* entry = d.m_start;
  for (std::size_t i = 0; i < count; ++i, entry += d.m_entrySize) {
    std::unique_ptr<Field>& slot = m_fields[i];
    if (!isPlainField(slot)) slot = takeSpareField();
    Field& field = *slot;
    field.setTag(entry, d.m_sizeOfFieldTag);
    field.m_length = spans[i].length;
    field.m_data = m_fieldArea + spans[i].position;
  }
}

std::int32_t LogicalRecord::attachSound(std::uint8_t* recordStart, std::uint32_t left) {
  if (left < static_cast<std::uint32_t>(kLeaderLength)) return 0;
  const std::uint8_t* p = recordStart;
  // The DDR has descriptions for fields; an R leader's directory frames the records after it.
  if (p[6] == 'L' || p[6] == 'R') return 0;
  // Record length and base address of field area: their first four digits go to the two
  // halves of one word, their fifth apart.
  const std::uint32_t lengthHead = loadLittle32(p);
  const std::uint32_t baseHead = loadLittle32(p + 12);
  const std::uint64_t leaderDigits = (lengthHead | std::uint64_t{baseHead} << 32) ^ kZeros;
  const unsigned lengthLast = p[4] ^ unsigned { '0' };
  const unsigned baseLast = p[16] ^ unsigned { '0' };
  if (notAllDigits(leaderDigits) || lengthLast > 9 || baseLast > 9) return 0;
  const std::uint64_t leaderNumbers = fourDigitPairs(leaderDigits);
  const std::int64_t recordLength = static_cast<std::uint16_t>(leaderNumbers) * 10 + lengthLast;
  const std::int64_t base = static_cast<std::uint16_t>(leaderNumbers >> 32) * 10 + baseLast;
  const unsigned lengthWidth = p[20] - unsigned{'0'};
  const unsigned positionWidth = p[21] - unsigned{'0'};
  if (lengthWidth - 1 > 3 || positionWidth - 1 > 3 || p[23] != '4' || base < kLeaderLength ||
      base > left || (recordLength != 0 && base > recordLength)) {
    return 0;
  }
  const auto entrySize = static_cast<int>(4 + lengthWidth + positionWidth);
  const auto count =
      base > kLeaderLength
          ? static_cast<std::size_t>((static_cast<std::uint64_t>(base - kLeaderLength - 1) *
                                      kEntryReciprocals[static_cast<std::size_t>(entrySize)]) >>
                                     32)
          : 0;
  // frameFrom, from these numbers; the framed length comes last.
  m_recordStart = m_leader = recordStart;
  m_directory.set(recordStart, static_cast<std::int32_t>(base), static_cast<int>(lengthWidth),
                  static_cast<int>(positionWidth), 4, static_cast<std::int32_t>(count));
  std::uint8_t* const fieldArea = recordStart + base;
  m_fieldArea = fieldArea;
  if (m_fields.size() != count) {
    swapParkedFields(count);  // holdFields, without its call when the count came before
    if (m_fields.size() != count) holdFields(count);
  }

  // An entry's length digits are the last bytes of the eight that end at its last length
  // digit, its position digits those of the eight that end at its last digit. Neither
  // eight starts more than three bytes before its entry (so before the leader's byte 21)
  // or passes the directory, so every load stays in the record. The
  // length digits go to the low and the position digits to the high four bytes of one
  // word, zeros elsewhere, and become their values by an XOR; all are tested at once, and
  // pairs of digits combine by multiplies into the two numbers.
  const std::uint64_t lengthMask = 0xFFFFFFFFULL << (8 * (4 - lengthWidth)) & 0xFFFFFFFFULL;
  const std::uint64_t positionMask = ~std::uint64_t{0} << (8 * (8 - positionWidth));
  const std::uint64_t zeros = kZeros & (lengthMask | positionMask);
  std::uint64_t flags = 0;    // high bit of a byte: a digit that is not one, or a NUL in a tag
  std::int64_t furthest = 0;  // from the field area
  std::int64_t fieldBytes = 0;
  const std::uint8_t* entry = recordStart + kLeaderLength;
  std::unique_ptr<Field>* const slots = m_fields.data();
  for (std::size_t i = 0; i < count; ++i, entry += entrySize) {
    const std::uint64_t lengthWord = loadLittle64(entry + lengthWidth - 4);
    const std::uint64_t positionWord = loadLittle64(entry + lengthWidth + positionWidth - 4);
    const std::uint32_t tag = loadLittle32(entry);
    const std::uint64_t digits =
        (((lengthWord >> 32) & lengthMask) | (positionWord & positionMask)) ^ zeros;
    // As notAllDigits, for every entry at once. A tag with a NUL, which ends the tag
    // there, is left to the checked way.
    flags |= digits | (digits + 0x76 * kOnes) | ((tag - 0x01010101U) & ~tag);
    const std::uint64_t numbers = fourDigitPairs(digits);
    const std::int64_t fieldLength = static_cast<std::uint16_t>(numbers);
    const std::int64_t position = static_cast<std::uint16_t>(numbers >> 32);
    furthest = std::max(furthest, position + fieldLength);
    fieldBytes += fieldLength + (fieldLength == 0);

    // Fields of other kinds that the caller put in are left to the checked way, which
    // replaces them.
    if (__builtin_expect(!isPlainField(slots[i]), 0)) return 0;
    Field& field = *slots[i];
    storeLittle64(field.m_tag, tag);  // the tag packed: its four characters and four NULs
    field.m_length = static_cast<std::int32_t>(fieldLength);
    field.m_data = fieldArea + position;
  }
  const std::int64_t span = base + furthest;
  // The stated length, or what the directory spans when that is longer (a stated 0 too).
  const std::int64_t length = std::max(recordLength, span);
  // The checks of the reader that remain: every field inside the file, the fields one
  // after the other.
  if ((flags & 0x80 * kOnes) != 0 || length > left || fieldBytes > length - base) return 0;
  // At most 99,999 + 2 x 9,999: the length fits.
  m_framedLength = static_cast<std::int32_t>(length);
  return m_framedLength;
}

void LogicalRecord::clearFields() {
  // readFields sets every member of a reused field.
  for (auto& field : m_fields) {
    if (!field) continue;
    const Field& f = *field;  // typeid of a plain reference: no side effects to evaluate
    if (typeid(f) == typeid(Field)) m_spareFields.push_back(std::move(field));
  }
  m_fields.clear();
}

void LogicalRecord::reset() {
  clearFields();
  m_recordStart = m_leader = m_fieldArea = nullptr;
  m_directory = Directory();
  m_framedLength = 0;
}

std::int32_t LogicalRecord::get_RecordLength() const {
  if (m_framedLength > 0) return m_framedLength;
  if (m_leader == nullptr) return 0;
  const std::int64_t base = readNumber(m_leader + 12, 5);
  std::int64_t length = readNumber(m_leader, 5);
  if (length <= 0) {
    length = base;
    const Directory& d = m_directory;
    if (d.m_numEntries > 0) {
      const std::uint8_t* last =
          d.m_start + static_cast<std::ptrdiff_t>(d.m_numEntries - 1) * d.m_entrySize;
      length +=
          readNumber(last + d.m_sizeOfFieldTag + d.m_sizeOfFieldLength, d.m_sizeOfFieldPosition) +
          readNumber(last + d.m_sizeOfFieldTag, d.m_sizeOfFieldLength);
    }
  }
  if (m_recordStart != m_leader) length -= base;
  return static_cast<std::int32_t>(length);
}

std::uint8_t* LogicalRecord::completeRecord() {
  if (m_file == nullptr || !m_file->isWriting() || m_file->getView() == nullptr) return nullptr;
  const std::uint32_t writePosition = m_file->getWritePosition();
  if (static_cast<std::uint64_t>(writePosition) + kLeaderLength > m_file->getCapacity()) {
    return nullptr;  // no leader has been laid down
  }
  const std::uint8_t* leader = m_file->getView() + writePosition;
  const int sizeOfFieldLength = leader[20] - '0';
  const int sizeOfFieldPosition = leader[21] - '0';
  const int sizeOfFieldTag = leader[23] - '0';
  if (sizeOfFieldLength < 0 || sizeOfFieldLength > 9 || sizeOfFieldPosition < 0 ||
      sizeOfFieldPosition > 9 || sizeOfFieldTag < 1 || sizeOfFieldTag > kMaxTagLength) {
    return nullptr;
  }
  const std::uint64_t entrySize =
      static_cast<std::uint64_t>(sizeOfFieldLength + sizeOfFieldPosition + sizeOfFieldTag);
  const std::uint64_t base = entrySize * m_fields.size() + kLeaderLength + 1;
  if (base > static_cast<std::uint64_t>(kMaxLeaderNumber)) return nullptr;
  std::uint64_t total = 0;
  for (const auto& field : m_fields) {
    if (field->m_length < 0 ||
        !fitsNumber(static_cast<std::uint64_t>(field->m_length), sizeOfFieldLength) ||
        !fitsNumber(total, sizeOfFieldPosition)) {
      return nullptr;
    }
    total += static_cast<std::uint64_t>(field->m_length);
  }
  const std::uint64_t recordLength = base + total;
  if (recordLength > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return nullptr;
  }

  // Growing may move the mapping: the leader's address is taken again afterwards.
  if (!m_file->ensureCapacity(static_cast<std::uint32_t>(recordLength))) return nullptr;
  std::uint8_t* start = m_file->getView() + writePosition;
  writeNumber(start + 12, 5, base);
  // A longer record says 00000: its length is then what its directory spans.
  writeNumber(start, 5,
              recordLength <= static_cast<std::uint64_t>(kMaxLeaderNumber) ? recordLength : 0);
  m_file->advanceWritePosition(static_cast<std::uint32_t>(recordLength));

  m_recordStart = m_leader = start;
  m_directory.parse(start);
  m_fieldArea = start + base;
  m_fieldArea[-1] = kFieldTerminator;
  m_framedLength = 0;
  std::int32_t position = 0;
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    m_directory.setEntry(static_cast<int>(i), m_fields[i]->m_tag, m_fields[i]->m_length, position);
    position += m_fields[i]->m_length;
  }
  return m_fieldArea;
}

}  // namespace ISO8211
