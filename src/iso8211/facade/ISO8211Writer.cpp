// The writer facade: host strings become narrow text here, and each call is checked against
// the state it needs before it reaches the objects below.

#include "iso8211/facade/ISO8211Writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "iso8211/datarecords/DataField.h"
#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/records/DataDescriptiveFile.h"

namespace ISO8211 {

namespace {

using CLIHelper::StringToCComBSTR;
using CLIHelper::StringToStlString;

constexpr int kSizeOfFieldTag = 4;            // the tags of a file, unless its first is other
constexpr int kEscapeLength = 3;              // field-control positions 7 to 9
constexpr std::int32_t kMaxDimensions = 511;  // a reader splits a descriptor into 512 levels

struct Keyword {
  std::u16string_view text;
  char code;
};

constexpr Keyword kDataStructures[] = {
    {u"elementary", '0'}, {u"vector", '1'}, {u"array", '2'}, {u"concatenated", '3'}};
constexpr Keyword kDataTypes[] = {{u"char_string", '0'},     {u"implicit_point", '1'},
                                  {u"explicit_point", '2'},  {u"explicit_point_scaled", '3'},
                                  {u"char_bit_string", '4'}, {u"bit_string", '5'},
                                  {u"mixed_data", '6'}};

template <std::size_t N>
char keywordCode(const Keyword (&table)[N], std::u16string_view text) {
  for (const Keyword& k : table)
    if (k.text == text) return k.code;
  return '\0';
}

std::string callName(const char* call) {
  return std::string("ISO8211Writer::") + call;
}

[[noreturn]] void invalid(const char* call, const char* argument, const std::string& why) {
  throw std::invalid_argument(callName(call) + ": " + argument + " " + why);
}

// A tag narrowed as StringToStlString narrows it: at most 7 characters, NUL-terminated.
struct TagText {
  char text[kMaxTagLength + 1] = {};
  std::uint64_t key = 0;  // packed as packTag packs it
  const char* c_str() const { return text; }
};

// Why checkedTag refuses sLabel, as std::invalid_argument naming the call.
[[noreturn]] void badTag(const char* call, std::u16string_view sLabel, int size) {
  const std::string tag = StringToStlString(sLabel);
  if (tag.empty() || tag.size() > static_cast<std::size_t>(kMaxTagLength) ||
      tag.find('\0') != std::string::npos)
    invalid(call, "sLabel", "must be 1 to 7 characters, got \"" + std::string(tag.c_str()) + "\"");
  invalid(call, "sLabel",
          "\"" + tag + "\" has " + std::to_string(tag.size()) +
              " characters, but the tags of this file have " + std::to_string(size));
}

// checkedTag for any tag but one of four code units that narrow to four characters.
[[gnu::noinline]] TagText checkedTagSlowly(const char* call, std::u16string_view sLabel,
                                           int& size) {
  TagText tag;
  const std::size_t n = sLabel.size();
  bool bad = n == 0 || n > static_cast<std::size_t>(kMaxTagLength) ||
             (size != 0 && n != static_cast<std::size_t>(size));
  for (std::size_t i = 0; !bad && i < n; ++i) {
    const auto byte = static_cast<std::uint8_t>(sLabel[i] & 0xFF);
    tag.text[i] = static_cast<char>(byte);
    tag.key |= std::uint64_t{byte} << (8 * i);  // made here, not loaded from the bytes stored
    bad = byte == 0;
  }
  if (bad) badTag(call, sLabel, size);
  size = static_cast<int>(n);
  return tag;
}

// A tag as the directory holds it: 1 to 7 characters, no NUL inside, all of one file of
// one size, the size of field tag (`size`, set by the first tag when 0).
inline TagText checkedTag(const char* call, std::u16string_view sLabel, int& size) {
  if (sLabel.size() == 4 && (size == 0 || size == 4)) {
    // Nearly every tag: the low bytes of the four code units gathered at once, and taken
    // when none is 0.
    std::uint64_t units = 0;
    std::memcpy(&units, sLabel.data(), sizeof units);
    std::uint64_t key = units & 0x00FF00FF00FF00FFULL;
    key = (key | key >> 8) & 0x0000FFFF0000FFFFULL;
    key = (key | key >> 16) & 0xFFFFFFFFULL;
    if (((key - 0x01010101U) & ~key & 0x80808080U) == 0) {
      TagText tag;
      tag.key = key;
      storeLittle64(tag.text, key);  // the four characters, then NULs
      size = 4;
      return tag;
    }
  }
  return checkedTagSlowly(call, sLabel, size);
}

// The one field control length of the DDR's leader serves every description: a new one's
// field controls must have the length of those defined before.
void checkFieldControlLength(const char* call, const char* argument,
                             const DataDescriptiveRecord& ddr, int length) {
  if (ddr.getNumDescriptions() == 0) return;
  const int other = ddr.getDescription(0).getFieldControlLength();
  if (other != length)
    invalid(call, argument,
            "makes field controls of " + std::to_string(length) +
                " characters, but the DDR's other descriptions have " + std::to_string(other) +
                " (the DDR leader gives one field control length)");
}

// A character that a text of the DDR cannot hold: its name, and what it would do there.
// Every text ends at a terminator (and at NUL in memory); a label also ends at the array
// descriptor's separators.
struct DdrCharacter {
  char c;
  bool labelOnly;
  const char* name;
  const char* effect;
};
constexpr DdrCharacter kDdrCharacters[] = {
    {'\0', false, "NUL 0x00", "which would end it"},
    {0x1F, false, "the unit terminator 0x1F", "which would end it in the DDR"},
    {0x1E, false, "the field terminator 0x1E", "which would end the description"},
    {'!', true, "'!'", "which separates labels in the array descriptor"},
    {'*', true, "'*'", "which marks a repeating structure in the array descriptor"},
    {'\\', true, "'\\'", "which separates structures in the array descriptor"},
};

// A text laid into the DDR as it is: a name, descriptor, format or extent, or (label) a
// subfield label. Refused naming the call, the argument and the character.
void checkDdrText(const char* call, const char* argument, const std::string& text,
                  bool label = false) {
  // A reader takes labels apart at their separators and passes over white space before
  // each: a label must keep a first character of its own.
  if (label && text.empty()) invalid(call, argument, "is empty");
  if (label && std::strchr(" \t\n\v\f\r", text[0]) != nullptr)
    invalid(call, argument, "begins with white space, which readers pass over");
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const DdrCharacter& d : kDdrCharacters) {
      if (text[i] != d.c || (d.labelOnly && !label)) continue;
      invalid(call, argument,
              std::string("holds ") + d.name + " at character " + std::to_string(i + 1) + ", " +
                  d.effect);
    }
  }
}

// A format text as a reader will parse it: refused with the first problem the parse meets.
// Returns the number of controls it spells.
std::uint64_t checkFormatText(const char* call, const std::string& text) {
  const FormatReport report = FormatControls::CheckText(text);
  if (!report.problems.empty())
    invalid(call, "sFormat", "cannot be read: " + report.problems.sentences().front());
  return report.controls;
}

int checkedLength(const char* call, const char* argument, std::size_t length) {
  if (length > static_cast<std::size_t>(INT_MAX)) invalid(call, argument, "is longer than 2 GiB");
  return static_cast<int>(length);
}

// Whether a code unit from `from` on has a bit of `mask` set.
bool anyUnitAfter(std::u16string_view units, std::size_t from, char16_t mask) {
  for (std::size_t i = from; i < units.size(); ++i)
    if ((units[i] & mask) != 0) return true;
  return false;
}

// The refusal of a text whose unit at `lost` stringBytes found with more text after it.
PutRefusal lostText(std::u16string_view sValue, bool wide, bool utf8, std::size_t lost) {
  PutRefusal refusal;
  refusal.kind = PutRefusal::kZeroInside;
  refusal.text = utf8 ? TextForm::Utf8 : wide ? TextForm::Ucs2 : TextForm::Narrow;
  refusal.unit = static_cast<std::uint16_t>(sValue[lost]);
  refusal.at = static_cast<std::int32_t>(std::min<std::size_t>(lost, INT32_MAX));
  return refusal;
}

}  // namespace

ISO8211Writer::ISO8211Writer() {
  init();
}

ISO8211Writer::~ISO8211Writer() {
  clear();
}

void ISO8211Writer::init() {
  if (m_pDataDescriptiveFile) return;
  m_pDataDescriptiveFile = std::make_unique<DataDescriptiveFile>();
  m_pDataDescriptiveRecord = &m_pDataDescriptiveFile->getDataDescriptiveRecord();
  m_created = false;
  m_sizeOfFieldTag = 0;
  m_leader.clear();
  m_fileControl.reset();
}

void ISO8211Writer::clear() {
  // The record and every borrowed pointer go with the file object: none of them may be
  // followed once it is gone.
  m_pField = nullptr;
  m_pDataRecord.reset();
  m_recordStarted = false;
  m_recordWritten = false;
  m_pFieldStructure = nullptr;
  m_pStructureField = nullptr;
  m_DataDescriptiveField = nullptr;
  m_pDataDescriptiveRecord = nullptr;
  m_pDataDescriptiveFile.reset();
  m_created = false;
}

void ISO8211Writer::close() {
  if (m_pDataDescriptiveFile) m_pDataDescriptiveFile->Close();
  clear();
}

void ISO8211Writer::Dispose() {
  Dispose(true);
}

void ISO8211Writer::Dispose(bool disposing) {
  if (disposing) clear();
}

// ---- state checks ----

void ISO8211Writer::requireFile(const char* call) const {
  if (!m_pDataDescriptiveFile)
    throw std::logic_error(callName(call) + ": the writer is closed; call init first");
}

void ISO8211Writer::requireCreated(const char* call) const {
  requireFile(call);
  if (!m_created) throw std::logic_error(callName(call) + ": no file has been created");
}

void ISO8211Writer::noRecord(const char* call) const {
  requireCreated(call);
  throw std::logic_error(callName(call) + ": no record has been added since create");
}

void ISO8211Writer::noField(const char* call) {
  throw std::logic_error(callName(call) + ": no field has been added to the current record");
}

FieldStructure& ISO8211Writer::requireStructure(const char* call) const {
  requireFile(call);
  if (!m_pFieldStructure)
    throw std::logic_error(callName(call) + ": no structure has been created");
  return *m_pFieldStructure;
}

std::int32_t ISO8211Writer::fail(std::u16string message) {
  m_lastError = std::move(message);
  return 0;
}

std::int32_t ISO8211Writer::fail(const std::string& message) {
  return fail(std::u16string(message.begin(), message.end()));
}

// ---- the DDR ----

void ISO8211Writer::createField(std::u16string_view sLabel, std::u16string_view sDesc,
                                std::u16string_view sArrayDesc, std::u16string_view sDsc,
                                std::u16string_view sDtc, std::u16string_view sEsc,
                                std::u16string_view sFormat) {
  static constexpr char kCall[] = "createField";
  requireFile(kCall);
  const TagText tag = checkedTag(kCall, sLabel, m_sizeOfFieldTag);
  char controls[FieldControl::kLength] = {'\0', '\0', '0', '0', ';', '&', ' ', ' ', ' '};
  if (sEsc.size() > static_cast<std::size_t>(kEscapeLength))
    invalid(kCall, "sEsc", "is longer than 3 characters");
  for (std::size_t k = 0; k < sEsc.size(); ++k) {
    controls[6 + k] = static_cast<char>(sEsc[k] & 0xFF);
    if (controls[6 + k] == '\0') invalid(kCall, "sEsc", "holds a character whose low byte is 0");
  }
  controls[0] = keywordCode(kDataStructures, sDsc);
  if (controls[0] == '\0')
    invalid(kCall, "sDsc", "\"" + StringToStlString(sDsc) + "\" is not a data structure keyword");
  controls[1] = keywordCode(kDataTypes, sDtc);
  if (controls[1] == '\0')
    invalid(kCall, "sDtc", "\"" + StringToStlString(sDtc) + "\" is not a data type keyword");

  const std::string name = StringToStlString(sDesc);
  const std::string arrayDescriptor = StringToStlString(sArrayDesc);
  const std::string format = StringToStlString(sFormat);
  checkDdrText(kCall, "sDesc", name);
  checkDdrText(kCall, "sArrayDesc", arrayDescriptor);
  checkDdrText(kCall, "sFormat", format);
  // An elementary field is written with this text; any other with the text its
  // structures make, checked subfield by subfield.
  if (controls[0] == '0' && checkFormatText(kCall, format) > 1)
    invalid(kCall, "sFormat",
            "\"" + format +
                "\" gives an elementary field, which holds one value, more than one "
                "format control");
  checkFieldControlLength(kCall, "sDsc", *m_pDataDescriptiveRecord, FieldControl::kLength);
  m_DataDescriptiveField = &m_pDataDescriptiveRecord->addField(
      tag.c_str(), FieldControl(std::string_view(controls, sizeof controls)), name.c_str(),
      arrayDescriptor.c_str(), format.c_str());
}

void ISO8211Writer::createStructure() {
  static constexpr char kCall[] = "createStructure";
  requireFile(kCall);
  if (!m_DataDescriptiveField)
    throw std::logic_error(callName(kCall) + ": no field has been created");
  // The DDR describes an elementary field by its format controls alone: structures would
  // take values the file could not give back.
  if (m_DataDescriptiveField->getFieldControl().isElementary())
    throw std::logic_error(callName(kCall) + ": field \"" + m_DataDescriptiveField->getTag() +
                           "\" is elementary and has no structures");
  if (m_DataDescriptiveField->isStored())
    throw std::logic_error(callName(kCall) + ": field \"" + m_DataDescriptiveField->getTag() +
                           "\" was defined from its text, which gives its structures");
  m_pFieldStructure = &m_DataDescriptiveField->addStructure();
  m_pStructureField = m_DataDescriptiveField;
}

void ISO8211Writer::setNumDimensions(std::int32_t numDimensions) {
  static constexpr char kCall[] = "setNumDimensions";
  FieldStructure& structure = requireStructure(kCall);
  if (numDimensions < 0) invalid(kCall, "numDimensions", "is negative");
  if (numDimensions > kMaxDimensions) invalid(kCall, "numDimensions", "is above 511");
  if (structure.getNumSubfields() > 0)
    throw std::logic_error(callName(kCall) + ": the structure has subfields already");
  structure.setNumDimensions(numDimensions);
}

void ISO8211Writer::setExtent(std::int32_t item, std::u16string_view sExtent) {
  static constexpr char kCall[] = "setExtent";
  FieldStructure& structure = requireStructure(kCall);
  const std::int32_t dimensions = structure.getNumLevels() - 1;
  if (item < 0 || item >= dimensions)
    invalid(kCall, "item",
            std::to_string(item) + " is outside the " +
                std::to_string(dimensions < 0 ? 0 : dimensions) + " dimensions of the structure");
  if (structure.getNumSubfields() > 0)
    throw std::logic_error(callName(kCall) + ": the structure has subfields already");
  const std::string extent = StringToStlString(sExtent);
  // "*" and a count go in as "*"; any other text, labels, as it is.
  const bool labels = !extent.empty() && extent[0] != '*' && (extent[0] < '0' || extent[0] > '9');
  checkDdrText(kCall, "sExtent", extent);
  for (std::size_t begin = 0; labels && begin <= extent.size();) {
    const std::size_t end = std::min(extent.find('!', begin), extent.size());
    checkDdrText(kCall, "sExtent", extent.substr(begin, end - begin), true);
    begin = end + 1;
  }
  structure.setExtent(item, extent.c_str());
}

void ISO8211Writer::createSubfield(std::u16string_view sLabel, std::u16string_view sFormat) {
  static constexpr char kCall[] = "createSubfield";
  FieldStructure& structure = requireStructure(kCall);
  if (structure.getNumLevels() < 1)
    throw std::logic_error(callName(kCall) + ": setNumDimensions has not been called");
  const std::string label = StringToStlString(sLabel);
  const std::string format = StringToStlString(sFormat);
  checkDdrText(kCall, "sLabel", label, true);
  checkDdrText(kCall, "sFormat", format);
  const std::string problem = FormatControls::ControlProblem(format);
  if (!problem.empty()) invalid(kCall, "sFormat", "cannot be read: " + problem);
  // The control as the structure's format text will spell it, with its delimiter, must
  // read back too: a delimiter that is a bracket would unbalance the text.
  checkFormatText(kCall,
                  "(" +
                      FormatControls::FormatToString(
                          FormatControls::ParseControl(format, structure.getFieldControl()), true) +
                      ")");
  for (int i = 0; i < structure.getNumSubfields(); ++i) {
    if (structure.getSubfield(i).getLabel() == label)
      invalid(kCall, "sLabel", "\"" + label + "\" is a label of this structure already");
  }
  // The field controls of the field the structure belongs to, which its description is
  // written with, whichever field was created last.
  structure.addSubField(label.c_str(), format.c_str());
  m_pStructureField->makePlans();
  // The description may be one that records are written with (a subfield added after
  // create): its order of values is taken again.
  if (m_pDataRecord) m_pDataRecord->forgetExpectedValues();
}

bool ISO8211Writer::fieldExists(std::u16string_view sLabel) {
  if (!m_pDataDescriptiveRecord) return false;
  return m_pDataDescriptiveRecord->getDataDescriptiveField(StringToStlString(sLabel).c_str()) !=
         nullptr;
}

// The 24 characters of a leader to copy: its numbers are made again, so only the entry
// map (sizes as digits) must be sound.
std::string checkedLeader(const char* call, std::u16string_view sLeader) {
  std::string leader = StringToStlString(sLeader);
  if (leader.size() != static_cast<std::size_t>(kLeaderLength))
    invalid(call, "sLeader", "must be 24 characters, got " + std::to_string(leader.size()));
  for (int i : {20, 21, 23})
    if (leader[static_cast<std::size_t>(i)] < '0' || leader[static_cast<std::size_t>(i)] > '9')
      invalid(call, "sLeader",
              "gives entry map sizes that are not digits: \"" + leader.substr(20) + "\"");
  return leader;
}

void ISO8211Writer::setLeader(std::u16string_view sLeader) {
  static constexpr char kCall[] = "setLeader";
  requireFile(kCall);
  if (m_created) throw std::logic_error(callName(kCall) + ": the file has been created already");
  m_leader = checkedLeader(kCall, sLeader);
  m_leader[6] = 'L';
}

void ISO8211Writer::setFileControlField(
    std::u16string_view sFieldControls, std::u16string_view sName,
    const std::vector<std::pair<std::u16string, std::u16string>>& tagPairs) {
  static constexpr char kCall[] = "setFileControlField";
  requireFile(kCall);
  if (m_created) throw std::logic_error(callName(kCall) + ": the file has been created already");
  const std::string controls = StringToStlString(sFieldControls);
  const std::string name = StringToStlString(sName);
  checkDdrText(kCall, "sFieldControls", controls);
  checkDdrText(kCall, "sName", name);
  std::vector<TagPair> pairs;
  int size = m_sizeOfFieldTag;
  for (const auto& pair : tagPairs) {
    TagPair p{StringToStlString(pair.first), StringToStlString(pair.second)};
    checkDdrText(kCall, "tagPairs", p.parent);
    checkDdrText(kCall, "tagPairs", p.child);
    // The pairs are read back as tags of the size of field tag.
    checkedTag(kCall, pair.first, size);
    checkedTag(kCall, pair.second, size);
    pairs.push_back(std::move(p));
  }
  m_sizeOfFieldTag = size;
  if (!m_fileControl) m_fileControl = std::make_unique<FileControlField>();
  m_fileControl->define(controls, name, std::move(pairs));
  m_fileControlIndex = static_cast<int>(m_pDataDescriptiveRecord->getNumDescriptions());
}

void ISO8211Writer::createFieldFromText(std::u16string_view sLabel,
                                        std::u16string_view sFieldControls,
                                        std::u16string_view sName, std::u16string_view sArrayDesc,
                                        std::u16string_view sFormat) {
  static constexpr char kCall[] = "createFieldFromText";
  requireFile(kCall);
  const std::string controls = StringToStlString(sFieldControls);
  const std::string name = StringToStlString(sName);
  const std::string descriptor = StringToStlString(sArrayDesc);
  const std::string format = StringToStlString(sFormat);
  checkDdrText(kCall, "sFieldControls", controls);
  checkDdrText(kCall, "sName", name);
  checkDdrText(kCall, "sArrayDesc", descriptor);
  checkDdrText(kCall, "sFormat", format);
  if (controls.size() > 99) invalid(kCall, "sFieldControls", "is longer than 99 characters");
  checkFieldControlLength(kCall, "sFieldControls", *m_pDataDescriptiveRecord,
                          static_cast<int>(controls.size()));
  int size = m_sizeOfFieldTag;
  const TagText tag = checkedTag(kCall, sLabel, size);
  // Laid out as readers take it apart: a unit terminator after the name, and one after
  // the descriptor when formats follow; none where nothing follows.
  std::string text = controls + name;
  if (!descriptor.empty() || !format.empty())
    text += static_cast<char>(kUnitTerminator) + descriptor;
  if (!format.empty()) text += static_cast<char>(kUnitTerminator) + format;
  m_sizeOfFieldTag = size;
  m_DataDescriptiveField = &m_pDataDescriptiveRecord->addStoredField(
      tag.c_str(), reinterpret_cast<const std::uint8_t*>(text.data()),
      static_cast<std::int32_t>(text.size()), static_cast<int>(controls.size()));
}

void ISO8211Writer::setRecordLeader(std::u16string_view sLeader) {
  static constexpr char kCall[] = "setRecordLeader";
  requireRecord(kCall);
  std::string leader = checkedLeader(kCall, sLeader);
  leader[23] =
      static_cast<char>('0' + (m_sizeOfFieldTag != 0 ? m_sizeOfFieldTag : kSizeOfFieldTag));
  m_recordStarted = m_pDataRecord->CreateFrom(reinterpret_cast<const std::uint8_t*>(leader.data()));
}

std::int32_t ISO8211Writer::create(std::u16string_view sFileName) {
  static constexpr char kCall[] = "create";
  requireFile(kCall);
  if (m_created) throw std::logic_error(callName(kCall) + ": the file has been created already");
  m_lastError.clear();

  const std::u16string name = StringToCComBSTR(sFileName);
  const std::string path = CLIHelper::Utf16ToUtf8(name, false);

  DataDescriptiveFile& file = *m_pDataDescriptiveFile;
  auto abandon = [&](const std::string& why) {
    file.Discard();  // a file of that name that Create made goes; nothing else does
    return fail(callName(kCall) + ": " + why);
  };
  if (name.empty()) return fail(callName(kCall) + ": the file name is empty");
  if (!file.Create(name)) return fail(callName(kCall) + ": " + file.getLastError());
  m_pDataDescriptiveRecord = &file.getDataDescriptiveRecord();
  const int sizeOfFieldTag = m_sizeOfFieldTag != 0 ? m_sizeOfFieldTag : kSizeOfFieldTag;
  if (m_fileControl) m_pDataDescriptiveRecord->setFileControl(*m_fileControl, m_fileControlIndex);
  bool laid = false;
  if (m_leader.empty()) {
    laid = m_pDataDescriptiveRecord->Create(3, 'L', 'E', '1', ' ', " ! ", 3, 4, sizeOfFieldTag);
  } else {
    std::string leader = m_leader;
    leader[23] = static_cast<char>('0' + sizeOfFieldTag);
    laid = m_pDataDescriptiveRecord->CreateLeader(
        reinterpret_cast<const std::uint8_t*>(leader.data()));
  }
  if (!laid)
    return abandon("no room for the DDR leader in \"" + path + "\": " + file.getLastError());
  file.clearLastError();
  if (!m_pDataDescriptiveRecord->makeRecord()) {
    const std::string why = file.getLastError();
    return abandon(why.empty() ? "the DDR cannot be written: it is too large for its leader"
                               : "the DDR cannot be written: " + why);
  }
  m_created = true;
  m_writtenDescriptions = static_cast<std::size_t>(m_pDataDescriptiveRecord->getNumDescriptions());
  return 1;
}

// ---- data records ----

void ISO8211Writer::addRecord() {
  static constexpr char kCall[] = "addRecord";
  if (!m_created || !m_pDataDescriptiveFile) requireCreated(kCall);
  m_pField = nullptr;
  m_recordWritten = false;
  m_refusedValue.clear();
  if (m_pDataRecord && m_pDataRecord->getDescriptiveRecord() == m_pDataDescriptiveRecord &&
      m_pDataRecord->getFile() == m_pDataDescriptiveRecord->getFile()) {
    // The same as destroying the record and making a new one, but its field buffers stay.
    m_pDataRecord->startOver();
  } else {
    m_pDataRecord.reset();
    m_pDataRecord = std::make_unique<DataRecord>(*m_pDataDescriptiveRecord);
  }
  m_recordStarted =
      m_pDataRecord->Create(0, 'D', ' ', ' ', ' ', "   ", 3, 4,
                            m_sizeOfFieldTag != 0 ? m_sizeOfFieldTag : kSizeOfFieldTag);
  ++m_recordCount;
}

void ISO8211Writer::addField(std::u16string_view sLabel) {
  static constexpr char kCall[] = "addField";
  requireRecord(kCall);
  int size = m_sizeOfFieldTag;
  const TagText tag = checkedTag(kCall, sLabel, size);
  // A field the file's DDR does not describe makes a record no reader can take apart: one
  // whose tag has no description, or one defined after create, which never reached the
  // file (the lookup leaves the DDR's cursor on the description it found).
  const DataDescriptiveField* description =
      m_pDataDescriptiveRecord->getDataDescriptiveField(tag.c_str(), tag.key);
  const bool described = description != nullptr;
  if (!described || m_pDataDescriptiveRecord->getCursor() >= m_writtenDescriptions) {
    invalid(kCall, "sLabel",
            described
                ? "\"" + std::string(tag.c_str()) +
                      "\" was defined after create, so the file's DDR does not "
                      "describe it"
                : "\"" + std::string(tag.c_str()) + "\" is a tag the DDR has no description of");
  }
  m_pField = m_pDataRecord->AddField(*description, m_pDataDescriptiveRecord->getCursor());
}

std::uint32_t ISO8211Writer::getBytesWritten() const {
  return m_created && m_pDataDescriptiveFile ? m_pDataDescriptiveFile->getWritePosition() : 0;
}

const DataDescriptiveField* ISO8211Writer::getFieldDescription() const {
  return m_pField != nullptr ? m_pField->getDescription() : nullptr;
}

const DataDescriptiveField& ISO8211Writer::requireElementary(const char* call) const {
  const DataDescriptiveField& description = *m_pField->getDescription();
  if (!description.getFieldControl().isElementary() || description.getElementaryPlans().empty())
    throw std::logic_error(callName(call) + ": the description of field \"" + m_pField->getTag() +
                           "\" has no format control of its own (not elementary, or defined "
                           "after create)");
  return description;
}

DataField* ISO8211Writer::elementaryField(const char* call) {
  DataField& field = requireField(call);
  clearErrors();
  if (!field.getDescription()) {
    notStored(call, {});
    return nullptr;
  }
  requireElementary(call);
  return &field;
}

std::int32_t ISO8211Writer::setIntField(std::int32_t value) {
  static constexpr char kCall[] = "setIntField";
  // Nearly every elementary value: a whole-byte integer (a record identifier), after a value
  // put without error.
  if (m_pField != nullptr && m_lastError.empty() && m_lastRefusal.empty() &&
      m_pField->putElementaryWholeInteger(value))
    return 1;
  DataField* field = elementaryField(kCall);
  if (field == nullptr) return 0;
  if (field->putTypedData(value)) return 1;
  return refused(kCall, {});
}

std::int32_t ISO8211Writer::setFloatField(double dValue) {
  static constexpr char kCall[] = "setFloatField";
  DataField* field = elementaryField(kCall);
  if (field == nullptr) return 0;
  if (field->putElementaryTypedData(dValue)) return 1;
  return refused(kCall, {});
}

std::int32_t ISO8211Writer::setBinaryField(const std::vector<std::uint8_t>& aValue) {
  static constexpr char kCall[] = "setBinaryField";
  DataField* field = elementaryField(kCall);
  if (field == nullptr) return 0;
  const int n = checkedLength(kCall, "aValue", aValue.size());
  if (field->putElementaryString(aValue.data(), n)) return 1;
  return refused(kCall, {});
}

std::int32_t ISO8211Writer::putElementaryText(const char* call, std::u16string_view sValue,
                                              bool wide) {
  DataField* field = elementaryField(call);
  if (field == nullptr) return 0;
  std::size_t lost = 0;
  const std::string_view bytes = stringBytes(sValue, wide, lost);
  if (lost != std::u16string_view::npos) {
    field->getEncoder().refuse(lostText(sValue, wide, isUtf8Field(), lost));
    return refused(call, {});
  }
  const int n = checkedLength(call, "sValue", bytes.size());
  if (field->putElementaryString(reinterpret_cast<const std::uint8_t*>(bytes.data()), n)) return 1;
  return refused(call, {});
}

std::int32_t ISO8211Writer::setStringField(std::u16string_view sValue) {
  return putElementaryText("setStringField", sValue, false);
}

std::int32_t ISO8211Writer::setStringFieldW(std::u16string_view sValue) {
  return putElementaryText("setStringFieldW", sValue, true);
}

void ISO8211Writer::setFieldData(const std::vector<std::uint8_t>& aValue) {
  static constexpr char kCall[] = "setFieldData";
  DataField& field = requireField(kCall);
  clearErrors();
  field.putBytes(aValue.data(), checkedLength(kCall, "aValue", aValue.size()));
}

std::vector<std::uint8_t> ISO8211Writer::getRecordFieldData(std::int32_t item) const {
  static constexpr char kCall[] = "getRecordFieldData";
  requireRecord(kCall);
  const DataField* field = m_pDataRecord->getDataField(item);
  if (field == nullptr) invalid(kCall, "item", "is not a field of the current record");
  const IOBuffer& bytes = field->getEncoder().getOutput();
  return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

void ISO8211Writer::setRecordFieldData(std::int32_t item, const std::vector<std::uint8_t>& aValue,
                                       bool bWhole) {
  static constexpr char kCall[] = "setRecordFieldData";
  requireRecord(kCall);
  const int length = checkedLength(kCall, "aValue", aValue.size());
  DataField* field = m_pDataRecord->replaceField(item);
  if (field == nullptr) invalid(kCall, "item", "is not a field of the current record");
  field->putBytes(aValue.data(), length);
  field->setWhole(bWhole);
}

// Out of line, so that the setters' short cuts before it need no stack frame.
[[gnu::noinline]] std::int32_t ISO8211Writer::putString(const char* call,
                                                        std::u16string_view sLabel,
                                                        const std::uint8_t* bytes,
                                                        std::size_t length) {
  const int n = checkedLength(call, "the value", length);
  int structure = 0;
  const Subfield* subfield = m_pField->findSubfield(sLabel, structure);
  if (m_pField->putSubfieldString(subfield, structure, bytes, n)) return 1;
  return refused(call, sLabel);
}

std::int32_t ISO8211Writer::notStored(const char* call, const std::string& label) {
  const std::string tag = m_pField->getTag();
  if (!m_pField->getDescription())
    return refuse(callName(call) + ": the DDR has no description of field \"" + tag + "\"");
  return refuse(callName(call) + ": field \"" + tag + "\" has no subfield \"" + label + "\"");
}

std::int32_t ISO8211Writer::refused(const char* call, std::u16string_view sLabel) {
  const std::string label = CLIHelper::StringToStlString(sLabel);
  const PutRefusal& refusal = m_pField->getEncoder().getRefusal();
  if (refusal.kind == PutRefusal::kNoControl) return notStored(call, label);
  const std::string why = refusal.describe();
  m_lastRefusal.assign(why.begin(), why.end());
  const std::string tag = m_pField->getTag();
  const std::string value =
      label.empty() ? "the value of field \"" + tag + "\""
                    : "the value of subfield \"" + label + "\" of field \"" + tag + "\"";
  return refuse(callName(call) + ": " + value + " " + why + "; it is not stored");
}

std::int32_t ISO8211Writer::refuse(const std::string& message) {
  // The record would lack the value and read wrongly from there on: it is not written.
  if (m_refusedValue.empty()) m_refusedValue = message;
  return fail(message);
}

template <typename T>
[[gnu::noinline]] std::int32_t ISO8211Writer::putTypedSubfield(const char* call,
                                                               std::u16string_view sLabel,
                                                               T value) {
  DataField& field = requireField(call);
  clearErrors();
  int structure = 0;
  const Subfield* subfield = field.findSubfield(sLabel, structure);
  if (field.putSubfieldTypedData(subfield, structure, value)) return 1;
  return refused(call, sLabel);
}

std::int32_t ISO8211Writer::setIntSubfield(std::u16string_view sLabel, std::int32_t /*index*/,
                                           std::int32_t value) {
  // Nearly every value: a whole-byte integer of the subfield after the one put last, after
  // a value put without error.
  if (m_pField != nullptr && m_lastError.empty() && m_lastRefusal.empty() &&
      m_pField->putExpectedInteger(sLabel, value))
    return 1;
  return putTypedSubfield("setIntSubfield", sLabel, value);
}

std::int32_t ISO8211Writer::setFloatSubfield(std::u16string_view sLabel, std::int32_t /*index*/,
                                             double dValue) {
  return putTypedSubfield("setFloatSubfield", sLabel, dValue);
}

std::int32_t ISO8211Writer::setBinarySubfield(std::u16string_view sLabel, std::int32_t /*index*/,
                                              const std::vector<std::uint8_t>& aValue) {
  static constexpr char kCall[] = "setBinarySubfield";
  // Nearly every value: pointers and names of the subfield after the one put last.
  if (m_pField != nullptr && m_lastError.empty() && m_lastRefusal.empty() &&
      m_pField->putExpectedBytes(sLabel, aValue.data(), aValue.size()))
    return 1;
  requireField(kCall);
  clearErrors();
  return putString(kCall, sLabel, aValue.data(), aValue.size());
}

bool ISO8211Writer::isUtf8Field() const {
  return m_pField->isUtf8();
}

std::string_view ISO8211Writer::stringBytes(std::u16string_view sValue, bool wide,
                                            std::size_t& lost) {
  const bool utf8 = isUtf8Field();
  lost = std::u16string_view::npos;
  // m_value only grows: the text of one value after another is narrowed into it.
  if (!wide && !utf8) {
    // StringToStlString's low bytes, up to the first zero byte.
    if (m_value.size() < sValue.size()) m_value.resize(sValue.size());
    std::size_t n = 0;
    for (; n < sValue.size() && (sValue[n] & 0xFF) != 0; ++n)
      m_value[n] = static_cast<char>(sValue[n] & 0xFF);
    if (anyUnitAfter(sValue, n + 1, 0xFF)) lost = n;
    return std::string_view(m_value.data(), n);
  }
  // StringToCComBSTR: the code units before the first U+0000.
  const std::size_t end = sValue.find(u'\0');
  if (end != std::u16string_view::npos && anyUnitAfter(sValue, end + 1, 0xFFFF)) lost = end;
  const std::u16string_view units = sValue.substr(0, end);
  if (utf8 && !units.empty()) {
    m_value = CLIHelper::Utf16ToUtf8(units, wide);  // wide: with one zero byte after it
    return m_value;
  }
  if (!wide) return std::string_view();
  // Two bytes per code unit, little-endian.
  if (m_value.size() < 2 * units.size()) m_value.resize(2 * units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    m_value[2 * i] = static_cast<char>(units[i] & 0xFF);
    m_value[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return std::string_view(m_value.data(), 2 * units.size());
}

std::int32_t ISO8211Writer::putSubfieldText(const char* call, std::u16string_view sLabel,
                                            std::u16string_view sValue, bool wide) {
  requireField(call);
  clearErrors();
  std::size_t lost = 0;
  const std::string_view bytes = stringBytes(sValue, wide, lost);
  if (lost != std::u16string_view::npos) {
    // A reader would lose the text after the zero: refused for the subfield, if there is one.
    int structure = 0;
    if (m_pField->findSubfield(sLabel, structure) == nullptr)
      m_pField->getEncoder().refuse(PutRefusal::kNoControl);
    else
      m_pField->getEncoder().refuse(lostText(sValue, wide, isUtf8Field(), lost));
    return refused(call, sLabel);
  }
  return putString(call, sLabel, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::int32_t ISO8211Writer::setStringSubfield(std::u16string_view sLabel, std::int32_t /*index*/,
                                              std::u16string_view sValue) {
  // Nearly every text: a variable narrow one of the subfield after the one put last, after
  // a value put without error, narrowed straight into the field's bytes.
  if (m_pField != nullptr && m_lastError.empty() && m_lastRefusal.empty() && !m_pField->isUtf8() &&
      m_pField->putExpectedText(sLabel, sValue))
    return 1;
  return putSubfieldText("setStringSubfield", sLabel, sValue, false);
}

std::int32_t ISO8211Writer::setStringSubfieldW(std::u16string_view sLabel, std::int32_t /*index*/,
                                               std::u16string_view sValue) {
  return putSubfieldText("setStringSubfieldW", sLabel, sValue, true);
}

std::int32_t ISO8211Writer::writeRecord() {
  static constexpr char kCall[] = "writeRecord";
  requireRecord(kCall);
  m_lastError.clear();
  if (m_recordWritten) return fail(callName(kCall) + ": the record has been written already");
  if (!m_refusedValue.empty())
    return fail(callName(kCall) +
                ": the record is not written, since a value was refused: " + m_refusedValue);
  DataDescriptiveFile& file = *m_pDataDescriptiveFile;
  if (!m_recordStarted)
    return fail(callName(kCall) +
                ": the file could not grow to hold the record's leader: " + file.getLastError());
  file.clearLastError();
  if (!m_pDataRecord->Write()) {
    const std::string why = file.getLastError();
    return fail(callName(kCall) + ": the record cannot be written: " +
                (why.empty() ? "it is too large for its leader" : why));
  }
  m_recordWritten = true;
  return 1;
}

}  // namespace ISO8211
