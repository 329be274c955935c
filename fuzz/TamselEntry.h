#pragma once
// Fuzz entry point of the reader: the input bytes become a file, which Tamsel opens and
// walks record by record, field by field and subfield by subfield, calling every getter.
// Each subfield value is read by one value getter, chosen in turn, or left unread now and
// then (the next subfield then reads its bytes, as the reader's contract allows).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/Tamsel.h"

namespace fuzzing {

struct WalkCounts {
  std::uint64_t records = 0;
  std::uint64_t fields = 0;
  std::uint64_t subfields = 0;
  std::uint64_t chars = 0;  // characters and bytes the getters returned
  bool opened = false;
  bool damaged = false;  // reading ended on a damaged record (getLastError not empty)
};

inline void readValue(ISO8211::Tamsel& t, unsigned op, WalkCounts& counts) {
  switch (op % 7) {
    case 0:
      counts.chars += static_cast<std::uint32_t>(t.getIntData()) & 1u;
      break;
    case 1: {
      double v = t.getFloatData();
      counts.chars += v == v ? 0 : 1;
      break;
    }
    case 2:
      counts.chars += t.getStringData().size();
      break;
    case 3:
      counts.chars += t.getStringDataW().size();
      break;
    case 4:
      counts.chars += t.getBinaryStringData().size();
      break;
    case 5:
      t.skipSubfield();
      break;
    default:
      break;  // no getter: the next subfield decodes these bytes
  }
}

// Opens the file and walks it whole. The walk is bounded by what the file holds: every
// loop ends because the reader's cursors do.
// Labels and field names come from the DDR and are copied on every call, so a walk that
// asked for them at every subfield would cost their length times the number of values:
// the walk asks for them until it has received textBudget characters of them. fromCopy
// opens the file with openCopy instead of open.
inline WalkCounts walkFile(const std::u16string& path, unsigned seed, std::uint64_t textBudget,
                           bool fromCopy = false) {
  WalkCounts counts;
  std::uint64_t text = 0;
  ISO8211::Tamsel t;
  // Calls outside the valid states return empty or zero results.
  counts.chars += t.getField() ? 1 : 0;
  counts.chars += t.getSubField() ? 1 : 0;
  counts.chars += t.getFieldName().size() + t.getSubfieldName().size();
  counts.chars += static_cast<std::uint32_t>(t.getIntData()) & 1u;

  counts.opened = (fromCopy ? t.openCopy(path) : t.open(path)) == 1;
  if (!counts.opened) return counts;
  if (const ISO8211::DataDescriptiveRecord* ddr = t.getDataDescriptiveRecord())
    counts.chars += static_cast<std::uint32_t>(ddr->getNumDescriptions()) & 1u;
  unsigned op = seed;
  std::uint32_t lastOffset = 0;
  while (t.getRecord()) {
    ++counts.records;
    counts.chars += static_cast<std::uint32_t>(t.getRecordLength()) & 1u;
    check(t.getRecordNumber() > counts.records - 1, "record numbers do not advance");
    check(counts.records == 1 || t.getRecordOffset() > lastOffset, "record offsets do not advance");
    lastOffset = t.getRecordOffset();
    counts.chars += static_cast<unsigned char>(t.getLeaderIdentifier()) & 1u;
    while (t.getField()) {
      ++counts.fields;
      counts.chars += t.getFieldName().size();
      if (const ISO8211::DataDescriptiveField* d = t.getCurrentDescription())
        counts.chars += static_cast<std::uint32_t>(d->getNumStructures()) & 1u;
      if (text < textBudget) text += t.getFieldDescription().size();
      counts.chars += t.getFieldData().size();
      while (t.getSubField()) {
        ++counts.subfields;
        if (text < textBudget) text += t.getSubfieldName().size();
        counts.chars += t.getFormatString().size();
        check(t.getFormatControl() != nullptr, "a current subfield without a format control");
        const int type = t.getSubfieldType();
        check(type == 0 || (type >= '0' && type <= '5') || (type > 0 && type < 256),
              "subfield type outside a character code");
        const int repeats = t.getNumRepeats();
        const int index = t.getRepeatIndex();
        check(repeats >= 0 && index >= 0, "negative repetition count or index");
        check(repeats == 0 || index < repeats, "repetition index past the count");
        readValue(t, op++, counts);
      }
      // A value getter after the field's end must stay harmless.
      if (op % 11 == 0) readValue(t, op / 11, counts);
    }
  }
  counts.chars += text;
  counts.damaged = !t.getLastError().empty();
  // The end of the file is sticky.
  check(!t.getRecord(), "getRecord went on after the end of the file");
  t.close();
  counts.chars += t.getField() ? 1 : 0;
  counts.chars += t.getFieldName().size();
  t.init();
  return counts;
}

// A data record as the walk met it: where it begins, its number, and a hash of its
// fields' tags, bytes and descriptions.
struct RecordMark {
  std::uint32_t offset = 0;
  std::uint32_t number = 0;
  std::uint64_t hash = 0;
};

inline RecordMark markRecord(ISO8211::Tamsel& t) {
  RecordMark mark{t.getRecordOffset(), t.getRecordNumber(), 14695981039346656037ULL};
  const auto mix = [&mark](std::uint64_t v) { mark.hash = (mark.hash ^ v) * 1099511628211ULL; };
  mix(static_cast<unsigned char>(t.getLeaderIdentifier()));
  while (t.getField()) {
    for (char16_t c : t.getFieldName())
      mix(c);
    for (std::uint8_t b : t.getFieldData())
      mix(b);
    // The description it was given, by a number of its (the DDR in force decides it).
    const ISO8211::DataDescriptiveField* d = t.getCurrentDescription();
    mix(d != nullptr ? 0x200 + static_cast<std::uint64_t>(d->getNumStructures()) : 0x100);
  }
  return mark;
}

// Random access against the walk: the first records of the file, sought again in an order
// of the seed's, read as the walk read them; offsets of the seed's choosing either fail or
// read the walk's record there (or, at a DDR, the walk's next record).
inline void seekBack(const std::u16string& path, unsigned seed) {
  constexpr std::size_t kMarks = 256;
  std::vector<RecordMark> marks;
  ISO8211::Tamsel t;
  // From a private copy now and then, which seeks as the mapping does.
  if (((seed & 0x40) != 0 ? t.openCopy(path) : t.open(path)) != 1) return;
  while (marks.size() < kMarks && t.getRecord())
    marks.push_back(markRecord(t));
  if (marks.empty()) return;
  unsigned state = seed * 2654435761u + 1;
  const auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const RecordMark& m = marks[next() % marks.size()];
    check(t.seekRecord(m.offset), "a record the walk read cannot be sought");
    check(t.getRecord(), "a record sought cannot be read");
    const RecordMark again = markRecord(t);
    check(again.offset == m.offset && again.number == m.number && again.hash == m.hash,
          "a record sought differs from the one the walk read");
  }
  const std::uint32_t last = marks.back().offset;
  for (int k = 0; k < 16; ++k) {
    const std::uint32_t offset = next() % (last + 1);
    if (!t.seekRecord(offset)) {
      check(!t.getLastError().empty(), "a seek failed without a reason");
      check(!t.getRecord(), "getRecord went on after a failed seek");
      continue;
    }
    if (!t.getRecord()) continue;  // a DDR at the last offset walked, or damage after it
    const RecordMark found = markRecord(t);
    const auto at =
        std::lower_bound(marks.begin(), marks.end(), offset,
                         [](const RecordMark& m, std::uint32_t o) { return m.offset < o; });
    check(at != marks.end() && found.offset == at->offset && found.number == at->number &&
              found.hash == at->hash,
          "a seek read a record the walk did not read there");
  }
}

// Returns the bytes of the private copy the second walk held, which the heap bound does
// not count (0 without one).
inline std::size_t fuzzTamsel(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile file("tamsel.000");
  writeFile(file.path(), data, size);
  const unsigned seed = size > 0 ? data[size - 1] : 0;
  const WalkCounts mapped = walkFile(widen(file.path()), seed, 64 * size + 65536);
  if ((seed & 0x80) != 0) {
    // Now and then from a private copy too, which must read exactly as the mapping.
    const WalkCounts copied = walkFile(widen(file.path()), seed, 64 * size + 65536, true);
    check(copied.opened == mapped.opened && copied.records == mapped.records &&
              copied.fields == mapped.fields && copied.subfields == mapped.subfields &&
              copied.chars == mapped.chars && copied.damaged == mapped.damaged,
          "the copy reads otherwise than the mapping");
  }
  seekBack(widen(file.path()), seed);
  return (seed & 0x80) != 0 ? size : 0;
}

}  // namespace fuzzing
