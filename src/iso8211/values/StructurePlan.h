#pragma once
// How a reader walks the values of one field structure, made with the plans of its
// subfields when the structure is parsed or built: a step for each subfield, and how a
// repetition is taken as a whole. A repetition of fixed width in whole bytes (coordinates,
// pointers) is taken by its width; one of whole-byte integers, narrow text and bit strings
// of whole bytes (attribute pairs, feature pointers) value by value without a test of kind
// or bit offset, since none of them leaves a partly used byte; anything else value by value
// through the decoder.
//
// A plan is made once and does not change.

#include <cstdint>
#include <vector>

#include "iso8211/bytes/Terminators.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class StructurePlan {
 public:
  enum class Mode : std::uint8_t { Fixed, Stepped, General };

  // One subfield's step, a plain value struct.
  //   Integer: a whole-byte binary integer (ValuePlan::getIntegerBytes);
  //   Text:    narrow A text, `width` bytes or (width 0) up to `delimiter`;
  //   Bytes:   a fixed bit string of `width` whole bytes;
  //   Other:   any other value.
  struct Step {
    enum class Kind : std::uint8_t { Integer, Text, Bytes, Other };
    Kind kind = Kind::Other;
    bool narrowText = false;  // A, I, R or S outside UCS-2 text
    bool msof = false;        // of an Integer
    std::uint8_t delimiter = 0;
    // Bytes the value takes when fixed (Integer, Text, Bytes; narrow text of a width); 0
    // for delimited text and for any value of another width.
    std::int32_t width = 0;
    // In a Fixed repetition: where the value begins. Of an Integer, the mask of its bits and
    // its sign bit (0 when unsigned), for reading it from four bytes stored least significant
    // first.
    std::int32_t offset = 0;
    std::uint32_t mask = 0;
    std::uint32_t sign = 0;
  };

  StructurePlan() = default;
  // Starts a plan anew: a structure that repeats or not, in a field of UCS-2 text (whose
  // field terminator is two bytes wide) or not.
  StructurePlan(bool repeating, bool ucs2);
  // The subfields' plans in storage order, then the structure's fixed length (the sum of the
  // subfields' widths when every one is fixed, else 0).
  void addValue(const ValuePlan& plan);
  void finish(std::int32_t fixedLength);

  bool isRepeating() const { return m_repeating; }
  Mode getMode() const { return m_mode; }
  const std::vector<Step>& getSteps() const { return m_steps; }
  // Of a field of `length` bytes at `data`, the bytes its values may take: all but its
  // field terminator (two bytes in a field of UCS-2 text), or all when it ends without one.
  std::int64_t getValueBytes(const std::uint8_t* data, std::int64_t length) const {
    return length - fieldTerminatorAt(data, length, m_terminator == 2);
  }
  // The structure's fixed length: repetitions are counted by dividing by it when it is not
  // 0, whatever the mode.
  std::int32_t getFixedLength() const { return m_fixedLength; }
  // Fixed: the bytes of a repetition, and whether every value is an integer stored least
  // significant octet first.
  std::int32_t getRepetitionBytes() const { return m_repetitionBytes; }
  bool isIntegersOnly() const { return m_integersOnly; }
  // Stepped: every value delimited text, so that a repetition may take no byte at all.
  bool isAllDelimited() const { return m_allDelimited; }
  // Every step an Integer, narrow text or Bytes: repetitions are counted step by step. And
  // the delimiters of its delimited texts: 0, 1 or 2 (two or more), and the one there is.
  bool isCountedBySteps() const { return m_countedBySteps; }
  int getNumDelimiters() const { return m_numDelimiters; }
  std::uint8_t getDelimiter() const { return m_delimiter; }
  // n / getRepetitionBytes(), by a multiply, for n below 2^31.
  int divideByRepetition(std::uint32_t n) const {
    if (m_reciprocal == 0) return static_cast<int>(n);
    // The high half of n * m_reciprocal, from 32-bit halves; exact while n * width < 2^64.
    const std::uint64_t high = m_reciprocal >> 32;
    const std::uint64_t low = m_reciprocal & 0xFFFFFFFFu;
    return static_cast<int>((n * high + ((n * low) >> 32)) >> 32);
  }

 private:
  std::vector<Step> m_steps;
  Mode m_mode = Mode::General;
  bool m_repeating = false;
  bool m_integersOnly = false;
  bool m_allDelimited = false;
  bool m_countedBySteps = false;
  bool m_allFixed = false;    // while adding: every value fixed in whole bytes
  bool m_allStepped = false;  // while adding: every value an Integer, Bytes or narrow text
  int m_numDelimiters = 0;
  std::uint8_t m_delimiter = 0;
  std::int32_t m_terminator = 1;
  std::int32_t m_fixedLength = 0;
  std::int32_t m_repetitionBytes = 0;
  std::int64_t m_offset = 0;       // while adding: the bytes of the fixed values so far
  std::uint64_t m_reciprocal = 0;  // 2^64 / m_repetitionBytes rounded up; 0 for 1 byte
};

}  // namespace ISO8211
