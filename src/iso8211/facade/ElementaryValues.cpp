#include "iso8211/facade/ElementaryValues.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

ElementaryValues::ElementaryValues(const DataDescriptiveField& description,
                                   std::vector<std::uint8_t> fieldBytes)
    : m_bytes(std::move(fieldBytes)),
      m_controls(description.m_formatControls.m_controls),
      m_utf8(description.m_fieldControl.isUtf8()) {
  m_bytes.push_back(kFieldTerminator);
  m_pData = m_bytes.data();
  m_count = std::min(m_controls.size(), 8 * m_bytes.size());
}

const FormatControl& ElementaryValues::select(std::size_t item) {
  m_control = &m_controls[item];
  return *m_control;
}

int ElementaryValues::get(const std::uint8_t*& out) {
  return m_decoder.GetData(*m_control, m_pData, m_bytes.data() + m_bytes.size(), out, true);
}

std::u16string ElementaryValues::string() {
  const std::uint8_t* out = nullptr;
  const int n = get(out);
  if (n <= 0 || out == nullptr) return std::u16string();
  const auto length = static_cast<std::size_t>(n);
  if (m_utf8) return CLIHelper::Utf8ToUtf16(out, length);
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

std::vector<std::uint8_t> ElementaryValues::binary() {
  const std::uint8_t* out = nullptr;
  const int n = get(out);
  if (n <= 0 || out == nullptr) return {};
  return std::vector<std::uint8_t>(out, out + n);
}

double ElementaryValues::real() {
  double value = 0.0;
  m_decoder.GetTypedData(*m_control, m_pData, m_bytes.data() + m_bytes.size(), value);
  return value;
}

void ElementaryValues::skip() {
  m_decoder.SkipData(*m_control, m_pData, m_bytes.data() + m_bytes.size());
}

}  // namespace ISO8211
