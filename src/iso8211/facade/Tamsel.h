#pragma once
// The reader: a cursor over an ISO 8211 file with four nested levels. The host opens a
// file, then calls getRecord until it returns false; for each record getField until it
// returns false; for each field getSubField until it returns false; and for each subfield
// exactly one value getter or skipSubfield, since only they move the read position past
// the value. Between field and subfield the cursor walks the structures of the field's
// description and the repetitions of a repeating structure; a repeating structure ends
// the field, whatever structures the description lists after it.
//
// Values are decoded in place in the mapped file. Everything a getter returns is a copy;
// a walk allocates nothing else. Another process that truncates the file while it is read
// kills the reader with SIGBUS, since the pages cut off are gone from the mapping;
// openCopy reads the file into memory once and is immune to that.
//
// Calls outside the order above (a value getter with no current subfield, getField before
// getRecord, anything after close without init) touch nothing that is gone: they return
// false, 0 or an empty string or array.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/description/Subfield.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class DataDescriptiveField;
class DataDescriptiveFile;
class DataDescriptiveRecord;
class DataRecord;
class Field;

class Tamsel {
 public:
  Tamsel();
  ~Tamsel();
  Tamsel(const Tamsel&) = delete;
  Tamsel& operator=(const Tamsel&) = delete;

  // Creates the file object when it is absent (after close) and resets the cursor and the
  // last error.
  void init();
  // Maps the file read-only and reads its DDR. 1 when the file was opened, 0 when it could
  // not be opened or mapped (getLastError() says why); another open may follow either way.
  // A damaged DDR, or a first record whose leader identifier is not L, still gives 1: the
  // first getRecord then returns false and getLastError() describes the damage, naming
  // record 1. The cursor starts afresh.
  int open(std::u16string_view sFilename);
  // open, from a private copy of the file's bytes read into memory at once, for a file on a
  // share or one that other programs may change: truncating or rewriting the file afterwards
  // changes nothing the reader sees. Costs the file's size in memory until close or the
  // next open. The bytes are those of the file's size at the time of the call, or fewer
  // when another process cuts the file while it is copied.
  int openCopy(std::u16string_view sFilename);
  // Releases the file; init makes the object usable again.
  void close();

  // Moves to the next data record. A later record with leader identifier L replaces the
  // DDR and is passed over. False at the end of the file, and on a damaged record, where
  // reading ends and getLastError() says what was wrong and where. Padding after the last
  // record ends the file cleanly when it is shorter than a leader (24 bytes); a longer run
  // is what a writer leaves that stopped before its next record, and is such an error.
  bool getRecord();
  // Random access: makes the next getRecord read the record that begins at byte `offset`,
  // one that getRecordOffset gave for this file, as a walk from the start reads it (under
  // the DDR in force there, with the reused leader after an R record, with its number in
  // the file). The offset of a DDR (0 rewinds) makes the next getRecord read the first
  // data record after it. There is no current record afterwards.
  //
  // Cost: from the first seek on, the reader keeps where each record it frames begins
  // (four bytes a record; a walk that never seeks keeps nothing). The first seek frames
  // the records from the start up to the offset, a later one those past the furthest
  // framed since, once each; after that a seek costs the framing of one record. Calling
  // seekRecord(0) before a walk keeps what the walk frames.
  //
  // False, with getLastError() saying why, when no sound record begins there (inside a
  // record, past the last one, a damaged record at or before it, no file open): getRecord
  // then returns false until a seek that succeeds or another open.
  bool seekRecord(std::uint32_t offset);
  // Moves to the next field of the current record; false after the last. A field whose
  // tag has no description is still delivered, with an empty description and no
  // subfields.
  bool getField();
  // Moves to the next subfield of the current field; false after the last. A field of n
  // bytes delivers at most 8n subfields (every value takes at least one bit).
  bool getSubField();

  // The current subfield's value as a 32-bit integer. A binary integer (b1x, b2x, B1x,
  // B2x) gives the low 32 bits of its value taken as a signed 32-bit integer: exact when
  // the value lies in the 32-bit signed range, and otherwise wrapped modulo 2^32, so an
  // unsigned b14 of 4,000,000,000 reads as -294,967,296 and a value of 5 to 8 bytes keeps
  // only its low 32 bits. Text numbers (I, and A read as a number) clamp to the 32-bit
  // range; reals (R, S, the binary reals and fixed-point values) truncate toward zero and
  // clamp, NaN giving 0. A bit string gives its first 32 bits. getInt64Data reads every
  // binary integer exactly.
  std::int32_t getIntData();
  double getFloatData();
  // Text up to its first NUL. In a field whose escape sequence is "%/G" the bytes are
  // UTF-8, each invalid sequence giving one U+FFFD; in any other field they are ISO 8859-1.
  std::u16string getStringData();
  // The value's bytes as little-endian UTF-16 up to the first zero unit.
  std::u16string getStringDataW();
  // The value's bytes; binary values most significant octet first.
  std::vector<std::uint8_t> getBinaryStringData();
  void skipSubfield();

  std::u16string getFieldName();         // the current field's tag
  std::u16string getFieldDescription();  // the name the DDR gives the current field
  // The current subfield's label, and its format control as text, such as b14: the texts
  // made with the subfield, so that asking costs nothing and copying them a short string.
  // Each stays as it is while the DDR that describes the subfield is in force (until open,
  // close, or a getRecord that meets a later DDR); without a current subfield, empty.
  const std::u16string& getSubfieldName() const {
    return m_subfield != nullptr ? m_subfield->getHostLabel() : m_noText;
  }
  const std::u16string& getFormatString() const {
    return m_subfield != nullptr ? m_subfield->getHostFormatString() : m_noText;
  }
  // The data type code of the current subfield's format control as its character code:
  // 48 to 53 for '0' to '5', 0 for X.
  std::int32_t getSubfieldType();
  // Repetitions of the current structure when it repeats, else 0; and the index of the
  // current repetition, from 0.
  std::int32_t getNumRepeats() const { return m_numRepeats; }
  std::int32_t getRepeatIndex() const { return m_repeatIndex; }
  // The current record's length less the 24 bytes of its leader.
  std::int32_t getRecordLength();

  // ---- additions for hosts and tools ----
  // Empty while all is well and at the end of the file. After open returns 0, a sentence
  // naming the path and why it could not be opened or mapped. After a damaged record (the
  // DDR included), what was wrong, the record number and its byte offset.
  std::u16string getLastError();
  // The current subfield's value as a 64-bit integer: exact for every binary integer
  // (signed and unsigned, 1 to 8 bytes, either octet order) and for I text of up to 18
  // digits. What lies outside the 64-bit signed range clamps to it: an unsigned 8-byte
  // value above 2^63 - 1, a 9-byte binary form, longer text; reals truncate toward zero
  // and clamp, NaN giving 0. Bit strings give their first 64 bits, as getIntData gives 32.
  std::int64_t getInt64Data();
  // What the current DDR holds that cannot be read as written, one plain sentence per
  // problem naming the field and the text at fault, such as
  // `field C3IL: 4 labels but 2 format controls in "(b11,{3b24})"`: a format control that
  // does not parse, format controls that do not match the labels in number, a data
  // structure or data type code outside its range, a field control length of 00, a tag
  // that more than one description has (which one reads a field then depends on the fields
  // read before it: a cyclic search from the description last found). The
  // values of such a field are decoded all the same, and may not be those its writer
  // meant. Empty for a sound DDR and without one; reset by open and by a later DDR of the
  // file. At most 100 sentences, then one with the count of the rest.
  //
  // After them, what the walk has found in the data fields it read, naming the record, its
  // byte offset and the field: a field whose tag the DDR does not describe (getField gives
  // it with no subfields), a field that does not end with a field terminator (a directory
  // entry edited or written wrong: its values are read from all its bytes, and may be
  // shifted), bytes after a field's values that its description does not describe (a
  // repetition cut short among them), and values that take more bytes than the field holds
  // before its terminator (the last of them cut short, or given as 0 or empty). A field of
  // structures is checked when getSubField returns false for it, after a getter or
  // skipSubfield for each of its subfields; an elementary field (whose values
  // ElementaryValues reads) when getField reaches it. Also, once a field, an A, I, R or S
  // value that holds bytes other than NULs after its first NUL, which the getters leave out
  // (they end a text, and atoi and atof a number, at its NUL), and one in a "%/G" field
  // holding bytes that are not UTF-8, which getStringData gives as U+FFFD: found by the
  // getter that reads it, and for an elementary field by getField. Also, once a field, a
  // value whose number a number getter gives other than it is stored: an I, R or S text
  // that is not a number (`"12x34"` in an I(5), which getIntData reads as 12), and a number
  // past what the getter gives, which it clamps (99999999999 in an I(11), which getIntData
  // and getFloatData read through a 32-bit integer, as 2147483647; a real past the integer
  // getter's range, or a NaN, which it gives as 0; a binary integer past 64 bits through
  // getInt64Data; an R or S text past a double's, such as "1e999"). A blank, which gives 0,
  // is no problem, nor an infinity or NaN in R text read by getFloatData, nor a real
  // truncated toward zero, nor an A text read as a number, nor the low 32 bits getIntData
  // gives of a binary integer. Reset by open; a field
  // at or before the furthest one named (seekRecord) adds nothing. At most 100 sentences,
  // then one with the count of the rest.
  std::vector<std::u16string> getWarnings();
  // The current field's bytes without its field terminator, so that a host can read an
  // elementary field such as a record identifier, which has no subfields. Empty without a
  // current field.
  std::vector<std::uint8_t> getFieldData();
  // How many bytes of the current field, from its first, the values read so far take (a
  // byte that a bit string uses part of counts whole): after its last value, the bytes its
  // values cover. 0 without a current field.
  std::int32_t getFieldBytesRead() const;
  // Of the current record: its number in the file (the DDR is record 1), the offset of its
  // first byte, and its leader identifier. 0 (and NUL) without a current record.
  std::uint32_t getRecordNumber();
  std::uint32_t getRecordOffset();
  char getLeaderIdentifier();
  // The open file's DDR, for tools that list the field descriptions; the description of
  // the current field; the current subfield, with its format control and plan. Null when
  // there is none. Valid until the next getRecord, open or close.
  const DataDescriptiveRecord* getDataDescriptiveRecord();
  const DataDescriptiveField* getCurrentDescription();
  // The current data record (its leader among it) and the current field of it; null
  // without one.
  const DataRecord* getCurrentRecord() const { return m_dataRecord; }
  // The current data record's leader as stored, its 24 bytes; null without one.
  const std::uint8_t* getRecordLeader() const;
  const Field* getCurrentField() const { return m_field; }
  const Subfield* getCurrentSubfield() const { return m_subfield; }
  const FormatControl* getFormatControl();

 private:
  // Decodes the current field, and the fields of a walk, from the reader's own framing.
  friend class BatchDecoder;

  void resetCursor();
  void leaveRecord();
  int openFile(std::u16string_view sFilename, int mode);
  // Inline in the .cpp: getField enters every field's first structure.
  inline void enterStructure(int item);
  // getSubField past the end of a run, and wherever it returns false.
  bool nextSubField();
  // getSubField's false at the end of the current field. A field whose values end where
  // its terminator begins is as described; any other is named out of line.
  bool endOfField() {
    // From where the values end (a byte a bit string took part of counted whole), the rest
    // of the field is its terminator.
    const std::uint8_t* end = m_cursor.pData + (m_cursor.bitOffset != 0 ? 1 : 0);
    if (m_cursor.pData != nullptr && !endsAsDescribed(end, m_cursor.pEnd - end, m_ucs2, 0))
      noteFieldEnd(getFieldBytesRead());
    return false;
  }
  // What is wrong with the current field's end, its values having taken `read` bytes.
  void noteFieldEnd(std::int64_t read);
  // Whether an elementary field's values end where its terminator begins.
  void checkElementary();
  void noteUndescribed();
  // Whether the current field is named for the first time by the check whose last named
  // field `namedUpTo` keeps (and from now on it has been).
  bool firstNaming(std::uint64_t& namedUpTo);
  void noteField(const std::string& what);
  // What a text value holds that the getters leave out or change (kMoreAfterNul, kNotUtf8); each
  // problem named once a field. checkNumberText: of the value read as a number from
  // `before`, given as `value`, which for an I, R or S text is also named where it is not
  // the text's number (checkNumber).
  void noteTextProblems(unsigned problems, const std::string& label);
  template <typename T>
  void checkNumberText(const ValueCursor& before, T value);
  template <typename T>
  void checkNumber(const std::uint8_t* text, std::size_t size, T value);
  // Of a binary value from `before` whose integer getter gave `value`, one of its bounds or
  // 0: whether the number lies past them (a NaN among them).
  template <typename T>
  void checkBinaryRange(const ValueCursor& before, T value);
  // Why a number getter's value is not the number a value holds: its text is none, or the
  // number lies past the getter's 32- or 64-bit integer or double.
  enum class NumberProblem : std::uint8_t { NotNumber, NotInteger, Past32, Past64, PastDouble };
  // Names, once a field and kind (no number, past the range), a number getter's `value` of
  // a value that holds `held`, as the sentence shows it.
  template <typename T>
  void noteNumberProblem(NumberProblem problem, const std::string& held, T value);
  // The texts of an elementary field, which the walk does not deliver, checked at getField.
  void checkElementaryTexts();
  // Opens the run of the subfields from `index` on that the current repetition and
  // m_valuesLeft allow; startRun also delivers the first of them.
  void openRun(std::int32_t index);
  void startRun(std::int32_t index);
  bool haveValue() const { return m_subfield != nullptr && m_cursor.pData != nullptr; }
  // The getters' conversions of every value but a whole-byte integer (ValuePlan::takeInteger).
  template <typename T>
  void getTypedValue(T& value);
  template <typename T>
  T getTyped();

  std::unique_ptr<DataDescriptiveFile> m_ddfile;
  const DataDescriptiveRecord* m_ddr = nullptr;
  std::size_t m_ddrCursor = 0;  // the reader's cursor of DDR lookups
  std::uint64_t m_ddrRead = 0;  // the DDR's getReadCount() the cursor is of
  const DataRecord* m_dataRecord = nullptr;
  const Field* m_field = nullptr;
  const DataDescriptiveField* m_ddf = nullptr;
  // Where decoding stands in the current field: the read position (the first byte of the
  // next subfield value), one past the field's terminator, the bits used of the byte.
  ValueCursor m_cursor;
  const FieldStructure* m_fieldStructure = nullptr;
  const Subfield* m_subfield = nullptr;
  // The run: subfields of the current repetition that getSubField may still deliver one
  // after the other with no other test, from m_runNext to m_subFieldIndex - 1.
  // m_subFieldIndex and m_valuesLeft already count the whole run, so that every other
  // step sees them as if the run had been delivered; none is taken while m_runNext is
  // below m_subFieldIndex. kNoRun when no run is open.
  static constexpr std::int32_t kNoRun = INT32_MAX;
  std::int32_t m_runNext = kNoRun;
  std::vector<std::uint8_t> m_scratch;  // bytes of values that are not delivered in place
  const std::u16string m_noText;        // what the text getters give without a subfield
  std::int32_t m_numFields = 0;
  std::int32_t m_fieldNumber = 0;
  std::int32_t m_numRepeats = 0;
  std::int32_t m_subFieldIndex = 0;
  std::int32_t m_repeatIndex = 0;
  std::int32_t m_numSubFields = 0;
  std::int32_t m_numFieldStructures = 0;
  std::int32_t m_fieldStructureNumber = 0;
  std::int64_t m_valuesLeft = 0;  // subfields the current field may still deliver
  bool m_utf8 = false;            // the current field's escape sequence is "%/G"
  bool m_ucs2 = false;            // "%/A": UCS-2 text, a two-byte field terminator
  std::u16string m_openError;
  // What noteFieldEnd found, and the record offset and field number of the last field it
  // named: a field at or before it is not named again.
  ProblemList m_fieldWarnings;
  std::uint64_t m_checkedUpTo = 0;
  std::uint64_t m_textNamedUpTo[2] = {0, 0};  // the same, of each TextProblem
  // The same, of a number text that is no number, and of one past the getter's range.
  std::uint64_t m_numberNamedUpTo[2] = {0, 0};
};

// Inline: a walk calls these once for every subfield.

inline bool Tamsel::getSubField() {
  // The next subfield of the current run, or the first of the next repetition; every
  // other step out of line.
  if (m_runNext < m_subFieldIndex) {
    m_subfield = &m_fieldStructure->getSubfield(m_runNext);
    ++m_runNext;
    return true;
  }
  if (m_fieldStructure != nullptr && m_valuesLeft > 0 && m_fieldStructure->IsRepeating() &&
      m_numSubFields > 0 && m_repeatIndex < m_numRepeats - 1 && m_subFieldIndex >= m_numSubFields) {
    ++m_repeatIndex;
    startRun(0);
    return true;
  }
  // The end of a field whose repeating structure has delivered its last repetition, as
  // nextSubField would find it.
  if (m_fieldStructure != nullptr && m_fieldStructure->IsRepeating() &&
      m_repeatIndex == m_numRepeats - 1 && m_subFieldIndex >= m_numSubFields &&
      m_subFieldIndex >= m_fieldStructure->getNumSubfields()) {
    ++m_repeatIndex;
    return endOfField();
  }
  return nextSubField();
}

// The fields of the record (and the descriptions they were bound to) are gone or about to
// go: nothing may point at them any more. Inline, so that getField, which sets most of
// these again, stores them once.
inline void Tamsel::leaveRecord() {
  m_field = nullptr;
  m_ddf = nullptr;
  m_cursor = ValueCursor();
  m_fieldStructure = nullptr;
  m_subfield = nullptr;
  m_runNext = kNoRun;
  m_utf8 = false;
  m_ucs2 = false;
}

inline void Tamsel::openRun(std::int32_t index) {
  const std::int64_t left = m_numSubFields - index;
  const auto n = static_cast<std::int32_t>(left < m_valuesLeft ? left : m_valuesLeft);
  m_subFieldIndex = index + n;
  m_valuesLeft -= n;
  m_runNext = index;
}

inline void Tamsel::startRun(std::int32_t index) {
  openRun(index);
  m_subfield = &m_fieldStructure->getSubfield(index);
  ++m_runNext;
}

// A whole-byte integer here, every other value out of line.
template <typename T>
inline T Tamsel::getTyped() {
  T value = 0;
  if (!haveValue()) return value;
  std::int64_t integer = 0;
  if (m_subfield->getPlan().takeInteger(m_cursor, integer)) return static_cast<T>(integer);
  getTypedValue(value);
  return value;
}

inline std::int32_t Tamsel::getIntData() {
  return getTyped<std::int32_t>();
}

inline std::int64_t Tamsel::getInt64Data() {
  return getTyped<std::int64_t>();
}

inline double Tamsel::getFloatData() {
  return getTyped<double>();
}

inline const FormatControl* Tamsel::getFormatControl() {
  return m_subfield != nullptr ? &m_subfield->getFormatControl() : nullptr;
}

}  // namespace ISO8211
