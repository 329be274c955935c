#pragma once
// Decodes the values of one field structure a repetition at a time: every subfield is
// classified once, when the decoder is made, so that a repetition of fixed width is decoded
// without a test of kind, bit offset or bounds per value, and a variable repetition of
// whole-byte integers, narrow text and whole-byte bit strings (attribute pairs, feature
// pointers) is decoded while it is counted. Anything else goes value by value through Data.
//
// Each value reaches the visitor exactly as the value-by-value `Data` call gives it, and a
// repeating structure yields exactly the repetitions `FieldStructure::getRepeatCount`
// counts, on whole, cut and damaged fields alike. The decoder reads the structure's
// subfields when it is made and keeps a pointer to the structure: the structure outlives
// it, and a host that changes the structure, its subfields or its field controls makes a
// new one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "iso8211/description/FieldStructure.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/Data.h"

namespace ISO8211 {

class StructureDecoder {
 public:
  // How the visitor receives one value of subfield `k` (its index in the structure):
  //   integer(k, std::int32_t value)  a binary integer of whole bytes, as
  //                                   Data::GetTypedData<std::int32_t> gives it;
  //   text(k, const std::uint8_t* out, int n)   narrow A text in place, as
  //                                   Data::GetDataInPlace gives it (out unread when n is 0);
  //   bytes(k, const std::uint8_t* out, int n)  a bit string, as Data::GetDataInPlace;
  //   other(k, Data& d, const std::uint8_t*& p, const std::uint8_t* end)  every other value:
  //                                   the visitor reads it with one Data call of its choice
  //                                   (GetTypedData, GetData, GetDataInPlace or SkipData),
  //                                   which moves p past it.
  enum class Kind : std::uint8_t { Integer, Text, Bytes, Other };

  explicit StructureDecoder(const FieldStructure& structure);

  int getNumSubfields() const { return m_numSteps; }
  // FieldStructure::IsRepeating, as it was when the decoder was made.
  bool IsRepeating() const { return m_repeating; }
  Kind getKind(int k) const { return m_steps[static_cast<std::size_t>(k)].kind; }

  // Decodes the structure's values in `field` from `pData` on and moves `pData` past them:
  // once for a structure stored once, else as many repetitions as getRepeatCount counts
  // there. Returns the number of repetitions. The decoder's bit offset starts at 0, as the
  // reader sets it at each structure.
  template <typename Visitor>
  int decode(Data& d, const Field& field, const std::uint8_t*& pData, Visitor& visitor) const;

 private:
  // Whole-byte binary integers; the byte count 1 to 4 in bits 0-2.
  static constexpr std::uint8_t kSigned = 0x08;
  static constexpr std::uint8_t kMsofFirst = 0x10;

  struct Step {
    Kind kind;
    std::uint8_t integer;    // byte count, kSigned, kMsofFirst of an Integer
    std::uint8_t delimiter;  // of delimited text
    bool text;               // narrow character data (A, I, R, S)
    std::int32_t width;      // bytes of a fixed value; 0 for delimited text
    // Of a Fixed repetition: where the value starts in it; and for an integer stored least
    // significant byte first, the mask of its bits and its sign bit (0 when unsigned).
    std::int32_t offset;
    std::uint32_t mask;
    std::uint32_t sign;
  };
  // Fixed: every value of fixed width in whole bytes, the repetition m_fixedLength bytes.
  // Stepped: whole-byte integers, narrow text and bit strings of whole bytes, counted as
  // FieldStructure counts them, value by value, which leaves no bit offset for them.
  // General: value by value through Data, the count by getRepeatCount.
  enum class Mode : std::uint8_t { Fixed, Stepped, General };

  static std::int32_t readInteger(const std::uint8_t* b, std::uint8_t integer);
  // n / m_width, by a multiply: a field's length fits 31 bits.
  int divideByWidth(std::uint32_t n) const;
  // An integer of up to four bytes, least significant first, read by one four-byte load:
  // at least four bytes lie at b.
  static std::int32_t readIntegerWide(const std::uint8_t* b, const Step& step);
  // Repetitions of integers only, each with three bytes after it: N subfields, or any
  // number when N is 0.
  template <int N, typename Visitor>
  void decodeIntegers(const std::uint8_t*& p, int count, Visitor& visitor) const;
  // One repetition of integers only that lies wholly before `end`: a test per value for
  // the four-byte load.
  template <typename Visitor>
  void decodeIntegersNearEnd(const std::uint8_t*& p, const std::uint8_t* end,
                             Visitor& visitor) const;
  // One repetition of fixed width that lies wholly before `end`; kRoomAfter: with at least
  // three bytes after it, so that every integer takes the four-byte load without a test.
  template <bool kRoomAfter, typename Visitor>
  void decodeFixed(Data& d, const std::uint8_t*& p, const std::uint8_t* end,
                   Visitor& visitor) const;
  // One repetition of whole-byte integers, narrow text and whole-byte bit strings, each
  // value bounded by `end`.
  template <typename Visitor>
  void decodeStepped(Data& d, const std::uint8_t*& p, const std::uint8_t* end,
                     Visitor& visitor) const;
  // One repetition, value by value through Data.
  template <typename Visitor>
  void decodeGeneral(Data& d, const std::uint8_t*& p, const std::uint8_t* end,
                     Visitor& visitor) const;

  const FieldStructure* m_structure;
  std::vector<Step> m_steps;
  int m_numSteps = 0;
  Mode m_mode = Mode::General;
  bool m_repeating = false;
  bool m_allDelimited = false;     // every value delimited text: a pass may move nothing
  bool m_integersOnly = false;     // Fixed, every value an integer least significant first
  std::int32_t m_width = 0;        // bytes of a Fixed repetition
  std::uint64_t m_reciprocal = 0;  // 2^64 / m_width rounded up; 0 for a width of 1
  std::int64_t m_terminator = 1;   // bytes of the field terminator: 2 in UCS-2 fields
};

inline std::int32_t StructureDecoder::readInteger(const std::uint8_t* b, std::uint8_t integer) {
  const unsigned n = integer & 0x07u;
  const std::uint32_t bits = Data::wholeByteBits(b, integer);
  if ((integer & kSigned) != 0) {
    const unsigned unused = 32 - 8 * n;  // sign-extended from the value's bits
    return static_cast<std::int32_t>(bits << unused) >> unused;
  }
  return static_cast<std::int32_t>(bits);
}

inline int StructureDecoder::divideByWidth(std::uint32_t n) const {
  if (m_reciprocal == 0) return static_cast<int>(n);
  // The high half of n * m_reciprocal, from 32-bit halves; exact while n * m_width < 2^64.
  const std::uint64_t high = m_reciprocal >> 32;
  const std::uint64_t low = m_reciprocal & 0xFFFFFFFFu;
  return static_cast<int>((n * high + ((n * low) >> 32)) >> 32);
}

inline std::int32_t StructureDecoder::readIntegerWide(const std::uint8_t* b, const Step& step) {
  const std::uint32_t bits = loadLittle32(b);
  // Sign-extended by flipping and taking back the sign bit; unsigned values have none.
  return static_cast<std::int32_t>(((bits & step.mask) ^ step.sign) - step.sign);
}

template <int N, typename Visitor>
inline void StructureDecoder::decodeIntegers(const std::uint8_t*& p, int count,
                                             Visitor& visitor) const {
  const std::uint8_t* q = p;
  const int numSteps = N > 0 ? N : m_numSteps;
  if constexpr (N > 0) {
    // The steps in registers across the repetitions.
    Step steps[N > 0 ? N : 1];
    for (int k = 0; k < N; ++k)
      steps[k] = m_steps[static_cast<std::size_t>(k)];
    for (int r = 0; r < count; ++r, q += m_width) {
      for (int k = 0; k < N; ++k)
        visitor.integer(k, readIntegerWide(q + steps[k].offset, steps[k]));
    }
  } else {
    const Step* const steps = m_steps.data();
    for (int r = 0; r < count; ++r, q += m_width) {
      for (int k = 0; k < numSteps; ++k)
        visitor.integer(k, readIntegerWide(q + steps[k].offset, steps[k]));
    }
  }
  p = q;
}

template <typename Visitor>
inline void StructureDecoder::decodeIntegersNearEnd(const std::uint8_t*& p, const std::uint8_t* end,
                                                    Visitor& visitor) const {
  const std::uint8_t* const q = p;
  const Step* const steps = m_steps.data();
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const std::uint8_t* const v = q + steps[k].offset;
    visitor.integer(k,
                    end - v >= 4 ? readIntegerWide(v, steps[k]) : readInteger(v, steps[k].integer));
  }
  p = q + m_width;
}

template <bool kRoomAfter, typename Visitor>
inline void StructureDecoder::decodeFixed(Data& d, const std::uint8_t*& p, const std::uint8_t* end,
                                          Visitor& visitor) const {
  const std::uint8_t* const q = p;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const Step& step = m_steps[static_cast<std::size_t>(k)];
    const std::uint8_t* const v = q + step.offset;
    switch (step.kind) {
      case Kind::Integer:
        if ((step.integer & kMsofFirst) == 0 && (kRoomAfter || end - v >= 4)) {
          visitor.integer(k, readIntegerWide(v, step));
        } else {
          visitor.integer(k, readInteger(v, step.integer));
        }
        break;
      case Kind::Text:
        visitor.text(k, v, step.width);
        break;
      case Kind::Bytes:
        visitor.bytes(k, v, step.width);
        break;
      case Kind::Other: {
        const std::uint8_t* at = v;
        visitor.other(k, d, at, end);
        break;
      }
    }
  }
  p = q + m_width;
}

template <typename Visitor>
inline void StructureDecoder::decodeStepped(Data& d, const std::uint8_t*& p,
                                            const std::uint8_t* end, Visitor& visitor) const {
  const std::uint8_t* q = p;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const Step& step = m_steps[static_cast<std::size_t>(k)];
    if (step.kind == Kind::Integer) {
      const std::ptrdiff_t n = step.integer & 0x07u;
      if (end - q >= 4 && (step.integer & kMsofFirst) == 0) {
        visitor.integer(k, readIntegerWide(q, step));
        q += n;
      } else if (end - q >= n) {
        visitor.integer(k, readInteger(q, step.integer));
        q += n;
      } else {
        // Cut by the end of the field: the general path, where Data takes it.
        std::int32_t value = 0;
        d.GetTypedDataGeneral(m_structure->getSubfield(k).m_formatControl, q, end, value);
        visitor.integer(k, value);
      }
    } else if (step.kind == Kind::Text) {
      // Data's character length and step: fixed text cut at the end, delimited text up to
      // its delimiter or a field terminator, the delimiter stepped over.
      if (step.width > 0) {
        const std::ptrdiff_t n = step.width < end - q ? step.width : end - q;
        visitor.text(k, q, static_cast<int>(n));
        q += n;
      } else {
        const std::uint8_t* const stop = Data::findDelimiter(q, q, end, step.delimiter);
        visitor.text(k, q, static_cast<int>(stop - q));
        q = stop == end || *stop == kFieldTerminator ? stop : stop + 1;
      }
    } else if (step.kind == Kind::Bytes) {
      if (end - q >= step.width) {
        visitor.bytes(k, q, step.width);
        q += step.width;
      } else {
        // Cut by the end of the field: what is left, as Data's general path delivers it.
        const std::uint8_t* out = nullptr;
        const int n =
            d.GetDataInPlaceGeneral(m_structure->getSubfield(k).m_formatControl, q, end, out);
        visitor.bytes(k, out, n);
      }
    } else {
      visitor.other(k, d, q, end);
    }
  }
  p = q;
}

template <typename Visitor>
inline void StructureDecoder::decodeGeneral(Data& d, const std::uint8_t*& p,
                                            const std::uint8_t* end, Visitor& visitor) const {
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const FormatControl& fc = m_structure->getSubfield(k).m_formatControl;
    switch (m_steps[static_cast<std::size_t>(k)].kind) {
      case Kind::Integer: {
        std::int32_t value = 0;
        d.GetTypedData(fc, p, end, value);
        visitor.integer(k, value);
        break;
      }
      case Kind::Text: {
        const std::uint8_t* out = nullptr;
        const int n = d.GetDataInPlace(fc, p, end, out);
        visitor.text(k, out, n);
        break;
      }
      case Kind::Bytes: {
        const std::uint8_t* out = nullptr;
        const int n = d.GetDataInPlace(fc, p, end, out);
        visitor.bytes(k, out, n);
        break;
      }
      case Kind::Other:
        visitor.other(k, d, p, end);
        break;
    }
  }
}

template <typename Visitor>
int StructureDecoder::decode(Data& d, const Field& field, const std::uint8_t*& pData,
                             Visitor& visitor) const {
  d.m_bitOffset = 0;
  const std::uint8_t* p = pData;
  const std::uint8_t* const end = field.getDataEnd();
  if (!m_repeating) {
    if (m_mode == Mode::Fixed && p <= end && end - p >= m_width) {
      if (m_integersOnly) {
        decodeIntegersNearEnd(p, end, visitor);
      } else if (end - p >= std::int64_t{m_width} + 3) {
        decodeFixed<true>(d, p, end, visitor);
      } else {
        decodeFixed<false>(d, p, end, visitor);
      }
    } else if (m_mode == Mode::Stepped && p <= end) {
      decodeStepped(d, p, end, visitor);
    } else {
      decodeGeneral(d, p, end, visitor);
    }
    pData = p;
    return 1;
  }
  if (m_mode == Mode::General) {
    const int count = m_structure->getRepeatCount(field, p);
    for (int r = 0; r < count; ++r)
      decodeGeneral(d, p, end, visitor);
    pData = p;
    return count;
  }

  // FieldStructure::getRepeatCount, with the same bounds.
  const std::uint8_t* const begin = field.getData();
  if (begin == nullptr || p == nullptr || p < begin || p > end) return 0;
  if (m_mode == Mode::Fixed) {
    // Every counted repetition ends before the field terminator.
    const std::int64_t usable = (end - p) - m_terminator;
    const int count = usable > 0 ? divideByWidth(static_cast<std::uint32_t>(usable)) : 0;
    // The repetitions with three bytes after them take four-byte loads without a test
    // each; the last ones, near the end of the field, a test per value.
    int wide = count;
    if (wide > 0 && (end - p) - std::int64_t{wide} * m_width < 3) {
      --wide;
      while (wide > 0 && (end - p) - std::int64_t{wide} * m_width < 3)
        --wide;
    }
    if (m_integersOnly) {
      switch (m_numSteps) {
        case 1:
          decodeIntegers<1>(p, wide, visitor);
          break;
        case 2:
          decodeIntegers<2>(p, wide, visitor);
          break;
        case 3:
          decodeIntegers<3>(p, wide, visitor);
          break;
        default:
          decodeIntegers<0>(p, wide, visitor);
          break;
      }
    } else {
      for (int r = 0; r < wide; ++r)
        decodeFixed<true>(d, p, end, visitor);
    }
    for (int r = wide; r < count; ++r) {
      if (m_integersOnly) {
        decodeIntegersNearEnd(p, end, visitor);
      } else {
        decodeFixed<false>(d, p, end, visitor);
      }
    }
    pData = p;
    return count;
  }

  // Stepped: decoded while counted. Each pass reads the values the count steps over, so
  // only a pass that would move nothing must be told before it is decoded: one that finds
  // a field terminator where every value is delimited text.
  const std::int64_t limit = static_cast<std::int64_t>(field.getLength()) - m_terminator;
  if (limit <= 0 || p - begin >= limit) return 0;
  // Every value takes at least one bit: no more than 8 * remaining / subfields passes, a
  // bound below `remaining` only beyond eight subfields.
  const std::int64_t remaining = end - p;
  const std::int64_t numSubfields = m_numSteps;
  const std::int64_t maxCount =
      numSubfields <= 8 ? remaining : std::min(remaining, 8 * remaining / numSubfields);
  std::int64_t count = 0;
  while (count < maxCount) {
    if (m_allDelimited && *p == kFieldTerminator) break;
    decodeStepped(d, p, end, visitor);
    ++count;
    if (p - begin >= limit) break;
  }
  pData = p;
  return static_cast<int>(count);
}

}  // namespace ISO8211
