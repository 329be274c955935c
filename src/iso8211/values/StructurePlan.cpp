/*
 * Turns the plans of a structure's subfields into walking steps and picks the mode in which a
 * repetition is read. The constructor starts the "all" flags true, each addValue clears those its
 * value breaks and advances the running offset, and finish settles the mode from what is left.
 * Order matters: steps keep the order of the addValue calls, and finish must follow the last one.
 */
#include "iso8211/values/StructurePlan.h"

#include <algorithm>
#include <limits>

namespace ISO8211 {

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

StructurePlan::StructurePlan(bool repeating, bool ucs2)
    : m_repeating(repeating),
      m_integersOnly(true),
      m_allDelimited(true),
      m_countedBySteps(true),
      m_allFixed(true),
      m_allStepped(true),
      m_terminator(ucs2 ? 2 : 1) {}

void StructurePlan::addValue(const ValuePlan& plan) {
  const FormatControl& control = plan.getFormatControl();
  Step step;
  step.narrowText = plan.isNarrowText();
  step.delimiter = plan.getDelimiter();
  step.msof = plan.isMsof();
  if (plan.getIntegerBytes() != 0) {
    step.kind = Step::Kind::Integer;
    step.width = plan.getIntegerBytes();
    const unsigned bits = 8u * static_cast<unsigned>(step.width);
    // Shifting a 32-bit one by 32 is undefined, so four bytes take the full mask; three bytes give
    // 0xFFFFFF.
    step.mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    if (plan.getKind() == ValueKind::SignedInteger) step.sign = 1u << (bits - 1);
  } else if (plan.getKind() == ValueKind::Text && plan.isNarrowText()) {
    step.kind = Step::Kind::Text;
    step.width = control.width > 0 ? control.width : 0;
  } else if (plan.isFixedBitStream() && plan.getStepBytes() != 0) {
    step.kind = Step::Kind::Bytes;
    step.width = plan.getStepBytes();
  } else if (step.narrowText && control.width > 0) {
    step.width = control.width;  // I, R or S of a fixed width
  }
  // Clamping loses nothing: once the sum passes kMaxOffset, finish refuses Fixed, the only mode
  // that uses offsets.
  step.offset = static_cast<std::int32_t>(std::min(m_offset, kMaxOffset));
  m_offset += plan.getStepBytes();

  const bool stepped =
      step.kind == Step::Kind::Integer || step.kind == Step::Kind::Bytes || step.narrowText;
  if (plan.getStepBytes() == 0 || plan.getStepBytes() != plan.getWidth()) m_allFixed = false;
  if (step.kind != Step::Kind::Integer || step.msof) m_integersOnly = false;
  if (!stepped) m_allStepped = false;
  if (!step.narrowText || control.width > 0) m_allDelimited = false;
  if (!stepped) m_countedBySteps = false;
  if (step.narrowText && control.width <= 0 &&
      (m_numDelimiters == 0 || step.delimiter != m_delimiter)) {
    // Stays at 2 once a second delimiter is met; m_delimiter is then just the latest.
    m_numDelimiters = m_numDelimiters == 0 ? 1 : 2;
    m_delimiter = step.delimiter;
  }
  m_steps.push_back(step);
}

void StructurePlan::finish(std::int32_t fixedLength) {
  m_fixedLength = fixedLength;
  if (m_steps.empty()) {
    m_integersOnly = m_allDelimited = m_countedBySteps = false;
    m_mode = Mode::General;
    return;
  }
  if (m_allFixed && m_offset == fixedLength && m_offset <= kMaxOffset) {
    m_mode = Mode::Fixed;
    m_repetitionBytes = static_cast<std::int32_t>(m_offset);
    // For 8 bytes this is 2^61, so 24 * 2^61 / 2^64 gives 3. One byte would need 2^64, which does
    // not fit, so 0 stands for it.
    if (m_repetitionBytes > 1)
      m_reciprocal = std::numeric_limits<std::uint64_t>::max() / m_repetitionBytes + 1;
  } else if (m_allStepped && fixedLength == 0) {
    m_mode = Mode::Stepped;
  } else {
    m_mode = Mode::General;
  }
  if (m_mode != Mode::Fixed) m_integersOnly = false;
  if (m_mode != Mode::Stepped) m_allDelimited = false;
}

}  // namespace ISO8211
