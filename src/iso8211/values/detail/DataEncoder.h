#pragma once
// The value encoder of a field being written: encodes each subfield value under its plan
// into the layouts the decoder reads, and appends it, with its unit terminator where the
// layout has one, to the field's output buffer. It writes subfield values and their unit
// terminators only; the field terminator and the record framing belong to the record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "iso8211/bytes/ByteOrder.h"
#include "iso8211/bytes/IOBuffer.h"
#include "iso8211/bytes/Terminators.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

// Why an encoder refused a value: DataEncoder::getRefusal() after a put that returned false.
// A refused value is not written: the output is as it was before the call. A plain value
// struct, copied freely.
struct PutRefusal {
  enum Kind : std::uint8_t {
    kNone,
    // No control to put the value under: the field has no description, or the label names
    // no subfield of it (or an elementary field's description has no control of its own).
    kNoControl,
    // A variable value holding what would end it when read back: the control's own
    // delimiter, the unit terminator or the field terminator (in UCS-2 text, a unit of
    // them); `unit` is what was found and `at` its byte offset in the value.
    kEndsEarly,
    // UCS-2 text of an odd number (`at`) of bytes: its terminator would not fall on a unit.
    kNotWholeUnits,
    // A number whose text needs `at` characters in a fixed width of `width`: the cut would
    // spell another number. An R text counts its sign and digits before the decimal point;
    // its decimals are cut to the width, as its precision, where no text that reads back as
    // the value fits (realTextOf).
    kTooWide,
    // A value of another structure after a fixed bit stream that ended inside a byte: a
    // reader begins each structure afresh at that byte, so the value would not be found.
    kInsideAByte,
    // A fixed bit stream that is not a whole number of bytes, in a repeating structure:
    // readers count the repetitions of such a structure in whole bytes.
    kPartByteRepeated,
    // A number (`number`; `integer` when given as an integer) that `control`'s form would
    // store as another: an integer outside what a binary integer of fewer than 4 bytes or
    // the integer half of a fixed-point value of fewer than 8 holds; a double that an integer
    // form (binary, fixed point, I) would narrow: NaN, an infinity, or one whose whole part
    // lies outside what an integer there holds (outside -2^31 .. 2^31 - 1, for an unsigned
    // binary integer -2^31 .. 2^32 - 1, where the form has 4 bytes or more); a finite double
    // that a 4-byte real would store as infinity.
    kOutOfRange,
    // A text whose code unit `at` (counted from 0) is stored as a zero byte, or in UCS-2
    // text a zero unit, with more text after it, which a reader would lose: `unit` is the
    // code unit, `text` the form the writer gives the text.
    kZeroInside,
  };
  Kind kind = kNone;
  bool wide = false;                 // kEndsEarly: `unit` is a UCS-2 unit
  bool integer = false;              // kOutOfRange
  TextForm text = TextForm::Narrow;  // kZeroInside
  std::uint16_t unit = 0;            // kEndsEarly, kZeroInside
  std::int32_t at = 0;
  std::int32_t width = 0;  // kTooWide, kPartByteRepeated
  double number = 0;       // kOutOfRange
  FormatControl control;   // kOutOfRange

  // The reason in words, for a message, such as `holds the unit terminator (0x1F) at byte
  // 1, where a reader would end it`; empty for kNone and kNoControl.
  std::string describe() const;
};

class DataEncoder {
 public:
  DataEncoder() = default;

  // `length` counts bytes, or bits for bit strings and C values. A fixed-width text is cut
  // or padded to its width; a variable one that holds what ends it is refused (kEndsEarly,
  // kNotWholeUnits), so that every value written reads back whole and leaves the values
  // after it in place. Adjacent fixed bit streams are packed, as readers take them.
  // False, writing nothing, for a value refused; getRefusal() then says why.
  bool PutData(const ValuePlan& plan, const std::uint8_t* pData, int length);
  // Instances for std::int32_t and double; value2 is the fraction of a fixed-point value.
  // A number whose text does not fit a fixed width is refused (kTooWide), as is one whose
  // variable text holds its control's delimiter, and one the form would store as another
  // number (kOutOfRange). A double is truncated toward zero into an integer form (2.7
  // stores 2) and rounded to the nearest float into a 4-byte real; a binary integer of 4
  // bytes or more keeps the 32 bits of an integer (-1 stores all ones in an unsigned one).
  template <typename T>
  bool PutTypedData(const ValuePlan& plan, T value, std::int32_t value2);
  // The short cut of PutTypedData for nearly every binary value: a whole-byte binary integer
  // (ValuePlan::getIntegerBytes) after no partly used byte, into room the output already
  // has. False, writing nothing, for any other value or state (PutTypedData then puts it).
  // A value outside what its bytes hold (ValuePlan::getIntegerLow) is left to PutTypedData,
  // which refuses it.
  bool putWholeInteger(const ValuePlan& plan, std::int32_t value) {
    return putWholeInteger(plan.getIntegerBytes(), plan.isMsof(), plan.getIntegerLow(),
                           plan.getIntegerSpan(), value);
  }
  // The same from the plan's getIntegerBytes() (`n`), isMsof(), getIntegerLow() and
  // getIntegerSpan().
  bool putWholeInteger(int n, bool msof, std::uint32_t low, std::uint32_t span,
                       std::int32_t value) {
    if (n == 0 || static_cast<std::uint32_t>(value) - low > span || m_bitOffset != 0 ||
        m_output.size() + 4 > m_output.capacity())
      return false;
    auto bits = static_cast<std::uint32_t>(value);  // all four bytes stored, `n` kept
    if (msof) bits = __builtin_bswap32(bits << (32 - 8 * n));
    storeLittle32(m_output.getCurrentPointer(), bits);
    m_output.commit(n);
    return true;
  }
  // The short cut of PutData for a binary value of up to 8 whole bytes (a binary plan's
  // ValuePlan::getStepBytes: B(40) names and pointers, B14) given as `bytes` bytes, after no
  // partly used byte, into room the output already has: the bytes as they lie, cut or
  // filled with zero bytes to the value's width, as PutData puts them. False, writing
  // nothing, for any other value or state.
  bool putWholeBytes(const ValuePlan& plan, const std::uint8_t* pData, int bytes) {
    const int n = plan.getStepBytes();
    if (n == 0 || n > 8 || !plan.isBinary() || m_bitOffset != 0 ||
        n > m_output.capacity() - m_output.size())
      return false;
    std::uint8_t* p = m_output.getCurrentPointer();
    if (n >= 4 && bytes >= n) {
      // Nearly every such value (B(40), B(64)): as many bytes as its width, copied by two
      // four-byte moves that overlap when it is shorter than eight.
      storeLittle32(p, loadLittle32(pData));
      storeLittle32(p + n - 4, loadLittle32(pData + n - 4));
    } else {
      for (int i = 0; i < n; ++i)
        p[i] = i < bytes ? pData[i] : 0;
    }
    m_output.commit(n);
    return true;
  }
  // The short cut of PutData for nearly every text value: a variable narrow character
  // value ended by the unit terminator (A, I, R, S without a width, not UCS-2), given as host
  // code units whose low bytes are its bytes, none of them zero, after no partly used byte,
  // into room the output already has. False, writing nothing, for any other value or state,
  // for a value holding a unit or field terminator (PutData refuses it and says why), and
  // for one holding a zero byte (the writer's general path cuts or refuses it).
  bool putNarrowText(const ValuePlan& plan, const char16_t* units, std::size_t count) {
    if (!plan.isNarrowText() || plan.getWidth() != 0 || plan.getDelimiter() != kUnitTerminator ||
        m_bitOffset != 0 ||
        count >= static_cast<std::size_t>(m_output.capacity() - m_output.size()))
      return false;
    std::uint8_t* p = m_output.getCurrentPointer();
    std::size_t n = 0;
    for (; n < count; ++n) {
      const auto byte = static_cast<std::uint8_t>(units[n] & 0xFF);
      if (byte == 0 || byte == kUnitTerminator || byte == kFieldTerminator) {
        std::memset(p, 0, n);  // unused bytes stay zero
        return false;
      }
      p[n] = byte;
    }
    p[n] = kUnitTerminator;
    m_output.commit(static_cast<int>(n) + 1);
    return true;
  }
  // Bytes as they are, after the values put so far: the contents of a field the writer
  // copies whole. The bit offset goes back to 0.
  void putBytes(const std::uint8_t* pData, int length);

  void putBitStream(const std::uint8_t* pData, int length, const ValuePlan& plan);
  void putBinaryCharacterStream(const std::uint8_t* pData, int length,
                                const FormatControl& formatControl);
  void putUInt(std::uint32_t iValue, const FormatControl& formatControl);
  void putSInt(std::int32_t iValue, const FormatControl& formatControl);
  void putFixedPointReal(std::int32_t iInteger, std::int32_t iFraction,
                         const FormatControl& formatControl);
  void putFloatingPointReal(double dValue, const FormatControl& formatControl);
  bool putImplicitPoint(std::int32_t iValue, const FormatControl& formatControl);
  bool putExplicitPoint(double dValue, const FormatControl& formatControl);
  bool putExplicitPointScaled(double dValue, const FormatControl& formatControl);

  // The field's bytes so far.
  IOBuffer& getOutput() { return m_output; }
  const IOBuffer& getOutput() const { return m_output; }
  // Bits the last fixed bit stream used in the output's last byte, where the next one goes
  // on (adjacent fixed bit streams are packed); 0 after any other value.
  std::int32_t getBitOffset() const { return m_bitOffset; }
  // Why the last put that returned false refused its value.
  const PutRefusal& getRefusal() const { return m_refusal; }
  // Records a refusal of the field's own (a value with no control to put it under, a bit
  // string the reader would not find); returns false.
  bool refuse(PutRefusal::Kind kind, std::int32_t width = 0);
  // Records a refusal made by the caller, such as a text it would not hand on whole
  // (kZeroInside); returns false.
  bool refuse(const PutRefusal& refusal) {
    m_refusal = refusal;
    return false;
  }
  // Empties the encoder for another field, as a new one would be.
  void clear() {
    m_output.clear();
    m_bitOffset = 0;
  }

 private:
  IOBuffer m_output;
  std::int32_t m_bitOffset = 0;
  PutRefusal m_refusal;
};

}  // namespace ISO8211
