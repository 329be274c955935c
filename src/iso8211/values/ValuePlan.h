#pragma once
// How one subfield value lies in field data, compiled once from its format control when a
// description is parsed or built: what kind of value it is, how many bytes or bits it takes,
// what ends it, and the form of its text. Every reader of values works from it, so each rule
// of a value's layout (what a whole-byte binary integer is, which values are narrow text,
// which lie in the field as a reader delivers them) is decided here and nowhere else.
//
// A plan is a plain value, made only from a format control: it does not change.

#include <cstddef>
#include <cstdint>

#include "iso8211/description/FormatControl.h"

namespace ISO8211 {

// What a value is, by the letter of its format control and, for the binary forms, their
// type digit.
enum class ValueKind : std::uint8_t {
  None,                  // X, or a letter of no data type: stepped over as character data
  Text,                  // A
  IntegerText,           // I: an integer written in characters
  RealText,              // R, S: a real written in characters
  CharacterBits,         // C: one character '0' or '1' per bit
  UnsignedInteger,       // b1x, B1x
  SignedInteger,         // b2x, B2x (two's complement)
  FixedPointReal,        // b3x, B3x: integer half, then fraction half
  FloatingPointReal,     // b4x, B4x: IEEE 754, 4 or 8 bytes
  FloatingPointComplex,  // b5x, B5x: two IEEE 754 parts, real part first
  BitString,             // B(n), B; and the binary forms of a type outside 1 to 5
};

// Where a reader stands in the bytes of a field. A plain value struct.
struct ValueCursor {
  const std::uint8_t* pData = nullptr;  // the next value's first byte
  const std::uint8_t* pEnd = nullptr;   // one past the field terminator
  // Bits already used of the byte at pData by the fixed bit streams before (0 to 7 between
  // values). A reader sets it to 0 at each new field and structure.
  std::int32_t bitOffset = 0;
};

// How the bytes of a text are read: ISO 8859-1 (byte b is U+00bb), UCS-2 (two bytes a
// character, least significant first), or UTF-8 (the text of a field whose escape sequence
// is "%/G").
enum class TextForm : std::uint8_t { Narrow, Ucs2, Utf8 };

class ValuePlan {
 public:
  // The plan of X: no value.
  ValuePlan() : ValuePlan(FormatControl(), false) {}
  // The plan of `control` in a field whose escape sequence is "%/G" when utf8.
  ValuePlan(const FormatControl& control, bool utf8);

  ValueKind getKind() const { return m_kind; }
  // A binary form (b, B): an integer, a real, a complex value or a bit string.
  bool isBinary() const { return m_kind >= ValueKind::UnsignedInteger; }
  // The form of the value's bytes read as text: UCS-2 for an A value of a "%/A" field,
  // UTF-8 for any value of a "%/G" field, narrow otherwise.
  TextForm getTextForm() const { return m_textForm; }
  // Bytes one value occupies when its width is fixed: the control's width, in bits rounded
  // up to bytes for the binary forms and bit strings (one part of a complex value); 0 for a
  // value of variable length.
  std::int32_t getWidth() const { return m_width; }
  // The control's width: characters for A, I, R, S, C and X, bits for the binary forms (of
  // one part of a complex value) and bit strings; 0 for a variable value.
  std::int32_t getBits() const { return m_control.width; }
  // The character that ends a variable value (the unit terminator unless the format names
  // another); 0 for a fixed one.
  std::uint8_t getDelimiter() const { return static_cast<std::uint8_t>(m_control.delimiter); }
  // A binary value stored most significant octet first.
  bool isMsof() const { return (m_control.binaryType & MSOF) != 0; }
  const FormatControl& getFormatControl() const { return m_control; }

  // ---- the layouts readers take short cuts for ----
  // A binary integer of 1 to 4 whole bytes (b11, b12, b14, b24, B14 ...), the form of
  // nearly every binary subfield: its byte count; 0 for every other value.
  int getIntegerBytes() const { return m_integerBytes; }
  // The integers such an integer stores as themselves, for one compare of a value v:
  // uint32(v) - low <= span. Fewer than 4 bytes hold unsigned 0 .. 2^(8n) - 1, signed
  // -2^(8n-1) .. 2^(8n-1) - 1; four bytes keep every value, an unsigned one its 32 bits (-1
  // stores all ones). The least value as 32 bits, and the count of values above it; every
  // value for any other plan.
  // (Made from the byte count, so that a plan, which every walk reads, stays 32 bytes.)
  std::uint32_t getIntegerSpan() const {
    return m_integerBytes > 0 && m_integerBytes < 4 ? (std::uint32_t{1} << (8 * m_integerBytes)) - 1
                                                    : ~std::uint32_t{0};
  }
  std::uint32_t getIntegerLow() const {
    // -2^(8n-1) as 32 bits
    return m_signed && m_integerBytes > 0 && m_integerBytes < 4 ? ~(getIntegerSpan() >> 1) : 0;
  }
  // Such an integer read from its bytes at `p`: sign-extended when signed.
  std::int64_t readInteger(const std::uint8_t* p) const;
  // Such an integer at the cursor, when it lies wholly in the field after no partly used
  // byte: read into `value`, the cursor moved past it, true. False, touching nothing, for
  // any other value or place (the decoder's general path then reads it).
  bool takeInteger(ValueCursor& cursor, std::int64_t& value) const {
    const auto n = static_cast<std::ptrdiff_t>(m_integerBytes);
    if (n == 0 || cursor.bitOffset != 0 || cursor.pEnd - cursor.pData < n) return false;
    value = readInteger(cursor.pData);
    cursor.pData += n;
    return true;
  }
  // A binary integer of 1 to 8 whole bytes, which a 64-bit integer holds exactly (an
  // unsigned one of 8 bytes up to 2^63 - 1): its byte count; 0 for every other value.
  int getWideIntegerBytes() const { return m_wideIntegerBytes; }
  // Character data of one byte a character: A, I, R or S outside UCS-2 text.
  bool isNarrowText() const { return m_narrowText; }
  // Bytes delivered as they lie when a reader asks for a value most significant octet first,
  // after no partly used byte: a binary value of types 1 to 4 of whole bytes stored most
  // significant octet first, or a fixed bit string of whole bytes (B(40)); 0 otherwise.
  std::int32_t getBytesInPlace() const { return m_bytesInPlace; }
  // Bytes every reader steps over for a value that lies wholly in the field after no partly
  // used byte, when that number is fixed: character data of a fixed width outside UCS-2,
  // and binary values of types 1 to 4 and bit strings of whole bytes; 0 otherwise.
  std::int32_t getStepBytes() const { return m_stepBytes; }
  // A bit string with a count of its own (B(n)): adjacent ones are packed, each beginning
  // at the bit where the one before it ended.
  bool isFixedBitStream() const { return m_fixedBitStream; }

 private:
  FormatControl m_control;
  ValueKind m_kind = ValueKind::None;
  TextForm m_textForm = TextForm::Narrow;
  std::uint8_t m_integerBytes = 0;
  std::uint8_t m_wideIntegerBytes = 0;
  bool m_signed = false;
  bool m_narrowText = false;
  bool m_fixedBitStream = false;
  std::int32_t m_width = 0;
  std::int32_t m_bytesInPlace = 0;
  std::int32_t m_stepBytes = 0;
};

inline std::int64_t ValuePlan::readInteger(const std::uint8_t* p) const {
  const unsigned n = m_integerBytes;
  std::uint32_t bits = 0;
  if (!isMsof()) {
    // Four bytes first: coordinates (b24) are the most common values of a chart.
    if (n == 4) {
      bits =
          p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    } else if (n == 1) {
      bits = p[0];
    } else if (n == 2) {
      bits = p[0] | std::uint32_t{p[1]} << 8;
    } else {
      bits = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    }
  } else {
    for (unsigned i = 0; i < n; ++i)
      bits = (bits << 8) | p[i];
  }
  if (!m_signed) return bits;
  const unsigned unused = 32 - 8 * n;  // sign-extended from the value's bits
  return static_cast<std::int32_t>(bits << unused) >> unused;
}

}  // namespace ISO8211
