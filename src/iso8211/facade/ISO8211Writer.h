#pragma once
// Creates a new ISO/IEC 8211 file: the host defines the DDR field by field (createField,
// then createStructure, setNumDimensions, setExtent and createSubfield per structure),
// creates the file, which writes the DDR, then builds and writes data records value by
// value (addRecord, addField, the set... operations, writeRecord), and closes the file,
// which cuts it to the bytes written.
//
// Results: the integer operations return 1 when they did their job, including a value cut
// or rounded as its format says (a text longer than its fixed width, a double truncated
// toward zero into an integer form or rounded to single precision), and 0 when they could
// not; getLastError() then tells why. A value a set... operation refuses (a label the field
// lacks, a variable text holding its own delimiter or a terminator, a number whose text
// does not fit its fixed width, a value that would be stored as another) is not stored,
// and the record it was meant for is not written: writeRecord returns 0 until the next
// addRecord.
// Calls that would act on an object that is not there (a structure before any field, a
// value before any addField of the current record, a record before a successful create,
// anything but close, clear, Dispose and the queries after close without init) throw
// std::logic_error naming the call. Arguments the record layout cannot hold throw
// std::invalid_argument naming the call and the argument.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ISO8211 {

class DataDescriptiveField;
class DataDescriptiveFile;
class DataDescriptiveRecord;
class DataField;
class DataRecord;
class FieldStructure;
class FileControlField;
class Subfield;

class ISO8211Writer {
 public:
  ISO8211Writer();
  ~ISO8211Writer();
  ISO8211Writer(const ISO8211Writer&) = delete;
  ISO8211Writer& operator=(const ISO8211Writer&) = delete;

  // A new, empty file object and DDR, unless one is there.
  void init();
  // Destroys the file object (without cutting the file) and any pending record.
  void clear();

  // ---- the DDR ----
  // sLabel: the tag, 1 to 7 characters, all tags of a file of one length (that of the first;
  // the directory's size of field tag). sDsc: "elementary", "vector", "array" or
  // "concatenated". sDtc: "char_string", "implicit_point", "explicit_point",
  // "explicit_point_scaled", "char_bit_string", "bit_string" or "mixed_data". sEsc: the
  // truncated escape sequence, at most 3 characters ("%/A" UCS-2 text, "%/G" UTF-8 text).
  // The name, array descriptor and format (as every text below that goes into the DDR)
  // may hold no unit terminator 0x1F, field terminator 0x1E or NUL once narrowed:
  // std::invalid_argument names the argument and the character, and nothing is defined.
  void createField(std::u16string_view sLabel, std::u16string_view sDesc,
                   std::u16string_view sArrayDesc, std::u16string_view sDsc,
                   std::u16string_view sDtc, std::u16string_view sEsc, std::u16string_view sFormat);
  // std::logic_error for an elementary field, which has its format controls only.
  void createStructure();
  // 0 for a structure stored once. It and setExtent come before the first createSubfield
  // of the structure (std::logic_error after it). A dimension given no extent is "*".
  void setNumDimensions(std::int32_t numDimensions);
  // sExtent: "*", a count, or labels separated by '!' (which may not hold '*' or '\\').
  void setExtent(std::int32_t item, std::u16string_view sExtent);
  // A label holds none of the array descriptor's separators '!', '*' and '\\' either, and
  // is not a label of the structure already (std::invalid_argument; nothing is added).
  void createSubfield(std::u16string_view sLabel, std::u16string_view sFormat);
  bool fieldExists(std::u16string_view sLabel);

  // ---- writing back what was read (before create) ----
  // The DDR leader's 24 characters, as read: the record length, base address, field
  // control length and size of field tag are made again, the entry map sizes kept where
  // they hold the DDR's numbers (else widened). std::invalid_argument unless 24 characters
  // with entry map sizes as digits.
  void setLeader(std::u16string_view sLeader);
  // The file control field "0000" (as many '0' as the tags have characters): its field
  // controls, its name and its (parent, child) tag pairs, written before the descriptions
  // defined after it. Texts as for createField; each tag of a pair as sLabel.
  void setFileControlField(std::u16string_view sFieldControls, std::u16string_view sName,
                           const std::vector<std::pair<std::u16string, std::u16string>>& tagPairs);
  // A field description from its stored texts, as a reader gives them (field controls,
  // name, array descriptor, format controls), read as a reader reads it and written as
  // it stands; its structures are those its texts give (createStructure refuses it). Field
  // controls of another length than the other descriptions' are refused.
  void createFieldFromText(std::u16string_view sLabel, std::u16string_view sFieldControls,
                           std::u16string_view sName, std::u16string_view sArrayDesc,
                           std::u16string_view sFormat);

  // Replaces a regular file or a symbolic link of that name (the link, never its target)
  // and writes the DDR with every field defined so far. 0 when the name is anything else
  // (a directory, device, FIFO or socket, left as it is), when the file cannot be made or
  // mapped, or when the DDR cannot be described; no file is then left behind and create
  // may be called again. The first 5,000,000 bytes are reserved where they can be had;
  // under a file-size limit or on a full device the file grows record by record instead.
  std::int32_t create(std::u16string_view sFileName);

  // ---- data records ----
  void addRecord();
  // The current record's leader characters, as read (after addRecord, before writeRecord):
  // its numbers are made again, its entry map sizes kept where they hold the record's
  // numbers; a leader identifier R or L is written D (every record has a leader and a
  // directory of its own). std::invalid_argument as for setLeader.
  void setRecordLeader(std::u16string_view sLeader);
  std::int32_t GetRecordCount() const { return m_recordCount; }
  // The bytes written to the file so far: the DDR and every record written; 0 before create
  // and after close.
  std::uint32_t getBytesWritten() const;
  // std::invalid_argument, adding nothing, for a tag the file's DDR does not describe: one
  // with no description, or one defined after create.
  void addField(std::u16string_view sLabel);
  // The value of an elementary field, under the first format control of its description,
  // as the set...Subfield operations of the same names put a subfield's: 0 when the field has
  // no description, and for a value they refuse. std::logic_error when the field is not
  // elementary.
  std::int32_t setIntField(std::int32_t value);
  std::int32_t setFloatField(double dValue);
  std::int32_t setBinaryField(const std::vector<std::uint8_t>& aValue);
  std::int32_t setStringField(std::u16string_view sValue);
  std::int32_t setStringFieldW(std::u16string_view sValue);
  // Bytes as they are, after the values put into the current field so far: the contents of
  // a field copied whole (its field terminator is added when the record is written).
  void setFieldData(const std::vector<std::uint8_t>& aValue);
  // The bytes put so far into field `item` of the current record (no field terminator);
  // and that field's bytes replaced by `aValue`, as setFieldData puts them, so that a
  // field copied value by value can go back as it was read; with bWhole, `aValue` is the
  // whole field, which gets no field terminator (a field read without one).
  // std::invalid_argument for an item outside the record's fields.
  std::vector<std::uint8_t> getRecordFieldData(std::int32_t item) const;
  void setRecordFieldData(std::int32_t item, const std::vector<std::uint8_t>& aValue,
                          bool bWhole = false);
  // The index argument is ignored: a value always goes after those already put into the
  // field. It is encoded under the format of the subfield the description has next, when
  // that has the label, else of the first subfield with the label (the two differ only for
  // a label that several structures have). 0, storing nothing, when the label names no
  // subfield, when a variable value holds what would end it when read back (its control's
  // delimiter, the unit terminator 0x1F, the field terminator 0x1E; in UCS-2 text a unit of
  // them, or an odd number of bytes), when a number's text does not fit a fixed width (an R
  // text may lose decimals where no text that reads back as the value fits: realTextOf in
  // iso8211/values/RealText.h tells), for a value that would begin another structure
  // inside a byte a bit string left partly used or a bit string of part of a byte in a
  // repeating structure (adjacent fixed bit strings are packed, as readers take them; readers
  // begin each structure afresh and count the repetitions of a structure in whole bytes),
  // and for a value that would be stored as another: an integer outside a binary integer of
  // fewer than 4 bytes (300 in b11, 128 in b21) or the integer half of a fixed-point value;
  // a double that an integer form (binary, fixed point, I) would not store as its whole
  // part, truncated toward zero: NaN, an infinity, one outside what an integer of fewer
  // than 4 bytes holds, else outside -2^31 .. 2^31 - 1 (an unsigned one -2^31 .. 2^32 - 1,
  // 8 bytes too); a finite double beyond single precision in a 4-byte real (b44); a text
  // with more after a code unit stored as a zero byte (the low byte of U+0100 in narrow
  // text) or after U+0000, where a reader ends it (zero units at its end alone are cut).
  // A binary integer of 4 bytes or more keeps an integer's 32 bits (-1 stores all ones in
  // b14, which getIntData reads back as -1).
  std::int32_t setIntSubfield(std::u16string_view sLabel, std::int32_t index, std::int32_t value);
  std::int32_t setFloatSubfield(std::u16string_view sLabel, std::int32_t index, double dValue);
  std::int32_t setBinarySubfield(std::u16string_view sLabel, std::int32_t index,
                                 const std::vector<std::uint8_t>& aValue);
  // One byte per code unit (its low 8 bits) up to the first zero one; UTF-8 in a "%/G"
  // field.
  std::int32_t setStringSubfield(std::u16string_view sLabel, std::int32_t index,
                                 std::u16string_view sValue);
  // Two bytes per code unit, little-endian; UTF-8 and one zero byte in a "%/G" field.
  std::int32_t setStringSubfieldW(std::u16string_view sLabel, std::int32_t index,
                                  std::u16string_view sValue);
  // Appends the record to the file. 0 when it cannot be described or the file cannot grow
  // (nothing is written; the record may be written again; getLastError names the cause,
  // such as "no space left on the device" or "the file-size limit of N bytes"), and for a
  // record already written.
  std::int32_t writeRecord();

  // Cuts the file to the bytes written and releases everything; init starts over.
  void close();
  void Dispose();

  // Why the last operation returned 0; empty after one that succeeded.
  std::u16string getLastError() const { return m_lastError; }
  // Why the last set... operation refused its value, as getLastError says it after the
  // value's name, such as `needs 7 characters as text, more than its fixed width of 6`;
  // empty unless the last operation refused a value.
  std::u16string getLastRefusal() const { return m_lastRefusal; }

  // The DDR being defined or written (null after close); the description of the field the
  // last addField added (null before one).
  const DataDescriptiveRecord* getDataDescriptiveRecord() const { return m_pDataDescriptiveRecord; }
  const DataDescriptiveField* getFieldDescription() const;

 protected:
  void Dispose(bool disposing);

 private:
  void requireFile(const char* call) const;
  void requireCreated(const char* call) const;
  // A pending record implies a created file.
  void requireRecord(const char* call) const {
    if (!m_pDataRecord) noRecord(call);
  }
  [[noreturn]] void noRecord(const char* call) const;
  DataField& requireField(const char* call) const {
    if (!m_pField) noField(call);
    return *m_pField;
  }
  [[noreturn]] static void noField(const char* call);
  FieldStructure& requireStructure(const char* call) const;
  bool isUtf8Field() const;
  std::int32_t putString(const char* call, std::u16string_view sLabel, const std::uint8_t* bytes,
                         std::size_t length);
  // setIntSubfield and setFloatSubfield as `call`: T is std::int32_t or double.
  template <typename T>
  std::int32_t putTypedSubfield(const char* call, std::u16string_view sLabel, T value);
  // setStringSubfield (wide: setStringSubfieldW) as `call`.
  std::int32_t putSubfieldText(const char* call, std::u16string_view sLabel,
                               std::u16string_view sValue, bool wide);
  // setStringField (wide: setStringFieldW) as `call`.
  std::int32_t putElementaryText(const char* call, std::u16string_view sValue, bool wide);
  // The current field, for an elementary value put by `call`, with the last error cleared;
  // null, with the refusal made, when the field has no description. std::logic_error
  // as requireField and requireElementary throw.
  DataField* elementaryField(const char* call);
  // The description of the current field, which must be elementary (std::logic_error).
  const DataDescriptiveField& requireElementary(const char* call) const;
  // The bytes the string setters put for a value: UTF-8 in a "%/G" field (with one zero
  // byte after it when wide), else the low byte of each code unit up to the first zero one
  // or (wide) two bytes a code unit up to the first U+0000; in m_value, valid until the
  // next call. `lost` is the index of that first zero unit when a unit that is not one
  // follows it (a reader would lose the rest), else npos.
  std::string_view stringBytes(std::u16string_view sValue, bool wide, std::size_t& lost);
  std::int32_t notStored(const char* call, const std::string& label);
  // 0, with the reason m_pField's encoder gives (Data::m_refusal), for a value refused.
  std::int32_t refused(const char* call, std::u16string_view sLabel);
  // Before a value is put: no error, no refusal.
  void clearErrors() {
    if (!m_lastError.empty()) m_lastError.clear();
    if (!m_lastRefusal.empty()) m_lastRefusal.clear();
  }
  std::int32_t refuse(const std::string& message);
  std::int32_t fail(std::u16string message);
  std::int32_t fail(const std::string& message);

  std::unique_ptr<DataDescriptiveFile> m_pDataDescriptiveFile;
  DataDescriptiveRecord* m_pDataDescriptiveRecord = nullptr;  // inside the file object
  DataDescriptiveField* m_DataDescriptiveField = nullptr;     // made by the last createField
  std::unique_ptr<DataRecord> m_pDataRecord;                  // the record being built
  DataField* m_pField = nullptr;                              // added by the last addField
  FieldStructure* m_pFieldStructure = nullptr;                // made by the last createStructure
  DataDescriptiveField* m_pStructureField = nullptr;          // the field it belongs to
  std::int32_t m_recordCount = 0;                             // addRecord calls since construction
  bool m_created = false;                 // the DDR of the current file object is written
  std::size_t m_writtenDescriptions = 0;  // the descriptions create wrote, first in the list
  bool m_recordStarted = false;           // the pending record's leader lies in the output
  bool m_recordWritten = false;           // the pending record reached the file
  int m_sizeOfFieldTag = 0;               // of every tag of the file; 0 before the first
  std::string m_leader;                   // the DDR leader to copy (setLeader); empty: the writer's
  std::unique_ptr<FileControlField> m_fileControl;  // to write, when set
  int m_fileControlIndex = 0;
  std::u16string m_lastError;
  std::u16string m_lastRefusal;
  std::string m_refusedValue;  // why the first value of the pending record was refused
  std::string m_value;         // the bytes of the text value being put, reused
};

}  // namespace ISO8211
