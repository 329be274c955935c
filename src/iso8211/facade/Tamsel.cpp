#include "iso8211/facade/Tamsel.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <type_traits>

#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/Subfield.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/facade/ElementaryValues.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/records/Field.h"
#include "iso8211/records/detail/FieldEnd.h"
#include "iso8211/values/detail/Data.h"
#include "iso8211/values/detail/NumberTexts.h"
#include "iso8211/values/detail/TextProblems.h"

namespace ISO8211 {

namespace {

std::u16string narrowToHost(const char* text) {
  return CLIHelper::BSTRToString(CLIHelper::A2WBSTR(text, -1));
}

// The file object's messages are ASCII around a path in UTF-8.
std::u16string fileMessage(const std::string& message) {
  return CLIHelper::Utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(message.data()),
                                message.size());
}

// "cannot open x: reason" as the sentence "Cannot open x: reason."
std::u16string sentence(std::u16string text) {
  if (!text.empty() && text[0] >= u'a' && text[0] <= u'z')
    text[0] = static_cast<char16_t>(text[0] - u'a' + u'A');
  if (!text.empty() && text.back() != u'.') text += u'.';
  return text;
}

}  // namespace

Tamsel::Tamsel() {
  init();
}

Tamsel::~Tamsel() = default;

void Tamsel::init() {
  if (!m_ddfile) m_ddfile = std::make_unique<DataDescriptiveFile>();
  resetCursor();
  m_openError.clear();
}

void Tamsel::resetCursor() {
  m_ddr = nullptr;
  m_ddrCursor = 0;
  m_ddrRead = 0;
  m_dataRecord = nullptr;
  leaveRecord();
  m_numFields = 0;
  m_fieldNumber = 0;
  m_numRepeats = 0;
  m_subFieldIndex = 0;
  m_repeatIndex = 0;
  m_numSubFields = 0;
  m_numFieldStructures = 0;
  m_fieldStructureNumber = 0;
}

int Tamsel::open(std::u16string_view sFilename) {
  return openFile(sFilename, DataDescriptiveFile::kModeRead);
}

int Tamsel::openCopy(std::u16string_view sFilename) {
  return openFile(sFilename, DataDescriptiveFile::kModeReadCopy);
}

int Tamsel::openFile(std::u16string_view sFilename, int mode) {
  // A new mapping replaces the old one, so no cursor may survive into it.
  resetCursor();
  m_openError.clear();
  m_fieldWarnings.clear();
  m_checkedUpTo = 0;
  for (std::uint64_t& namedUpTo : m_textNamedUpTo)
    namedUpTo = 0;
  for (std::uint64_t& namedUpTo : m_numberNamedUpTo)
    namedUpTo = 0;
  const std::u16string path = CLIHelper::StringToCComBSTR(sFilename);
  if (!m_ddfile) {
    m_openError = u"Cannot open " + path + u": the reader was closed; call init first.";
    return 0;
  }
  if (!m_ddfile->Open(path, mode)) {
    std::u16string why = fileMessage(m_ddfile->getLastError());
    if (why.empty()) why = u"cannot open " + path + u": it could not be opened or mapped";
    m_openError = sentence(why);
    return 0;
  }
  m_ddr = &m_ddfile->getDataDescriptiveRecord();
  m_ddrRead = m_ddr->getReadCount();
  return 1;
}

void Tamsel::close() {
  if (m_ddfile) {
    m_ddfile->Close();
    m_ddfile.reset();
  }
  // The records, fields and descriptions went with the file object.
  m_ddr = nullptr;
  m_dataRecord = nullptr;
  leaveRecord();
}

bool Tamsel::getRecord() {
  if (!m_ddfile) return false;
  while (m_ddfile->ReadRecord()) {
    DataDescriptiveRecord& ddr = m_ddfile->getDataDescriptiveRecord();
    const std::uint8_t* start = m_ddfile->getView() + m_ddfile->getRecordOffset();
    if (ddr.getLeader() == start) {
      // A new DDR replaced the descriptions the current field was bound to; the data
      // record still holds the previous record, which must not be handed back again.
      leaveRecord();
      m_fieldNumber = m_numFields;
      continue;
    }
    m_dataRecord = &m_ddfile->getCurrentDataRecord();
    m_numFields = m_dataRecord->get_numFields();
    m_fieldNumber = 0;
    leaveRecord();
    // Lookups start from the first description of a DDR framed anew.
    if (m_ddr != nullptr && m_ddr->getReadCount() != m_ddrRead) {
      m_ddrRead = m_ddr->getReadCount();
      m_ddrCursor = 0;
    }
    return true;
  }
  // Reading has ended; a damaged record may have been framed in part, so the fields of
  // the previous record are not offered any more.
  leaveRecord();
  m_fieldNumber = m_numFields;
  return false;
}

bool Tamsel::seekRecord(std::uint32_t offset) {
  // The current record and its fields are gone, whatever the seek finds.
  m_dataRecord = nullptr;
  leaveRecord();
  m_numFields = 0;
  m_fieldNumber = 0;
  if (!m_ddfile) {
    m_openError = u"Cannot seek: the reader was closed; call init and open first.";
    return false;
  }
  return m_ddfile->SeekRecord(offset);
}

inline void Tamsel::enterStructure(int item) {
  m_fieldStructure = &m_ddf->getFieldStructure(item);
  m_cursor.bitOffset = 0;
  m_numRepeats = m_fieldStructure->IsRepeating() && m_field != nullptr
                     ? m_fieldStructure->countRepeats(*m_field, m_cursor.pData)
                     : 0;
  m_numSubFields = m_fieldStructure->getNumSubfields();
  m_subFieldIndex = 0;
  m_repeatIndex = 0;
  m_runNext = kNoRun;
}

bool Tamsel::getField() {
  if (m_dataRecord == nullptr || m_fieldNumber >= m_numFields) return false;
  leaveRecord();
  m_field = m_dataRecord->getField(m_fieldNumber);
  ++m_fieldNumber;
  if (m_field == nullptr) {
    m_fieldNumber = m_numFields;
    return false;
  }
  m_ddf = m_ddr != nullptr ? m_ddr->findDescription(*m_field, m_ddrCursor) : nullptr;
  if (m_ddf == nullptr) noteUndescribed();
  m_cursor.pData = m_field->getData();
  m_cursor.pEnd = m_field->getDataEnd();
  m_utf8 = m_ddf != nullptr && m_ddf->getFieldControl().isUtf8();
  m_ucs2 = m_ddf != nullptr && m_ddf->getFieldControl().isUcs2();
  m_numFieldStructures = m_ddf != nullptr ? m_ddf->getNumStructures() : 0;
  m_fieldStructureNumber = 0;
  if (m_numFieldStructures == 0 && m_ddf != nullptr && ElementaryValues::describes(*m_ddf)) {
    // Values of fixed widths that fill the field up to its terminator need no walk.
    const std::int64_t fixed = ElementaryValues::fixedBytes(*m_ddf);
    if (fixed < 0 || !endsAsDescribed(m_field->getData(), m_field->getLength(), m_ucs2, fixed))
      checkElementary();
    // Nearly every one is a record identifier: one binary integer, no text.
    const std::vector<ValuePlan>& plans = m_ddf->getElementaryPlans();
    if (plans.size() > 1 || isReadAsText(plans.front())) checkElementaryTexts();
  }
  // Every subfield value takes at least one bit of the field, so a field of n bytes holds
  // at most 8n values. A description that asks for more (a field cut short, values of no
  // width) gets no more: walking a file stays linear in its size.
  m_valuesLeft = 8 * static_cast<std::int64_t>(m_field->getLength() > 0 ? m_field->getLength() : 0);
  if (m_numFieldStructures > 0) {
    m_fieldStructureNumber = 1;
    enterStructure(0);
    // The first run opens here, as nextSubField would open it at the first getSubField,
    // so that the field's first subfields take the inline step.
    if (m_numSubFields > 0 && m_valuesLeft > 0 &&
        (!m_fieldStructure->IsRepeating() || m_numRepeats > 0)) {
      openRun(0);
    }
  }
  return true;
}

bool Tamsel::nextSubField() {
  if (m_fieldStructure == nullptr) return false;
  // The next subfield of the current structure or repetition, as the steps below give it.
  // m_numSubFields is the current structure's count from the moment it was entered.
  if (m_subFieldIndex < m_numSubFields) {
    if (m_fieldStructure->IsRepeating() && m_repeatIndex >= m_numRepeats) return endOfField();
    if (m_valuesLeft <= 0) return endOfField();
    startRun(m_subFieldIndex);
    return true;
  }
  if (m_subFieldIndex >= m_fieldStructure->getNumSubfields()) {
    if (!m_fieldStructure->IsRepeating() && m_fieldStructureNumber < m_numFieldStructures) {
      enterStructure(m_fieldStructureNumber);
      ++m_fieldStructureNumber;
    } else if (m_fieldStructure->IsRepeating()) {
      if (m_repeatIndex < INT32_MAX) ++m_repeatIndex;
      if (m_repeatIndex < m_numRepeats) m_subFieldIndex = 0;
    }
  }
  if (m_fieldStructure->IsRepeating() && m_repeatIndex >= m_numRepeats) return endOfField();
  if (m_subFieldIndex < m_numSubFields && m_valuesLeft > 0) {
    startRun(m_subFieldIndex);
    return true;
  }
  return endOfField();
}

bool Tamsel::firstNaming(std::uint64_t& namedUpTo) {
  if (m_field == nullptr || m_dataRecord == nullptr || !m_ddfile) return false;
  // A field named once is not named again: the walk may end it twice, a seek read it again.
  const std::uint64_t at = (std::uint64_t{m_ddfile->getRecordOffset()} << 32) |
                           static_cast<std::uint32_t>(m_fieldNumber);
  if (at <= namedUpTo) return false;
  namedUpTo = at;
  return true;
}

void Tamsel::noteTextProblems(unsigned problems, const std::string& label) {
  static_assert(sizeof m_textNamedUpTo / sizeof m_textNamedUpTo[0] == kNumTextProblems);
  for (int i = 0; i < kNumTextProblems; ++i) {
    const unsigned problem = 1u << i;
    if ((problems & problem) != 0 && firstNaming(m_textNamedUpTo[i]))
      noteField(textProblemSentence(problem, label));
  }
}

namespace {

// A number as a sentence shows it.
template <typename T>
std::string shownNumber(T number) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, number).ptr);
}

// Whether a real lies past what an integer getter of type T gives, truncated toward zero:
// a NaN, which it gives as 0, among them.
template <typename T>
bool isPastInteger(double d) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return !(d < 9223372036854775808.0 && d >= -9223372036854775808.0);
  } else {
    return !(d < 2147483648.0 && d > -2147483649.0);
  }
}

// Whether an integer is one of the bounds of its type, where an integer getter clamps.
template <typename T>
bool isBound(T value) {
  return value == std::numeric_limits<T>::max() || value == std::numeric_limits<T>::min();
}

// A text value quoted as a sentence shows it: up to its first NUL, as the getters read it.
std::string quoted(const std::uint8_t* text, std::size_t size) {
  const std::uint8_t* const nul = firstNul(text, size);
  return quoteBytes(text, nul != nullptr ? static_cast<std::size_t>(nul - text) : size, 64);
}

}  // namespace

template <typename T>
[[gnu::noinline]] void Tamsel::checkNumberText(const ValueCursor& before, T value) {
  const ValuePlan& plan = m_subfield->getPlan();
  const bool number = plan.getKind() != ValueKind::Text;  // I, R or S, not A
  // An A text read as a number is the caller's to convert: only what the text getters
  // would cut or change is named, and nearly every text is narrow and holds no zero byte,
  // its delimiter included.
  if (!number && plan.getTextForm() == TextForm::Narrow &&
      firstNul(before.pData, static_cast<std::size_t>(m_cursor.pData - before.pData)) == nullptr)
    return;
  ValueCursor at = before;
  const std::uint8_t* out = nullptr;
  const int n = Data::GetDataInPlace(plan, at, m_scratch, out);
  const std::size_t size = n > 0 && out != nullptr ? static_cast<std::size_t>(n) : 0;
  if (size > 0)
    noteTextProblems(textProblemsOf(out, size, plan.getTextForm()), m_subfield->getLabel());
  if (!number) return;
  checkNumber(out, size, value);
}

template <typename T>
void Tamsel::checkNumber(const std::uint8_t* text, std::size_t size, T value) {
  const ByteUnits units{text, size};  // I, R and S text is never UCS-2
  const bool integer = m_subfield->getPlan().getKind() == ValueKind::IntegerText;
  double number = 0.0;
  const NumberTextKind kind = numberTextIn(units, integer, false, &number);
  // A blank gives 0, as the getters are documented to give it.
  if (kind == NumberTextKind::Blank) return;
  // Past the range of the value the getter gives: its integer, or for the double getter
  // an I text's, which it reads as a 32-bit integer.
  bool beyond = false;
  const bool wide = std::is_same_v<T, std::int64_t>;
  if (kind == NumberTextKind::PastDouble) {
    // The double getter gives an infinity or 0 for it, an integer getter its clamp of that
    // (or 0, the right truncation of a number too small for a double).
    if constexpr (std::is_same_v<T, double>) {
      noteNumberProblem(NumberProblem::PastDouble, quoted(text, size), value);
      return;
    } else {
      if (!isBound(value)) return;
      beyond = true;
    }
  } else if (kind == NumberTextKind::NonFinite) {
    // An infinity or NaN, which the double getter gives as it is.
    beyond = !std::is_same_v<T, double> && isPastInteger<T>(number);
    if (!beyond) return;
  } else if (kind == NumberTextKind::Number) {
    if (wide && integer) {
      beyond = numberTextIn(units, true, true) != NumberTextKind::Number;  // exact
    } else if (wide) {
      beyond = isPastInteger<std::int64_t>(number);
    } else if (std::is_same_v<T, std::int32_t> || integer) {
      beyond = isPastInteger<std::int32_t>(number);
    }
    if (!beyond) return;
  }
  const std::string held = quoted(text, size);
  if (beyond) {
    noteNumberProblem(wide ? NumberProblem::Past64 : NumberProblem::Past32, held, value);
  } else {
    noteNumberProblem(integer ? NumberProblem::NotInteger : NumberProblem::NotNumber, held, value);
  }
}

template <typename T>
[[gnu::noinline]] void Tamsel::checkBinaryRange(const ValueCursor& before, T value) {
  const ValuePlan& plan = m_subfield->getPlan();
  const ValueKind kind = plan.getKind();
  const NumberProblem pastRange =
      std::is_same_v<T, std::int64_t> ? NumberProblem::Past64 : NumberProblem::Past32;
  ValueCursor at = before;
  if (kind == ValueKind::FixedPointReal || kind == ValueKind::FloatingPointReal ||
      kind == ValueKind::FloatingPointComplex) {
    double real = 0.0;
    Data::GetTypedDataGeneral(plan, at, real);
    if (isPastInteger<T>(real)) noteNumberProblem(pastRange, shownNumber(real), value);
    return;
  }
  // getIntData gives a binary integer's low 32 bits, as documented; getInt64Data clamps one
  // past 64 bits.
  if (!std::is_same_v<T, std::int64_t> ||
      (kind != ValueKind::UnsignedInteger && kind != ValueKind::SignedInteger))
    return;
  const std::uint8_t* out = nullptr;  // most significant octet first
  const int n = Data::GetDataInPlace(plan, at, m_scratch, out);
  if (n <= 0 || out == nullptr) return;
  const auto size = static_cast<std::size_t>(n);
  const std::size_t high = size > 8 ? size - 8 : 0;  // the bytes before the last 8
  const bool negative = kind == ValueKind::SignedInteger && (out[0] & 0x80) != 0;
  const std::uint8_t extension = negative ? 0xFF : 0x00;
  bool past = false;
  for (std::size_t i = 0; i < high; ++i)
    past = past || out[i] != extension;
  if (size >= 8) past = past || ((out[high] & 0x80) != 0) != negative;
  if (!past) return;
  std::string held;
  if (size <= 8) {  // unsigned: a signed one of 8 bytes at most lies within 64 bits
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size; ++i)
      bits = bits << 8 | out[i];
    held = shownNumber(bits);
  } else {
    static const char kHex[] = "0123456789abcdef";
    held = "0x";
    for (std::size_t i = 0; i < size && i < 32; ++i)
      held += std::string{kHex[out[i] >> 4], kHex[out[i] & 15]};
    if (size > 32) held += "...";
  }
  noteNumberProblem(pastRange, held, value);
}

template <typename T>
void Tamsel::noteNumberProblem(NumberProblem problem, const std::string& held, T value) {
  const bool past = problem != NumberProblem::NotNumber && problem != NumberProblem::NotInteger;
  if (!firstNaming(m_numberNamedUpTo[past ? 1 : 0])) return;
  const char* why = ", which is not a number";
  if (problem == NumberProblem::NotInteger) why = ", which is not an integer";
  if (problem == NumberProblem::Past32) why = ", which a 32-bit integer cannot hold";
  if (problem == NumberProblem::Past64) why = ", which a 64-bit integer cannot hold";
  if (problem == NumberProblem::PastDouble) why = ", which a double cannot hold";
  noteField(valueNamed(m_subfield->getLabel()) + " holds " + held + why +
            ": read as one, it gives " + shownNumber(value));
}

[[gnu::noinline]] void Tamsel::checkElementaryTexts() {
  bool texts = false;
  for (const ValuePlan& plan : m_ddf->getElementaryPlans())
    texts = texts || isReadAsText(plan);
  if (!texts || (!m_utf8 && firstNul(m_field->getData(),
                                     static_cast<std::size_t>(m_field->getLength())) == nullptr))
    return;
  ElementaryValues values(*m_ddf, *m_field);
  for (std::size_t i = 0; i < values.count(); ++i) {
    const ValuePlan& plan = values.select(i);
    if (!isReadAsText(plan)) {
      values.skip();
      continue;
    }
    const std::uint8_t* out = nullptr;
    const int n = Data::GetDataInPlace(plan, values.cursor(), m_scratch, out);
    if (n > 0)
      noteTextProblems(textProblemsOf(out, static_cast<std::size_t>(n), plan.getTextForm()), "");
  }
}

void Tamsel::noteUndescribed() {
  if (m_ddr == nullptr || !firstNaming(m_checkedUpTo)) return;
  noteField(
      "the DDR has no description of its tag, so its values cannot be read: its bytes "
      "are given as they are");
}

void Tamsel::noteFieldEnd(std::int64_t read) {
  if (!firstNaming(m_checkedUpTo)) return;
  for (const std::string& problem : fieldEndProblems(*m_field, m_ucs2, read))
    noteField(problem);
}

void Tamsel::checkElementary() {
  // The walk delivers no values of an elementary field, so its end is checked here, from
  // where the values a host reads with ElementaryValues end.
  ElementaryValues values(*m_ddf, *m_field);
  for (std::size_t i = 0; i < values.count(); ++i) {
    values.select(i);
    values.skip();
  }
  const std::int64_t read = values.bytesRead();
  if (!endsAsDescribed(m_field->getData(), m_field->getLength(), m_ucs2, read)) noteFieldEnd(read);
}

void Tamsel::noteField(const std::string& what) {
  if (!m_fieldWarnings.keepsMore()) {
    m_fieldWarnings.count(1);
    return;
  }
  // The tag is ASCII in every sound file; any other byte shows as '?'.
  std::string tag;
  for (const char16_t c : getFieldName())
    tag += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  m_fieldWarnings.add("record " + std::to_string(m_ddfile->getRecordNumber()) + " at byte offset " +
                      std::to_string(m_ddfile->getRecordOffset()) + ": field " +
                      std::to_string(m_fieldNumber - 1) + " (tag \"" + tag + "\"): " + what);
}

std::u16string Tamsel::getStringData() {
  if (!haveValue()) return std::u16string();
  const std::uint8_t* out = nullptr;
  // Bounded by the count below, so the text may stay in the file.
  const int n = Data::GetDataInPlace(m_subfield->getPlan(), m_cursor, m_scratch, out);
  if (n <= 0 || out == nullptr) return std::u16string();
  const auto length = static_cast<std::size_t>(n);
  if (m_utf8) {
    if (isReadAsText(m_subfield->getPlan()))
      noteTextProblems(textProblemsOf(out, length, TextForm::Utf8), m_subfield->getLabel());
    return CLIHelper::BSTRToString(CLIHelper::Utf8ToUtf16(out, length));
  }
  // Binary values carry no terminator, so the text is bounded by the delivered count.
  const void* nul = std::memchr(out, 0, length);
  const std::size_t textLength =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - out)
                     : length;
  if (nul != nullptr && anyNonZero(out + textLength + 1, out + length) &&
      isReadAsText(m_subfield->getPlan()))
    noteTextProblems(kMoreAfterNul, m_subfield->getLabel());
  // ISO 8859-1: byte b is U+00bb.
  return std::u16string(out, out + textLength);
}

std::u16string Tamsel::getStringDataW() {
  if (!haveValue()) return std::u16string();
  const std::uint8_t* out = nullptr;
  // RawUtf16 takes the delivered bytes only: in place they are the same.
  const int n = Data::GetDataInPlace(m_subfield->getPlan(), m_cursor, m_scratch, out);
  if (n <= 0 || out == nullptr) return std::u16string();
  if (isReadAsText(m_subfield->getPlan()))
    noteTextProblems(textProblemsOf(out, static_cast<std::size_t>(n), TextForm::Ucs2),
                     m_subfield->getLabel());
  return CLIHelper::BSTRToString(CLIHelper::RawUtf16(out, static_cast<std::size_t>(n)));
}

std::vector<std::uint8_t> Tamsel::getBinaryStringData() {
  if (!haveValue()) return {};
  const std::uint8_t* out = nullptr;
  const int n = Data::GetDataInPlace(m_subfield->getPlan(), m_cursor, m_scratch, out);
  if (n <= 0 || out == nullptr) return {};
  return std::vector<std::uint8_t>(out, out + n);
}

void Tamsel::skipSubfield() {
  if (haveValue()) Data::SkipData(m_subfield->getPlan(), m_cursor);
}

template <typename T>
void Tamsel::getTypedValue(T& value) {
  const ValueCursor before = m_cursor;
  Data::GetTypedDataGeneral(m_subfield->getPlan(), m_cursor, value);
  if (isReadAsText(m_subfield->getPlan())) {
    checkNumberText(before, value);
  } else if constexpr (!std::is_same_v<T, double>) {
    if (isBound(value) || value == 0) checkBinaryRange(before, value);  // 0: a real may be NaN
  }
}

template void Tamsel::getTypedValue(std::int32_t& value);
template void Tamsel::getTypedValue(std::int64_t& value);
template void Tamsel::getTypedValue(double& value);

std::u16string Tamsel::getFieldName() {
  // A tag of at most 7 characters, byte b as U+00bb: within the string's own storage, made
  // in place (one string returned from every path).
  const std::uint64_t tag = m_field != nullptr ? m_field->getTagKey() : 0;  // NULs after it
  std::size_t n = 0;
  while (n < kMaxTagLength && ((tag >> (8 * n)) & 0xFF) != 0)
    ++n;
  std::u16string name(n, u'\0');
  for (std::size_t i = 0; i < n; ++i)
    name[i] = static_cast<char16_t>((tag >> (8 * i)) & 0xFF);
  return name;
}

std::u16string Tamsel::getFieldDescription() {
  return m_ddf != nullptr ? narrowToHost(m_ddf->getFieldName().c_str()) : std::u16string();
}

std::int32_t Tamsel::getSubfieldType() {
  return m_subfield != nullptr ? static_cast<unsigned char>(m_subfield->getFormatControl().dataType)
                               : 0;
}

std::int32_t Tamsel::getRecordLength() {
  return m_dataRecord != nullptr ? m_dataRecord->get_RecordLength() - kLeaderLength : 0;
}

std::u16string Tamsel::getLastError() {
  if (!m_openError.empty()) return m_openError;
  if (m_ddfile) return fileMessage(m_ddfile->getLastError());
  return std::u16string();
}

std::vector<std::u16string> Tamsel::getWarnings() {
  std::vector<std::u16string> warnings;
  if (m_ddr == nullptr) return warnings;
  // The sentences are ASCII around texts of the file, which are quoted as ASCII.
  for (const std::string& sentence : m_ddr->getWarnings())
    warnings.push_back(CLIHelper::A2WBSTR(sentence.data(), static_cast<int>(sentence.size())));
  for (const std::string& sentence : m_fieldWarnings.sentences())
    warnings.push_back(CLIHelper::A2WBSTR(sentence.data(), static_cast<int>(sentence.size())));
  return warnings;
}

std::vector<std::uint8_t> Tamsel::getFieldData() {
  if (m_field == nullptr || m_field->getData() == nullptr) return {};
  const std::uint8_t* begin = m_field->getData();
  const std::uint8_t* end = m_field->getDataEnd();
  if (end > begin && end[-1] == kFieldTerminator) --end;
  return std::vector<std::uint8_t>(begin, end);
}

std::int32_t Tamsel::getFieldBytesRead() const {
  if (m_field == nullptr || m_field->getData() == nullptr || m_cursor.pData == nullptr) return 0;
  const std::ptrdiff_t read =
      m_cursor.pData - m_field->getData() + (m_cursor.bitOffset > 0 ? 1 : 0);
  return static_cast<std::int32_t>(std::min<std::ptrdiff_t>(read, m_field->getLength()));
}

std::uint32_t Tamsel::getRecordNumber() {
  return m_dataRecord != nullptr && m_ddfile ? m_ddfile->getRecordNumber() : 0;
}

std::uint32_t Tamsel::getRecordOffset() {
  return m_dataRecord != nullptr && m_ddfile ? m_ddfile->getRecordOffset() : 0;
}

const std::uint8_t* Tamsel::getRecordLeader() const {
  return m_dataRecord != nullptr ? m_dataRecord->getLeader() : nullptr;
}

char Tamsel::getLeaderIdentifier() {
  return m_dataRecord != nullptr ? m_dataRecord->getLeaderIdentifier() : '\0';
}

const DataDescriptiveRecord* Tamsel::getDataDescriptiveRecord() {
  return m_ddr;
}

const DataDescriptiveField* Tamsel::getCurrentDescription() {
  return m_ddf;
}

}  // namespace ISO8211
