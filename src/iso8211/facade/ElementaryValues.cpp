/*
 * Reads an elementary field's values in sequence through one shared cursor. The caller picks a
 * plan with select, then calls one getter or skip, which decodes at the cursor and moves it on;
 * select must come first, since m_plan is null until then. Text and binary values pass through
 * get, while numbers and skip go straight to Data.
 */
#include "iso8211/facade/ElementaryValues.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/detail/Data.h"

namespace ISO8211 {

ElementaryValues::ElementaryValues(const DataDescriptiveField& description,
                                   std::vector<std::uint8_t> fieldBytes)
    : m_bytes(std::move(fieldBytes)),
      m_plans(description.getElementaryPlans()),
      m_utf8(description.getFieldControl().isUtf8()) {
  // Added before start takes its pointers, since push_back may reallocate m_bytes and leave them
  // dangling.
  m_bytes.push_back(kFieldTerminator);
  start(m_bytes.data(), m_bytes.data() + m_bytes.size());
}

void ElementaryValues::copy(const std::uint8_t* begin, const std::uint8_t* end) {
  // A null or empty range leaves m_bytes empty, so the cursor then spans the terminator alone.
  if (begin != nullptr && end > begin) m_bytes.assign(begin, end);
  m_bytes.push_back(kFieldTerminator);
  start(m_bytes.data(), m_bytes.data() + m_bytes.size());
}

int ElementaryValues::get(const std::uint8_t*& out) {
  // The bytes GetData copies, in place where they lie as delivered.
  return Data::GetDataInPlace(*m_plan, m_cursor, m_scratch, out);
}

std::u16string ElementaryValues::string() {
  const std::uint8_t* out = nullptr;
  const int n = get(out);
  if (n <= 0 || out == nullptr) return std::u16string();
  const auto length = static_cast<std::size_t>(n);
  if (m_utf8) return CLIHelper::Utf8ToUtf16(out, length);
  // A2WBSTR converts zero bytes too when given a length, so the text is cut here: 41 42 00 43
  // gives length 2, "AB".
  const void* nul = std::memchr(out, 0, length);
  const std::size_t textLength =
      nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - out) : length;
  return CLIHelper::A2WBSTR(reinterpret_cast<const char*>(out), static_cast<int>(textLength));
}

std::u16string ElementaryValues::stringW() {
  const std::uint8_t* out = nullptr;
  const int n = get(out);
  if (n <= 0 || out == nullptr) return std::u16string();
  return CLIHelper::RawUtf16(out, static_cast<std::size_t>(n));
}

// Zero bytes are kept, unlike in string and stringW, which stop at the first zero.
std::vector<std::uint8_t> ElementaryValues::binary() {
  const std::uint8_t* out = nullptr;
  const int n = get(out);
  if (n <= 0 || out == nullptr) return {};
  return std::vector<std::uint8_t>(out, out + n);
}

double ElementaryValues::real() {
  double value = 0.0;
  Data::GetTypedData(*m_plan, m_cursor, value);
  return value;
}

std::int64_t ElementaryValues::int64() {
  std::int64_t value = 0;
  Data::GetTypedData(*m_plan, m_cursor, value);
  return value;
}

void ElementaryValues::skip() {
  Data::SkipData(*m_plan, m_cursor);
}

}  // namespace ISO8211
