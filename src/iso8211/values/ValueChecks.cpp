// Whether a value would be stored as itself under its plan (ValueChecks.h).

#include "iso8211/values/ValueChecks.h"

#include <cmath>
#include <cstdio>

#include "iso8211/bytes/Utf8Codec.h"
#include "iso8211/description/FormatControls.h"

namespace ISO8211 {

namespace {

// A control as a phrase names it, such as A(3) or b14.
std::string formatOf(const ValuePlan& plan) {
  // Works on a copy, so the plan keeps its own control; with a count of 1 the phrase names the
  // format of one value, not of a run of them.
  FormatControl c = plan.getFormatControl();
  c.repeatCount = 1;
  return FormatControls::FormatToString(c, true);
}

// Pads to at least four hex digits (U+0041, U+1F600); the buffer has room for the eight of any
// 32-bit value.
std::string codePoint(std::uint32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

bool isSurrogate(std::uint32_t cp) {
  return cp >= 0xD800 && cp <= 0xDFFF;
}

// The character at text[i]: the code point of a surrogate pair (`units` 2), else the unit's.
std::uint32_t characterAt(const std::u16string& text, std::size_t i, std::size_t& units) {
  const std::uint32_t unit = text[i];
  // A 0 after the last unit is no low surrogate, so a high one that ends the text counts as a lone
  // unit.
  const std::uint32_t next = i + 1 < text.size() ? text[i + 1] : 0;
  units = unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF ? 2 : 1;
  // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  return units == 2 ? 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00) : unit;
}

std::string moreThan(std::size_t bytes, std::size_t width, const ValuePlan& plan) {
  return "takes " + std::to_string(bytes) + " bytes, more than the " + std::to_string(width) +
         " of its format " + formatOf(plan);
}

}  // namespace

std::size_t textByteCount(const std::u16string& text, const ValuePlan& plan) {
  // UTF-8 is counted by encoding it. textFault asks only after its loop has refused unpaired
  // surrogates.
  const TextForm form = plan.getTextForm();
  if (form == TextForm::Utf8) return Utf8Codec::encode(text).size();
  return text.size() * (form == TextForm::Ucs2 ? 2 : 1);
}

std::string textFault(const std::u16string& text, const ValuePlan& plan) {
  const TextForm form = plan.getTextForm();
  // characterAt sets `units` before the step uses it, so a surrogate pair is passed over as one
  // character.
  for (std::size_t i = 0, units = 1; i < text.size(); i += units) {
    const std::uint32_t cp = characterAt(text, i, units);
    if (cp == 0) return "holds U+0000, which ends a text when it is read";
    if (form == TextForm::Narrow && cp > 0xFF)
      return "holds " + codePoint(cp) + ", outside ISO 8859-1, the character set of its field";
    // A pair arrives joined, above 0xFFFF; a lone surrogate lies below that and needs its own
    // test.
    if (form == TextForm::Ucs2 && (cp > 0xFFFF || isSurrogate(cp)))
      return "holds " + codePoint(cp) + ", beyond UCS-2, the character set of its field";
    if (form == TextForm::Utf8 && isSurrogate(cp))
      return "holds " + codePoint(cp) + ", an unpaired surrogate, which UTF-8 cannot hold";
  }
  // Width 0 marks a variable value, which has no limit to exceed.
  const auto width = static_cast<std::size_t>(plan.getWidth());
  const std::size_t bytes = textByteCount(text, plan);
  return width > 0 && bytes > width ? moreThan(bytes, width, plan) : std::string();
}

std::string bytesFault(const std::vector<std::uint8_t>& bytes, const ValuePlan& plan) {
  const std::int32_t bits = plan.getBits();
  if (bits <= 0) return {};
  const ValueKind kind = plan.getKind();
  // A C value's width counts characters, one a bit.
  const auto part = static_cast<std::size_t>(
      kind == ValueKind::CharacterBits ? (std::int64_t{bits} + 7) / 8 : plan.getWidth());
  // The plan's width covers one part of a complex value, so b54 takes 2 * 4 = 8 bytes.
  const std::size_t width = kind == ValueKind::FloatingPointComplex ? 2 * part : part;
  const bool stream = kind == ValueKind::BitString || kind == ValueKind::CharacterBits;
  if (bytes.size() > width) return moreThan(bytes.size(), width, plan);
  // Bit streams and character data may fall short of the width; a number may not.
  if (plan.isBinary() && !stream && bytes.size() < width)
    return "fills " + std::to_string(bytes.size()) + " of the " + std::to_string(width) +
           " bytes of its format " + formatOf(plan);
  // B(12) takes 2 bytes with 4 spare bits, so the mask is 0x0F on the last byte. The outer % 8
  // turns 8 into 0 for whole bytes. A value shorter than the width cannot reach the spare bits.
  const int spare = (8 - bits % 8) % 8;
  if (stream && bytes.size() == width && spare != 0 && (bytes.back() & ((1u << spare) - 1)) != 0)
    return "sets bits past the " + std::to_string(bits) + " of its format " + formatOf(plan);
  return {};
}

std::string nulFault(const std::vector<std::uint8_t>& bytes, const ValuePlan& plan) {
  const ValueKind kind = plan.getKind();
  if (kind != ValueKind::Text && kind != ValueKind::IntegerText && kind != ValueKind::RealText)
    return {};
  const std::size_t step = plan.getTextForm() == TextForm::Ucs2 ? 2 : 1;
  // UCS-2 is tested by whole units: 41 00 00 01 holds two adjacent zero bytes but no zero unit.
  for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
    if (bytes[i] == 0 && (step == 1 || bytes[i + 1] == 0))
      return "holds a NUL at byte " + std::to_string(i) + ", which ends a text when it is read";
  }
  return {};
}

std::string float32Fault(double value, const ValuePlan& plan) {
  const ValueKind kind = plan.getKind();
  const bool real = kind == ValueKind::FloatingPointReal || kind == ValueKind::FloatingPointComplex;
  // Infinities and NaN pass, since single precision has them too. The limit itself is refused,
  // because it already rounds to infinity.
  if (!real || plan.getBits() != 32 || !std::isfinite(value) || std::fabs(value) < kFloat32Overflow)
    return {};
  return "is beyond the range of its format " + formatOf(plan);
}

std::string fixedPointFault(double value, const ValuePlan& plan) {
  if (plan.getKind() != ValueKind::FixedPointReal) return {};
  // Infinities and NaN skip this test and are refused by the range test below.
  if (std::isfinite(value) && std::trunc(value) != value)
    return "has a fraction, which the writer does not store: of its format " + formatOf(plan) +
           " it writes the integer half only";
  const int half = plan.getBits() / 16;  // bytes of the integer half
  // b34 has a half of 2 bytes, so -32768 to 32767 fit. From 4 bytes up the limit stays at 2^31.
  const double limit = half >= 4 ? 2147483648.0 : std::ldexp(1.0, 8 * half - 1);
  if (!std::isfinite(value) || half == 0 || value < -limit || value >= limit)
    return "does not fit its format " + formatOf(plan);
  return {};
}

std::string integerFault(std::uint64_t bits, bool overflow, const ValuePlan& plan) {
  const int n = plan.getWideIntegerBytes();
  if (n == 0) return {};
  bool fits = !overflow;
  // With 8 bytes `overflow` alone decides, and the shifts below stay under 64 bits.
  if (fits && n < 8 && plan.getKind() == ValueKind::SignedInteger) {
    const auto value = static_cast<std::int64_t>(bits);
    const std::int64_t limit = std::int64_t{1} << (8 * n - 1);
    fits = value >= -limit && value < limit;
  } else if (fits && n < 8) {
    // One byte holds bits below 256; a negative number in two's complement has its high bits set
    // and is refused here.
    fits = bits < (std::uint64_t{1} << (8 * n));
  }
  return fits ? std::string() : "does not fit its format " + formatOf(plan);
}

}  // namespace ISO8211
