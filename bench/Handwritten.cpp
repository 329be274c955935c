/*
 * Walks the data records of a file straight from its bytes and folds their values into an
 * order-sensitive checksum. The library opens the file and parses the DDR, from which Descriptions
 * builds a table leading from a four-byte tag to a flat list of Value entries. walkHandwritten
 * then frames each record, checks its whole directory, and passes each field with a known tag to
 * Walk, which steps through the bytes by that list. The entries point to plans reached through the
 * DataDescriptiveFile, so that object must outlive the table and the walk.
 */
#include "Handwritten.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Checksum.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211/values/detail/Data.h"

namespace bench {
namespace {

using ISO8211::FormatControl;
using ISO8211::ValuePlan;

constexpr std::uint8_t kUnitTerminator = 0x1F;
constexpr int kLeaderLength = 24;
constexpr int kSizeOfFieldTag = 4;

[[noreturn]] void unsupported(const std::string& what) {
  throw std::runtime_error("the hand-written walk cannot read this file: " + what);
}

// How one subfield is read: the four kinds of the input inline, anything else through the
// library's decoder under its format control.
enum class Kind : std::uint8_t { Integer, DelimitedText, FixedText, FixedBytes, Decoded };

// `bytes` stays 0 for DelimitedText and Decoded, whose length is known only while reading. `plan`
// is borrowed.
struct Value {
  Kind kind;
  std::uint8_t bytes;  // Integer, FixedText, FixedBytes
  bool isSigned;       // Integer
  const ValuePlan* plan;
};

struct Description {
  std::vector<Value> values;
  bool repeating = false;
  std::int32_t fixedWidth = 0;  // bytes of one repetition when every value is fixed, else 0
};

// Picks the narrowest kind that fits, with Decoded as the last resort. Widths must fit the 8-bit
// `bytes`, hence the limit of 255: a fixed text of 300 becomes Decoded, and Walk::value then
// rejects it because it has no branch for text there.
Value valueOf(const ValuePlan& plan) {
  const FormatControl& fc = plan.getFormatControl();
  if (plan.getIntegerBytes() != 0) {
    return {Kind::Integer, static_cast<std::uint8_t>(plan.getIntegerBytes()),
            plan.getKind() == ISO8211::ValueKind::SignedInteger, &plan};
  }
  // Tested before the other text forms, which take each byte as one character.
  if (fc.dataType == '0' && fc.wide) unsupported("UCS-2 text");
  if (fc.dataType == '0' && fc.width == 0) return {Kind::DelimitedText, 0, false, &plan};
  if (fc.dataType == '0' && fc.width <= 255) {
    return {Kind::FixedText, static_cast<std::uint8_t>(fc.width), false, &plan};
  }
  // Bit strings of whole bytes, and binary values other than integers, are read by the
  // walks as bytes, most significant octet first.
  if (fc.dataType == '5' && (fc.binaryType & ISO8211::MSOF) != 0 && fc.width > 0 &&
      fc.width % 8 == 0 && fc.width <= 255 * 8 && fc.binaryType == ISO8211::MSOF) {
    // The width is in bits: B(40) gives 5 bytes. A width of 12, or any flag besides MSOF, leads to
    // Decoded instead.
    return {Kind::FixedBytes, static_cast<std::uint8_t>(fc.width / 8), false, &plan};
  }
  return {Kind::Decoded, 0, false, &plan};
}

// The descriptions of the DDR by tag, in a small open-addressed table.
class Descriptions {
 public:
  explicit Descriptions(const ISO8211::DataDescriptiveRecord& ddr) {
    for (int i = 0; i < ddr.getNumDescriptions(); ++i) {
      const ISO8211::DataDescriptiveField& ddf = ddr.getDescription(i);
      // tagOf reads exactly four bytes, so a tag of another length must be refused before it gets
      // there.
      if (std::strlen(ddf.getTag()) != kSizeOfFieldTag) unsupported("a tag not of four characters");
      Description d;
      if (ddf.getNumStructures() > 1) unsupported("a field of several structures");
      // Without a structure `values` stays empty, and Walk::field folds nothing for the field.
      if (ddf.getNumStructures() == 1) {
        const ISO8211::FieldStructure& fs = ddf.getFieldStructure(0);
        d.repeating = fs.IsRepeating();
        std::int32_t width = 0;
        bool fixed = true;
        for (int k = 0; k < fs.getNumSubfields(); ++k) {
          d.values.push_back(valueOf(fs.getSubfield(k).getPlan()));
          const Value& v = d.values.back();
          fixed = fixed && v.kind != Kind::DelimitedText && v.kind != Kind::Decoded;
          width += v.bytes;
        }
        // Subfields of 1, 4 and 4 bytes give 9; a single delimited or decoded one among them makes
        // the width unknown, and so 0.
        d.fixedWidth = fixed ? width : 0;
      }
      insert(tagOf(reinterpret_cast<const std::uint8_t*>(ddf.getTag())), std::move(d));
    }
  }

  // The bytes are taken in host order. That is enough because tags of the DDR and of the
  // directories both pass through here and are only hashed and compared for equality.
  static std::uint32_t tagOf(const std::uint8_t* p) {
    std::uint32_t tag = 0;
    std::memcpy(&tag, p, sizeof tag);
    return tag;
  }

  const Description* find(std::uint32_t tag) const {
    // Linear probing, wrapping at the last slot. It ends because insert leaves at least half of
    // the slots free.
    for (std::size_t h = slotOf(tag);; h = (h + 1) % kSlots) {
      if (m_tags[h] == tag) return &m_descriptions[m_indices[h]];
      if (m_tags[h] == 0) return nullptr;
    }
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  // The 32-bit product wraps, and its top 10 bits give a slot from 0 to 1023. The shift and kSlots
  // must change together.
  static std::size_t slotOf(std::uint32_t tag) { return (tag * 2654435761U) >> 22; }

  void insert(std::uint32_t tag, Description d) {
    if (m_descriptions.size() >= kSlots / 2) unsupported("too many descriptions");
    std::size_t h = slotOf(tag);
    // Tag 0 marks a free slot. An equal tag also stops the probe, so a repeated description takes
    // over the slot and the earlier one can no longer be found.
    while (m_tags[h] != 0 && m_tags[h] != tag)
      h = (h + 1) % kSlots;
    m_tags[h] = tag;
    m_indices[h] = m_descriptions.size();
    m_descriptions.push_back(std::move(d));
  }

  std::array<std::uint32_t, kSlots> m_tags{};
  std::array<std::size_t, kSlots> m_indices{};
  std::vector<Description> m_descriptions;
};

// The number in `width` digits at p, or -1 when one of them is not a digit.
inline std::int64_t digits(const std::uint8_t* p, int width) {
  std::int64_t v = 0;
  for (int i = 0; i < width; ++i) {
    // A byte below '0' gives a negative difference that wraps to a large unsigned number, so one
    // comparison rejects both sides of the range.
    const unsigned d = p[i] - '0';
    if (d > 9) return -1;
    v = v * 10 + d;
  }
  return v;
}

// Keeps a host object the fold has read from being optimised away with its allocation.
inline void escape(const void* p) {
  asm volatile("" : : "g"(p) : "memory");
}

// Text up to its first NUL, as the walks fold it; with host objects, from a new host string
// of it, as the facade returns one.
inline void foldText(Checksum& sum, const std::uint8_t* p, std::size_t n, bool hostObjects) {
  const std::size_t length = textLength(p, n);
  if (!hostObjects) {
    sum.addUnits(p, length);
    return;
  }
  const std::u16string text(p, p + length);  // ISO 8859-1: byte b is U+00bb
  escape(text.data());
  sum.addUnits(text.data(), text.size());
}

// A bit string's bytes; with host objects, from a new host byte array of them.
inline void foldBytes(Checksum& sum, const std::uint8_t* p, std::size_t n, bool hostObjects) {
  if (!hostObjects) {
    sum.addUnits(p, n);
    return;
  }
  const std::vector<std::uint8_t> bytes(p, p + n);
  escape(bytes.data());
  sum.addUnits(bytes.data(), bytes.size());
}

// Holds references to the caller's checksum and counters, which must outlive it. Each call of
// field adds to them, so fields must come in file order.
class Walk {
 public:
  Walk(Checksum& sum, WalkResult& result, bool hostObjects)
      : m_sum(sum), m_result(result), m_hostObjects(hostObjects) {}

  // One field's values, from p to its terminator at end - 1.
  void field(const Description& d, const std::uint8_t* p, const std::uint8_t* end) {
    if (d.values.empty()) return;
    const std::uint8_t* const stop = end - 1;
    std::int64_t repeats = 1;
    // With a fixed width the whole repetitions are counted first: 28 bytes with the terminator and
    // a width of 9 give 27 / 9 = 3, and a remainder is left unread. Otherwise the loop runs until
    // p reaches the terminator.
    if (d.repeating) repeats = d.fixedWidth != 0 ? (end - p - 1) / d.fixedWidth : INT64_MAX;
    // The fold in registers over the field: the bytes read may alias anything of a member.
    Checksum sum = m_sum;
    std::uint64_t subfields = 0;
    // A field holding just its terminator starts with p at `stop` and adds no subfields.
    for (std::int64_t r = 0; r < repeats && p < stop; ++r) {
      for (const Value& v : d.values)
        p = value(sum, v, p, end, stop);
      subfields += d.values.size();
    }
    m_sum = sum;
    m_result.subfields += subfields;
  }

 private:
  const std::uint8_t* value(Checksum& sum, const Value& v, const std::uint8_t* p,
                            const std::uint8_t* end, const std::uint8_t* stop) {
    switch (v.kind) {
      case Kind::Integer: {
        if (end - p < v.bytes) throw std::runtime_error("a value runs past its field");
        std::uint32_t bits = 0;
        // One four-byte load is quicker than a loop but reads past a narrower value, so it needs
        // four bytes left in the field. The mask drops the excess, 0xFFFF for two bytes; a
        // four-byte value skips it, as shifting a 32-bit number by 32 is undefined.
        if (end - p >= 4) {
          std::memcpy(&bits, p, sizeof bits);  // little-endian, as b1n and b2n are stored
          if (v.bytes < 4) bits &= (1U << (8 * v.bytes)) - 1;
        } else {
          for (int i = 0; i < v.bytes; ++i)
            bits |= std::uint32_t{p[i]} << (8 * i);
        }
        // Sign extension moves the value to the top of the word and back. For one byte 0xFF,
        // `unused` is 24, the word becomes 0xFF000000, and the shift back gives -1.
        const unsigned unused = 32 - 8u * v.bytes;
        sum.addInt(v.isSigned ? static_cast<std::int32_t>(bits << unused) >> unused
                              : static_cast<std::int32_t>(bits));
        return p + v.bytes;
      }
      case Kind::DelimitedText: {
        // Attribute values are a few bytes long: a byte loop beats a call.
        const std::uint8_t* t = p;
        while (t < stop && *t != kUnitTerminator)
          ++t;
        foldText(sum, p, static_cast<std::size_t>(t - p), m_hostObjects);
        // A unit terminator is consumed with its text. The field terminator is not, which leaves p
        // at `stop` and ends the repetitions.
        return t < stop ? t + 1 : t;
      }
      case Kind::FixedText:
        if (end - p < v.bytes) throw std::runtime_error("a value runs past its field");
        foldText(sum, p, v.bytes, m_hostObjects);
        return p + v.bytes;
      case Kind::FixedBytes:
        if (end - p < v.bytes) throw std::runtime_error("a value runs past its field");
        foldBytes(sum, p, v.bytes, m_hostObjects);
        return p + v.bytes;
      case Kind::Decoded:
        break;
    }
    const FormatControl& fc = v.plan->getFormatControl();
    ISO8211::ValueCursor cursor{p, end, 0};
    // The type of the variable selects the decoder's overload: a double for types 2 and 3, a
    // 32-bit integer for 1 and 5.
    if (fc.dataType == '2' || fc.dataType == '3') {
      double value = 0.0;
      ISO8211::Data::GetTypedData(*v.plan, cursor, value);
      sum.addDouble(value);
    } else if (fc.dataType == '1' || fc.dataType == '5') {
      std::int32_t value = 0;
      ISO8211::Data::GetTypedData(*v.plan, cursor, value);
      sum.addInt(value);
    } else {
      unsupported("a value of format type " + std::string(1, fc.dataType));
    }
    // The next value starts from a byte pointer alone, so a position inside a byte could not be
    // carried over.
    if (cursor.bitOffset != 0) unsupported("a value of part of a byte");
    return cursor.pData;
  }

  Checksum& m_sum;
  WalkResult& m_result;
  const bool m_hostObjects;
};

}  // namespace

WalkResult walkHandwritten(const std::string& path, bool hostObjects) {
  ISO8211::DataDescriptiveFile file;
  // An open that succeeds but leaves an error text is refused too.
  if (!file.Open(std::u16string(path.begin(), path.end())) || !file.getLastError().empty()) {
    throw std::runtime_error("cannot open " + path);
  }
  const Descriptions descriptions(file.getDataDescriptiveRecord());
  const std::uint8_t* const view = file.getView();
  const std::uint64_t size = file.getSize();
  WalkResult result;
  Checksum sum;
  Walk walk(sum, result, hostObjects);
  struct Entry {
    std::uint32_t tag;
    std::int64_t length;
    std::int64_t position;
  };
  // Declared outside the loop so that its storage is reused from record to record.
  std::vector<Entry> entries;

  std::uint64_t offset = 0;
  bool first = true;  // the DDR, read above
  while (offset + kLeaderLength <= size) {
    const std::uint8_t* const p = view + offset;
    const std::int64_t length = digits(p, 5);
    const std::int64_t base = digits(p + 12, 5);
    // A non-digit makes `length` -1 and fails here as well. The DDR also passes this test, since
    // its length leads to the first data record.
    if (length < kLeaderLength + 1 || offset + static_cast<std::uint64_t>(length) > size) {
      throw std::runtime_error("damaged record in " + path);
    }
    if (first) {
      first = false;
      offset += static_cast<std::uint64_t>(length);
      continue;
    }
    if (p[6] != 'D') unsupported("a record with leader identifier " + std::string(1, p[6]));
    const int sizeOfFieldLength = p[20] - '0';
    const int sizeOfFieldPosition = p[21] - '0';
    // These digits set the stride through the directory; the limits keep an entry between 6 and 22
    // bytes. The values start at `base`, which must lie past the leader and within the record.
    if (p[23] != '0' + kSizeOfFieldTag || sizeOfFieldLength < 1 || sizeOfFieldLength > 9 ||
        sizeOfFieldPosition < 1 || sizeOfFieldPosition > 9 || base <= kLeaderLength ||
        base > length) {
      throw std::runtime_error("damaged record in " + path);
    }
    const int entrySize = kSizeOfFieldTag + sizeOfFieldLength + sizeOfFieldPosition;
    // The byte before `base` is the directory's terminator. With sizes 3 and 4 an entry takes 11
    // bytes, so a base of 58 gives (58 - 24 - 1) / 11 = 3 entries.
    const std::int64_t numEntries = (base - kLeaderLength - 1) / entrySize;
    entries.resize(static_cast<std::size_t>(numEntries));
    const std::uint8_t* entry = p + kLeaderLength;
    for (Entry& e : entries) {
      e.tag = Descriptions::tagOf(entry);
      e.length = digits(entry + kSizeOfFieldTag, sizeOfFieldLength);
      e.position = digits(entry + kSizeOfFieldTag + sizeOfFieldLength, sizeOfFieldPosition);
      // Keeps each field within its record, so that Walk can rely on its bounds. The shortest
      // field is one byte, its terminator. All entries are checked before the first value of the
      // record is folded.
      if (e.length < 1 || e.position < 0 || base + e.position + e.length > length) {
        throw std::runtime_error("damaged record in " + path);
      }
      entry += entrySize;
    }
    for (const Entry& e : entries) {
      const Description* d = descriptions.find(e.tag);
      // A tag without a description is passed over but still counts in `result.fields`, which adds
      // the size of the directory.
      if (d == nullptr) continue;
      const std::uint8_t* data = p + base + e.position;
      walk.field(*d, data, data + e.length);
    }
    ++result.records;
    result.fields += entries.size();
    offset += static_cast<std::uint64_t>(length);
  }
  result.checksum = sum.value();
  return result;
}

}  // namespace bench
