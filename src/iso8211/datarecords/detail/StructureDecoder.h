#pragma once
// Decodes the values of one field structure a repetition at a time, by the structure's plan
// (StructurePlan): a repetition of fixed width is decoded without a test of kind, bit offset
// or bounds per value, and a variable repetition of whole-byte integers, narrow text and
// whole-byte bit strings (attribute pairs, feature pointers) is decoded while it is counted.
// Anything else goes value by value through the decoder (Data). The walk over the layers
// below the reader facade decodes each structure with it.
//
// Each value reaches the visitor exactly as the value-by-value Data call gives it, and a
// repeating structure yields exactly the repetitions FieldStructure::getRepeatCount counts,
// on whole, cut and damaged fields alike. A decoder keeps nothing between calls; the
// structure outlives it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/StructurePlan.h"
#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

class StructureDecoder {
 public:
  // How the visitor receives one value of subfield `k` (its index in the structure):
  //   integer(k, std::int32_t value)  a binary integer of whole bytes, as
  //                                   Data::GetTypedData<std::int32_t> gives it;
  //   text(k, const std::uint8_t* out, int n)   narrow A text in place, as
  //                                   Data::GetDataInPlace gives it (out unread when n is 0);
  //   bytes(k, const std::uint8_t* out, int n)  a bit string, as Data::GetDataInPlace;
  //   other(k, const ValuePlan& plan, ValueCursor& cursor)  every other value: the visitor
  //                                   reads it with one Data call of its choice
  //                                   (GetTypedData, GetData, GetDataInPlace or SkipData),
  //                                   which moves the cursor past it.
  // A visitor that has a member
  //   integerColumn(k, const std::uint8_t* first, std::ptrdiff_t stride, int count,
  //                 const Step& step)
  // and members
  //   textColumn(k, const std::uint8_t* first, std::ptrdiff_t stride, int count, int n)
  //   bytesColumn(k, const std::uint8_t* first, std::ptrdiff_t stride, int count, int n)
  // receives the values of repetitions of fixed width that have three bytes after them
  // through these instead, a subfield at a time, when every value is an integer stored least
  // significant first, narrow text or a bit string: subfield k's value of `count`
  // repetitions, `stride` bytes apart from `first`; an integer as readInteger gives it (as
  // integer() would receive it), text and bits as text() and bytes() would receive them,
  // the n bytes at each. (The subfields then come in another order than the repetitions':
  // a visitor whose columns are independent of each other can take them so.)
  using Kind = StructurePlan::Step::Kind;
  using Step = StructurePlan::Step;

  // An integer of up to four bytes, least significant first, read by one four-byte load:
  // at least four bytes lie at b.
  static std::int32_t readInteger(const std::uint8_t* b, const Step& step) {
    const std::uint32_t bits = loadLittle32(b);
    // Sign-extended by flipping and taking back the sign bit; unsigned values have none.
    return static_cast<std::int32_t>(((bits & step.mask) ^ step.sign) - step.sign);
  }

  // The plan's facts are taken into the decoder once, so that the loops below read them
  // from the decoder itself.
  explicit StructureDecoder(const FieldStructure& structure)
      : m_structure(&structure),
        m_plan(&structure.getPlan()),
        m_steps(structure.getPlan().getSteps().data()),
        m_numSteps(static_cast<int>(structure.getPlan().getSteps().size())),
        m_mode(structure.getPlan().getMode()),
        m_width(structure.getPlan().getRepetitionBytes()),
        m_columnar(isColumnar(structure.getPlan())) {}

  bool IsRepeating() const { return m_plan->isRepeating(); }

  // Decodes the structure's values in `field` from `pData` on and moves `pData` past them:
  // once for a structure stored once, else as many repetitions as getRepeatCount counts
  // there. Returns the number of repetitions. The bit offset starts at 0, as the reader
  // sets it at each structure. `scratch` takes the bytes of values that are cut. `endBits`,
  // when given, takes the bit offset the last value left: not 0 when it ends inside a byte.
  template <typename Visitor>
  int decode(const Field& field, const std::uint8_t*& pData, ValueBytes& scratch, Visitor& visitor,
             int* endBits = nullptr) const;

 private:
  using Mode = StructurePlan::Mode;

  template <typename Visitor, typename = void>
  struct TakesColumns : std::false_type {};
  template <typename Visitor>
  struct TakesColumns<Visitor, std::void_t<decltype(&Visitor::integerColumn)>> : std::true_type {};

  // Whether every step of a Fixed plan is one that the column members take.
  static bool isColumnar(const StructurePlan& plan) {
    for (const Step& step : plan.getSteps()) {
      const bool taken = (step.kind == Kind::Integer && !step.msof) || step.kind == Kind::Text ||
                         step.kind == Kind::Bytes;
      if (!taken || step.width <= 0) return false;
    }
    return plan.getMode() == Mode::Fixed;
  }
  // `count` repetitions of a columnar plan, each with three bytes after it.
  template <typename Visitor>
  void decodeColumns(const std::uint8_t*& p, int count, Visitor& visitor) const;

  const ValuePlan& planOf(int k) const { return m_structure->getSubfield(k).getPlan(); }
  // Repetitions of integers only, each with three bytes after it: N subfields, or any
  // number when N is 0.
  template <int N, typename Visitor>
  void decodeIntegers(const std::uint8_t*& p, int count, Visitor& visitor) const;
  // One repetition of integers only that lies wholly before `end`: a test per value for
  // the four-byte load. The integer case of decodeFixed<false>, kept apart: sharing one
  // helper with decodeFixed made the layers walk about 8% slower.
  template <typename Visitor>
  void decodeIntegersNearEnd(const std::uint8_t*& p, const std::uint8_t* end,
                             Visitor& visitor) const;
  // One repetition of fixed width that lies wholly before `end`; kRoomAfter: with at least
  // three bytes after it, so that every integer takes the four-byte load without a test.
  template <bool kRoomAfter, typename Visitor>
  void decodeFixed(const std::uint8_t*& p, const std::uint8_t* end, Visitor& visitor) const;
  // One repetition of whole-byte integers, narrow text and whole-byte bit strings, each
  // value bounded by `end`.
  template <typename Visitor>
  void decodeStepped(const std::uint8_t*& p, const std::uint8_t* end, ValueBytes& scratch,
                     Visitor& visitor) const;
  // One repetition, value by value through Data.
  template <typename Visitor>
  void decodeGeneral(ValueCursor& cursor, ValueBytes& scratch, Visitor& visitor) const;

  const FieldStructure* m_structure;
  const StructurePlan* m_plan;
  const Step* m_steps;
  int m_numSteps;
  Mode m_mode;
  std::int32_t m_width;  // of a Fixed repetition
  bool m_columnar;       // isColumnar
};

template <typename Visitor>
inline void StructureDecoder::decodeColumns(const std::uint8_t*& p, int count,
                                            Visitor& visitor) const {
  const std::uint8_t* const q = p;
  const int width = m_width;
  for (int k = 0; k < m_numSteps; ++k) {
    const Step& step = m_steps[k];
    switch (step.kind) {
      case Kind::Integer:
        visitor.integerColumn(k, q + step.offset, width, count, step);
        break;
      case Kind::Text:
        visitor.textColumn(k, q + step.offset, width, count, step.width);
        break;
      default:
        visitor.bytesColumn(k, q + step.offset, width, count, step.width);
        break;
    }
  }
  p = q + std::ptrdiff_t{count} * width;
}

template <int N, typename Visitor>
inline void StructureDecoder::decodeIntegers(const std::uint8_t*& p, int count,
                                             Visitor& visitor) const {
  const std::uint8_t* q = p;
  const int width = m_width;
  if constexpr (TakesColumns<Visitor>::value) {
    for (int k = 0; k < m_numSteps; ++k)
      visitor.integerColumn(k, q + m_steps[k].offset, width, count, m_steps[k]);
    p = q + std::ptrdiff_t{count} * width;
    return;
  } else if constexpr (N > 0) {
    // The steps in registers across the repetitions.
    Step steps[N > 0 ? N : 1];
    for (int k = 0; k < N; ++k)
      steps[k] = m_steps[k];
    for (int r = 0; r < count; ++r, q += width) {
      for (int k = 0; k < N; ++k)
        visitor.integer(k, readInteger(q + steps[k].offset, steps[k]));
    }
  } else {
    const Step* const steps = m_steps;
    const int numSteps = m_numSteps;
    for (int r = 0; r < count; ++r, q += width) {
      for (int k = 0; k < numSteps; ++k)
        visitor.integer(k, readInteger(q + steps[k].offset, steps[k]));
    }
  }
  p = q;
}

template <typename Visitor>
inline void StructureDecoder::decodeIntegersNearEnd(const std::uint8_t*& p, const std::uint8_t* end,
                                                    Visitor& visitor) const {
  const std::uint8_t* const q = p;
  const Step* const steps = m_steps;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const Step& step = steps[k];
    const std::uint8_t* const v = q + step.offset;
    visitor.integer(k, end - v >= 4 ? readInteger(v, step)
                                    : static_cast<std::int32_t>(planOf(k).readInteger(v)));
  }
  p = q + m_width;
}

template <bool kRoomAfter, typename Visitor>
inline void StructureDecoder::decodeFixed(const std::uint8_t*& p, const std::uint8_t* end,
                                          Visitor& visitor) const {
  const std::uint8_t* const q = p;
  const Step* const steps = m_steps;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const Step& step = steps[k];
    const std::uint8_t* const v = q + step.offset;
    switch (step.kind) {
      case Kind::Integer:
        if (!step.msof && (kRoomAfter || end - v >= 4)) {
          visitor.integer(k, readInteger(v, step));
        } else {
          visitor.integer(k, static_cast<std::int32_t>(planOf(k).readInteger(v)));
        }
        break;
      case Kind::Text:
        visitor.text(k, v, step.width);
        break;
      case Kind::Bytes:
        visitor.bytes(k, v, step.width);
        break;
      case Kind::Other: {
        ValueCursor cursor{v, end, 0};
        visitor.other(k, planOf(k), cursor);
        break;
      }
    }
  }
  p = q + m_width;
}

template <typename Visitor>
inline void StructureDecoder::decodeStepped(const std::uint8_t*& p, const std::uint8_t* end,
                                            ValueBytes& scratch, Visitor& visitor) const {
  const std::uint8_t* q = p;
  const Step* const steps = m_steps;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const Step& step = steps[k];
    if (step.kind == Kind::Integer) {
      const std::ptrdiff_t n = step.width;
      if (end - q >= 4 && !step.msof) {
        visitor.integer(k, readInteger(q, step));
        q += n;
      } else if (end - q >= n) {
        visitor.integer(k, static_cast<std::int32_t>(planOf(k).readInteger(q)));
        q += n;
      } else {
        // Cut by the end of the field: the general path, where Data takes it.
        std::int32_t value = 0;
        ValueCursor cursor{q, end, 0};
        Data::GetTypedDataGeneral(planOf(k), cursor, value);
        q = cursor.pData;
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
        ValueCursor cursor{q, end, 0};
        const int n = Data::GetDataInPlaceGeneral(planOf(k), cursor, scratch, out);
        q = cursor.pData;
        visitor.bytes(k, out, n);
      }
    } else {
      ValueCursor cursor{q, end, 0};
      visitor.other(k, planOf(k), cursor);
      q = cursor.pData;
    }
  }
  p = q;
}

template <typename Visitor>
inline void StructureDecoder::decodeGeneral(ValueCursor& cursor, ValueBytes& scratch,
                                            Visitor& visitor) const {
  const Step* const steps = m_steps;
  const int numSteps = m_numSteps;
  for (int k = 0; k < numSteps; ++k) {
    const ValuePlan& plan = planOf(k);
    switch (steps[k].kind) {
      case Kind::Integer: {
        std::int32_t value = 0;
        Data::GetTypedData(plan, cursor, value);
        visitor.integer(k, value);
        break;
      }
      case Kind::Text: {
        const std::uint8_t* out = nullptr;
        const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
        visitor.text(k, out, n);
        break;
      }
      case Kind::Bytes: {
        const std::uint8_t* out = nullptr;
        const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
        visitor.bytes(k, out, n);
        break;
      }
      case Kind::Other:
        visitor.other(k, plan, cursor);
        break;
    }
  }
}

template <typename Visitor>
int StructureDecoder::decode(const Field& field, const std::uint8_t*& pData, ValueBytes& scratch,
                             Visitor& visitor, int* endBits) const {
  // Only values decoded through Data may end inside a byte.
  if (endBits != nullptr) *endBits = 0;
  const std::uint8_t* p = pData;
  const std::uint8_t* const end = field.getDataEnd();
  const Mode mode = m_mode;
  const std::int64_t width = m_width;
  if (!m_plan->isRepeating()) {
    if (mode == Mode::Fixed && p <= end && end - p >= width) {
      if (m_plan->isIntegersOnly()) {
        decodeIntegersNearEnd(p, end, visitor);
      } else if (end - p >= width + 3) {
        decodeFixed<true>(p, end, visitor);
      } else {
        decodeFixed<false>(p, end, visitor);
      }
    } else if (mode == Mode::Stepped && p <= end) {
      decodeStepped(p, end, scratch, visitor);
    } else {
      ValueCursor cursor{p, end, 0};
      decodeGeneral(cursor, scratch, visitor);
      p = cursor.pData;
      if (endBits != nullptr) *endBits = cursor.bitOffset;
    }
    pData = p;
    return 1;
  }
  if (mode == Mode::General) {
    const int count = m_structure->getRepeatCount(field, p);
    ValueCursor cursor{p, end, 0};
    for (int r = 0; r < count; ++r)
      decodeGeneral(cursor, scratch, visitor);
    pData = cursor.pData;
    if (endBits != nullptr) *endBits = cursor.bitOffset;
    return count;
  }

  // FieldStructure::getRepeatCount, with the same bounds.
  const std::uint8_t* const begin = field.getData();
  if (begin == nullptr || p == nullptr || p < begin || p > end) return 0;
  if (mode == Mode::Fixed) {
    // Every counted repetition ends before the field terminator.
    const std::int64_t usable = m_plan->getValueBytes(begin, field.getLength()) - (p - begin);
    const int count =
        usable > 0 ? m_plan->divideByRepetition(static_cast<std::uint32_t>(usable)) : 0;
    // The repetitions with three bytes after them take four-byte loads without a test
    // each; the last ones, near the end of the field, a test per value.
    int wide = count;
    if (wide > 0 && (end - p) - std::int64_t{wide} * width < 3) {
      --wide;
      while (wide > 0 && (end - p) - std::int64_t{wide} * width < 3)
        --wide;
    }
    if (m_plan->isIntegersOnly()) {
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
      bool byColumns = false;
      if constexpr (TakesColumns<Visitor>::value) {
        byColumns = m_columnar;
        if (byColumns) decodeColumns(p, wide, visitor);
      }
      if (!byColumns) {
        for (int r = 0; r < wide; ++r)
          decodeFixed<true>(p, end, visitor);
      }
    }
    for (int r = wide; r < count; ++r) {
      if (m_plan->isIntegersOnly()) {
        decodeIntegersNearEnd(p, end, visitor);
      } else {
        decodeFixed<false>(p, end, visitor);
      }
    }
    pData = p;
    return count;
  }

  // Stepped: decoded while counted. Each pass reads the values the count steps over, so
  // only a pass that would move nothing must be told before it is decoded: one that finds
  // a field terminator where every value is delimited text.
  const std::int64_t limit = m_plan->getValueBytes(begin, field.getLength());
  if (limit <= 0 || p - begin >= limit) return 0;
  // Every value takes at least one bit: no more than 8 * remaining / subfields passes, a
  // bound below `remaining` only beyond eight subfields.
  const std::int64_t remaining = end - p;
  const std::int64_t numSubfields = m_numSteps;
  const std::int64_t maxCount =
      numSubfields <= 8 ? remaining : std::min(remaining, 8 * remaining / numSubfields);
  std::int64_t count = 0;
  while (count < maxCount) {
    if (m_plan->isAllDelimited() && *p == kFieldTerminator) break;
    decodeStepped(p, end, scratch, visitor);
    ++count;
    if (p - begin >= limit) break;
  }
  pData = p;
  return static_cast<int>(count);
}

}  // namespace ISO8211
