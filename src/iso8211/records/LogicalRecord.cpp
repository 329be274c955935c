#include "iso8211/records/LogicalRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "iso8211/bytes/MessageText.h"
#include "iso8211/records/DataDescriptiveFile.h"

namespace ISO8211 {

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
  std::uint8_t leader[kLeaderLength];
  // The record length and base address, 00000 and 00024, are those of a leader alone.
  std::memcpy(leader, "00000", 5);
  leader[5] = cInterchangeLevel == 0 ? ' ' : static_cast<std::uint8_t>('0' + cInterchangeLevel);
  leader[6] = static_cast<std::uint8_t>(cLeaderIdentifier);
  leader[7] = static_cast<std::uint8_t>(cInlineCodeExtensionIndicator);
  leader[8] = static_cast<std::uint8_t>(cVersionNumber);
  leader[9] = static_cast<std::uint8_t>(cApplicationIndicator);
  if (cLeaderIdentifier == 'D') {
    leader[10] = leader[11] = ' ';
  } else {
    std::memcpy(leader + 10, "09", 2);
  }
  std::memcpy(leader + 12, "00024", 5);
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
  return layLeader(leader);
}

bool LogicalRecord::CreateFrom(const std::uint8_t* source, char leaderIdentifier) {
  if (source == nullptr || readNumber(source + 20, 2) < 0 || readNumber(source + 23, 1) < 0)
    return false;
  const int sizeOfFieldTag = source[23] - '0';
  if (sizeOfFieldTag < 1 || sizeOfFieldTag > kMaxTagLength) return false;
  std::uint8_t leader[kLeaderLength];
  std::memcpy(leader, source, sizeof leader);
  writeNumber(leader, 5, 0);
  writeNumber(leader + 12, 5, kLeaderLength);
  leader[6] = static_cast<std::uint8_t>(leaderIdentifier);
  return layLeader(leader);
}

bool LogicalRecord::layLeader(const std::uint8_t (&bytes)[kLeaderLength]) {
  if (m_file == nullptr) return false;
  // Nearly every leader falls where the output has room already (ensureCapacity's own test).
  const bool room =
      m_file->isWriting() && m_file->getView() != nullptr &&
      std::uint64_t{m_file->getWritePosition()} + kLeaderLength <= m_file->getCapacity();
  if (!room && !m_file->ensureCapacity(kLeaderLength)) return false;
  std::uint8_t* leader = m_file->getView() + m_file->getWritePosition();
  std::memcpy(leader, bytes, sizeof bytes);
  m_recordStart = m_leader = leader;
  // As parse reads it: a leader of base address 24 has no entries. Its entry map sizes are
  // digits (Create and CreateFrom check them).
  m_directory.set(leader, bytes[20] - '0', bytes[21] - '0', bytes[23] - '0', 0);
  m_fieldArea = leader + kLeaderLength;
  m_framedLength = 0;
  return true;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kZeros = 0x30 * kOnes;  // '0' in every byte

// Whether a word of digit values (each byte XOR '0') holds any byte that was no digit:
// adding 0x76 sets the high bit of a byte above 9, or it has it already; a carry out of a
// byte comes only from such a byte.
inline std::uint64_t notDigits(std::uint64_t digits) {
  return (digits | (digits + 0x76 * kOnes)) & (0x80 * kOnes);
}

// Two numbers of up to four digit values, one in each half of the word with the last digit
// in the half's top byte and zeros before the first: the low half's in the low 16 bits,
// the high half's in bits 32 to 47. Pairs of digits combine by two multiplies.
inline std::uint64_t fourDigitPairs(std::uint64_t digits) {
  const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
  return pairs * 100 + (pairs >> 16);
}

// The length and position of directory entries, as readNumber reads them but without a
// branch per character: `bad` gets a set bit when a character is not a digit (the numbers
// are then of no use). Numbers of up to four digits are read together from one word: the
// length digits in its low half, the position digits in its high half, each with the last
// digit in the half's top byte and zeros before the first; each is taken from the eight
// bytes that end with its last digit, which lie in the record (the directory starts 24
// bytes into it). Digit values combine pairwise by two multiplies; longer numbers are
// read digit by digit.
class EntryNumbers {
 public:
  EntryNumbers(int lengthWidth, int positionWidth)
      : m_lengthWidth(lengthWidth),
        m_positionWidth(positionWidth),
        m_short(lengthWidth <= 4 && positionWidth <= 4),
        m_lengthMask((0xFFFFFFFFULL << (8 * (4 - std::min(lengthWidth, 4)))) & 0xFFFFFFFFULL),
        m_positionMask(
            positionWidth == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - std::min(positionWidth, 4)))) {}

  // The numbers of the entry whose length digits begin at `p`.
  void read(const std::uint8_t* p, std::int64_t& length, std::int64_t& position,
            std::uint64_t& bad) const {
    if (!m_short) {
      length = slowly(p, m_lengthWidth, bad);
      position = slowly(p + m_lengthWidth, m_positionWidth, bad);
      return;
    }
    const std::uint64_t lengthWord = loadLittle64(p + m_lengthWidth - 8);
    const std::uint64_t positionWord = loadLittle64(p + m_lengthWidth + m_positionWidth - 8);
    const std::uint64_t digits =
        (((lengthWord >> 32) & m_lengthMask) | (positionWord & m_positionMask)) ^
        (kZeros & (m_lengthMask | m_positionMask));
    bad |= notDigits(digits);
    const std::uint64_t numbers = fourDigitPairs(digits);
    length = static_cast<std::uint16_t>(numbers);
    position = static_cast<std::uint16_t>(numbers >> 32);
  }

 private:
  static std::int64_t slowly(const std::uint8_t* p, int width, std::uint64_t& bad) {
    std::int64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const unsigned digit = static_cast<unsigned>(p[i]) - '0';
      bad |= digit > 9 ? 1u : 0u;
      // A byte that is no digit counts 0: its entry is refused, but only after the numbers
      // of every entry are added up, which then stay within nine digits each.
      value = value * 10 + (digit > 9 ? 0 : digit);
    }
    return value;
  }

  int m_lengthWidth;
  int m_positionWidth;
  bool m_short;
  std::uint64_t m_lengthMask;
  std::uint64_t m_positionMask;
};

// Two numbers below 10,000, one in each 32-bit half of `halves`, as four decimal digit
// characters each, the first digit lowest in its half (the order of a little-endian store):
// each half split into pairs by a multiply, the pairs into digits by another.
inline std::uint64_t fourDigitCharacters(std::uint64_t halves) {
  const std::uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007FULL;  // x / 100
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;  // x / 10
  return (tens | (pairs - tens * 10) << 8) | kZeros;
}

// The last `width` (1 to 8) decimal digits of `value`, which has no more, as characters in
// the low bytes of a word stored little-endian, the first digit lowest.
inline std::uint64_t lastDigits(std::uint32_t value, int width) {
  return fourDigitCharacters(value / 10000 | std::uint64_t{value % 10000} << 32) >>
         (8 * (8 - width));
}

// A record length or base address (below 100,000) as its five digits at `p`.
inline void writeFiveDigits(std::uint8_t* p, std::uint64_t value) {
  const std::uint64_t digits = lastDigits(static_cast<std::uint32_t>(value), 5);
  storeLittle32(p, static_cast<std::uint32_t>(digits));
  p[4] = static_cast<std::uint8_t>(digits >> 32);
}

// What is wrong with the first of `entries` directory entries from `first` that the
// framing refuses: a length or position that is not a number, or a field that runs past
// the `left` bytes of the file.
[[gnu::cold, gnu::noinline]] std::string entryProblem(const std::uint8_t* first,
                                                      std::int64_t entries, int sizeOfFieldTag,
                                                      int sizeOfFieldLength,
                                                      int sizeOfFieldPosition, std::int64_t base,
                                                      std::uint32_t left) {
  const int entrySize = sizeOfFieldTag + sizeOfFieldLength + sizeOfFieldPosition;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = first + i * entrySize;
    const std::uint8_t* lengthDigits = entry + sizeOfFieldTag;
    const std::uint8_t* positionDigits = lengthDigits + sizeOfFieldLength;
    const std::string where = "directory entry " + std::to_string(i) + " (tag " +
                              quoteBytes(entry, sizeOfFieldTag) + "): ";
    const std::int64_t length = readNumber(lengthDigits, sizeOfFieldLength);
    if (length < 0) {
      return where + "the field length " + quoteBytes(lengthDigits, sizeOfFieldLength) +
             " is not a number";
    }
    const std::int64_t position = readNumber(positionDigits, sizeOfFieldPosition);
    if (position < 0) {
      return where + "the field position " + quoteBytes(positionDigits, sizeOfFieldPosition) +
             " is not a number";
    }
    if (base + position + length > left) {
      return where + "the field runs past the end of the file (it ends at byte " +
             std::to_string(base + position + length) + " of the record, " + std::to_string(left) +
             " bytes left)";
    }
  }
  return "a directory entry is damaged";  // not reached: the loop found one
}

}  // namespace

std::string LogicalRecord::frame(std::uint8_t* p, std::uint32_t left, bool isDescriptive) {
  // Messages are built only for a damaged record: framing a sound one allocates nothing.
  auto bytesLeft = [left]() { return std::to_string(left) + " bytes left"; };
  if (left < static_cast<std::uint32_t>(kLeaderLength)) {
    return "only " + bytesLeft() + ", too few for a 24-byte leader";
  }
  // Record length and base address of field area: their first four digits in the two
  // halves of one word, their fifth apart.
  const std::uint64_t heads =
      (loadLittle32(p) | std::uint64_t{loadLittle32(p + 12)} << 32) ^ kZeros;
  const unsigned lengthLast = p[4] ^ unsigned { '0' };
  const unsigned baseLast = p[16] ^ unsigned { '0' };
  if (notDigits(heads) != 0 || lengthLast > 9 || baseLast > 9) {
    if (readNumber(p, 5) < 0) return "the record length " + quoteBytes(p, 5) + " is not a number";
    return "the base address of field area " + quoteBytes(p + 12, 5) + " is not a number";
  }
  const std::uint64_t headNumbers = fourDigitPairs(heads);
  const std::int64_t recordLength = static_cast<std::uint16_t>(headNumbers) * 10 + lengthLast;
  const std::int64_t base = static_cast<std::uint16_t>(headNumbers >> 32) * 10 + baseLast;
  if (isDescriptive && readNumber(p + 10, 2) < 0) {
    return "the field control length " + quoteBytes(p + 10, 2) + " is not a number";
  }
  if (readNumber(p + 20, 2) < 0 || readNumber(p + 23, 1) < 0) {
    return "the entry map " + quoteBytes(p + 20, 4) + " does not give its sizes as digits";
  }
  const int sizeOfFieldLength = p[20] - '0';
  const int sizeOfFieldPosition = p[21] - '0';
  const int sizeOfFieldTag = p[23] - '0';
  const int entrySize = sizeOfFieldLength + sizeOfFieldPosition + sizeOfFieldTag;
  if (entrySize == 0) return "the entry map sizes add up to 0";
  if (sizeOfFieldTag < 1 || sizeOfFieldTag > kMaxTagLength) {
    return "the size of field tag " + std::to_string(sizeOfFieldTag) + " is not 1 to 7";
  }
  if (base < kLeaderLength) {
    return "the base address of field area " + std::to_string(base) + " lies inside the leader";
  }
  if (base > left) {
    return "the directory runs past the end of the file (base address of field area " +
           std::to_string(base) + ", " + bytesLeft() + ")";
  }
  if (recordLength != 0 && base > recordLength) {
    return "the directory runs past the end of the record (base address of field area " +
           std::to_string(base) + ", record length " + std::to_string(recordLength) + ")";
  }

  // Every entry is checked and its field filled in one pass; what was wrong is worked out
  // again for the message. A count below the base address fits.
  const std::int64_t entries = base > kLeaderLength ? (base - kLeaderLength - 1) / entrySize : 0;
  const auto count = static_cast<std::size_t>(entries);
  if (m_fields.size() != count) holdFields(count);
  std::uint8_t* const fieldArea = p + base;
  std::int64_t span = base;     // the end of the furthest field, at least the field area
  std::int64_t fieldBytes = 0;  // the field lengths added up, each at least 1
  std::uint64_t bad = 0;
  std::uint32_t nulInTag = 0;
  const EntryNumbers numbers(sizeOfFieldLength, sizeOfFieldPosition);
  const std::uint8_t* entry = p + kLeaderLength;
  std::unique_ptr<Field>* const slots = m_fields.data();
  for (std::size_t i = 0; i < count; ++i, entry += entrySize) {
    std::int64_t length = 0;
    std::int64_t position = 0;
    numbers.read(entry + sizeOfFieldTag, length, position, bad);
    const std::int64_t end = base + position + length;
    bad |= end > left ? 1u : 0u;
    span = std::max(span, end);
    fieldBytes += length + (length == 0);
    Field& field = *slots[i];
    if (sizeOfFieldTag == 4) {
      // The four characters as they are; a tag with a NUL, which ends it there, is set again
      // below.
      const std::uint32_t tag = loadLittle32(entry);
      nulInTag |= (tag - 0x01010101U) & ~tag & 0x80808080U;
      field.setTagKey(tag);
    } else {
      field.setTag(entry, sizeOfFieldTag);
    }
    // Both fit: at most nine digits each.
    field.setData(fieldArea + position, static_cast<std::int32_t>(length));
  }
  if (bad != 0) {
    return entryProblem(p + kLeaderLength, entries, sizeOfFieldTag, sizeOfFieldLength,
                        sizeOfFieldPosition, base, left);
  }
  if (nulInTag != 0) {
    entry = p + kLeaderLength;
    for (std::size_t i = 0; i < count; ++i, entry += entrySize)
      slots[i]->setTag(entry, sizeOfFieldTag);
  }

  // A directory that spans past the stated length frames the record: no sound file has
  // one, but some writers put a longer record's length into five digits.
  const std::int64_t length = recordLength != 0 ? std::max(recordLength, span) : span;
  if (length > left) {
    return "the record runs past the end of the file (record length " + std::to_string(length) +
           ", " + bytesLeft() + ")";
  }
  if (length > std::numeric_limits<std::int32_t>::max()) return "the record is 2 GiB or longer";
  // Fields lie one after the other, each holding at least its terminator. Entries that
  // share their bytes, or hold none, would let a small record make the reader parse or
  // walk the same bytes over and over (records that reuse this directory repeat it).
  if (fieldBytes > length - base) {
    return "the fields overlap: their lengths (each at least 1) add up to " +
           std::to_string(fieldBytes) + " bytes, more than the " + std::to_string(length - base) +
           " bytes of the field area";
  }
  m_recordStart = m_leader = p;
  // Each fits: one digit, and a count below the base address.
  m_directory.set(p, sizeOfFieldLength, sizeOfFieldPosition, sizeOfFieldTag,
                  static_cast<std::int32_t>(entries));
  m_fieldArea = fieldArea;
  m_framedLength = static_cast<std::int32_t>(length);
  return std::string();
}

void LogicalRecord::frameReused(std::uint8_t* recordStart, std::int32_t length) {
  // The fields of the last record, moved to this one's field area: the directory is the
  // same.
  const std::ptrdiff_t shift = recordStart - m_fieldArea;
  for (auto& field : m_fields)
    field->setData(field->getData() + shift, field->getLength());
  m_recordStart = m_fieldArea = recordStart;
  m_framedLength = length;
}

void LogicalRecord::takeFraming(const LogicalRecord& framed) {
  m_recordStart = framed.m_recordStart;
  m_leader = framed.m_leader;
  m_directory = framed.m_directory;
  m_fieldArea = framed.m_fieldArea;
  m_framedLength = framed.m_framedLength;
}

std::unique_ptr<Field> LogicalRecord::takeSpareField() {
  if (m_spareFields.empty()) return std::make_unique<Field>();
  std::unique_ptr<Field> field = std::move(m_spareFields.back());
  m_spareFields.pop_back();
  return field;
}

void LogicalRecord::holdFields(std::size_t count) {
  const std::size_t size = m_fields.size();
  if (size < kParkedCounts && count < kParkedCounts) {
    if (!m_parkedFields) m_parkedFields = std::make_unique<ParkedFields>();
    ParkedFields& parked = *m_parkedFields;
    parked[size].swap(m_fields);
    m_fields.swap(parked[count]);
  }
  while (m_fields.size() > count) {
    m_spareFields.push_back(std::move(m_fields.back()));
    m_fields.pop_back();
  }
  if (m_fields.capacity() < count) m_fields.reserve(count);
  while (m_fields.size() < count)
    m_fields.push_back(takeSpareField());
}

void LogicalRecord::clearFields() {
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
    if (d.getNumEntries() > 0) {
      const std::uint8_t* last =
          d.getStart() + static_cast<std::ptrdiff_t>(d.getNumEntries() - 1) * d.getEntrySize();
      const std::uint8_t* numbers = last + d.getSizeOfFieldTag();
      length += readNumber(numbers + d.getSizeOfFieldLength(), d.getSizeOfFieldPosition()) +
                readNumber(numbers, d.getSizeOfFieldLength());
    }
  }
  if (m_recordStart != m_leader) length -= base;
  return static_cast<std::int32_t>(length);
}

namespace {

// memcpy of a field's bytes into the record, without a call for the short fields that
// most records hold: up to 16 bytes by two moves of each end, which overlap.
inline void copyField(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    storeLittle64(to, loadLittle64(from));
    storeLittle64(to + n - 8, loadLittle64(from + n - 8));
  } else if (n >= 4 && n < 8) {
    storeLittle32(to, loadLittle32(from));
    storeLittle32(to + n - 4, loadLittle32(from + n - 4));
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

std::uint8_t* LogicalRecord::completeRecord() {
  return complete(nullptr);
}

bool LogicalRecord::completeRecord(const FieldMeasures& measured) {
  return complete(&measured) != nullptr;
}

std::uint8_t* LogicalRecord::complete(const FieldMeasures* measured) {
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
  // A field copied as it was read may be empty: readers count every field as one byte at
  // least, so it gets a byte of its own after the last field, a field terminator.
  FieldMeasures measures;
  if (measured != nullptr) {
    measures = *measured;
  } else {
    for (const auto& field : m_fields) {
      if (field->getLength() < 0) return nullptr;
      measures.add(static_cast<std::uint64_t>(field->getLength()), field->getTagKey());
    }
  }
  // The longest field and the last position are the largest length and position; a tag
  // longer than its place has a character at or past it (sizeOfFieldTag <= 7).
  if ((measures.tagBits >> (8 * sizeOfFieldTag)) != 0 ||
      !fitsNumber(measures.longest, sizeOfFieldLength) ||
      !fitsNumber(measures.lastPosition, sizeOfFieldPosition)) {
    return nullptr;
  }
  const std::uint64_t total = measures.total;
  const std::uint64_t empty = measures.empty;
  const std::uint64_t recordLength = base + total + empty;
  if (recordLength > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return nullptr;
  }

  // Growing may move the mapping: the leader's address is taken again afterwards.
  if (writePosition + recordLength > m_file->getCapacity() &&
      !m_file->ensureCapacity(static_cast<std::uint32_t>(recordLength))) {
    return nullptr;
  }
  std::uint8_t* start = m_file->getView() + writePosition;
  writeFiveDigits(start + 12, base);
  // A longer record says 00000: its length is then what its directory spans.
  writeFiveDigits(start,
                  recordLength <= static_cast<std::uint64_t>(kMaxLeaderNumber) ? recordLength : 0);
  m_file->advanceWritePosition(static_cast<std::uint32_t>(recordLength));

  m_recordStart = m_leader = start;
  // What parse would read from the leader just written: base - 25 is the entries' bytes.
  m_directory.set(start, sizeOfFieldLength, sizeOfFieldPosition, sizeOfFieldTag,
                  static_cast<std::int32_t>(m_fields.size()));
  m_fieldArea = start + base;
  m_framedLength = 0;
  if (sizeOfFieldLength >= 1 && sizeOfFieldLength <= 8 && sizeOfFieldPosition >= 1 &&
      sizeOfFieldPosition <= 8 && recordLength >= base + 7) {
    // Every entry by three 8-byte stores, each over the spare bytes of the one before: the
    // last one's spill (at most 7 bytes past the directory) falls on the terminator, written
    // below, and the field area, which the caller fills whole. Where the fields' bytes are
    // copied here, the last entry is made aside and copied, so that its spill falls on none.
    std::uint8_t* entry = start + kLeaderLength;
    std::uint32_t position = 0;
    const bool short4 = sizeOfFieldLength <= 4 && sizeOfFieldPosition <= 4;
    std::uint8_t* const lastEntry =
        m_fields.empty() ? nullptr : entry + entrySize * (m_fields.size() - 1);
    std::uint8_t aside[32];
    for (const auto& field : m_fields) {
      const auto length = static_cast<std::uint32_t>(field->getLength());
      if (measured != nullptr) {
        copyField(m_fieldArea + position, field->getData(), length);
        if (entry == lastEntry) entry = aside;
      }
      storeLittle64(entry, field->getTagKey());
      if (short4) {
        // Nearly every record: both numbers of at most four digits, made together.
        const std::uint64_t digits = fourDigitCharacters(length | std::uint64_t{position} << 32);
        storeLittle64(entry + sizeOfFieldTag,
                      static_cast<std::uint32_t>(digits) >> (8 * (4 - sizeOfFieldLength)));
        storeLittle64(entry + sizeOfFieldTag + sizeOfFieldLength,
                      (digits >> 32) >> (8 * (4 - sizeOfFieldPosition)));
      } else {
        storeLittle64(entry + sizeOfFieldTag, lastDigits(length, sizeOfFieldLength));
        storeLittle64(entry + sizeOfFieldTag + sizeOfFieldLength,
                      lastDigits(position, sizeOfFieldPosition));
      }
      if (entry == aside) {
        // Byte by byte: a wider load from the words just stored over each other would wait
        // for them.
        for (std::uint64_t k = 0; k < entrySize; ++k)
          lastEntry[k] = aside[k];
      }
      entry += entrySize;
      position += length;
    }
  } else {
    std::int32_t position = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
      const Field& field = *m_fields[i];
      m_directory.setEntry(static_cast<int>(i), field.getTagKey(), field.getLength(), position);
      if (measured != nullptr)
        copyField(m_fieldArea + position, field.getData(),
                  static_cast<std::size_t>(field.getLength()));
      position += field.getLength();
    }
  }
  m_fieldArea[-1] = kFieldTerminator;
  if (empty != 0)
    std::memset(m_fieldArea + total, kFieldTerminator, static_cast<std::size_t>(empty));
  return m_fieldArea;
}

}  // namespace ISO8211
