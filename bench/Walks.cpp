#include "Walks.h"

#include "Checksum.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/datarecords/StructureDecoder.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FormatControl.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/values/Data.h"

namespace bench {
namespace {

using ISO8211::FormatControl;

// Which getter fits a format control.
enum class Kind { Int, Float, Text, WideText, Bytes, Skip };

Kind kindOf(const FormatControl& fc) {
  // Binary integers first: most subfields of a chart are, nearly all of whole bytes,
  // which their control marks when it is parsed.
  if (fc.wholeByteInteger != 0) return Kind::Int;
  const unsigned type = fc.binaryType & ISO8211::kBinaryTypeMask;
  if (fc.dataType == '5' && type - ISO8211::UInt <= ISO8211::SInt - ISO8211::UInt) {
    return Kind::Int;
  }
  switch (fc.dataType) {
    case '0':
      return fc.wide ? Kind::WideText : Kind::Text;
    case '1':
      return Kind::Int;
    case '2':
    case '3':
      return Kind::Float;
    case '4':
      return Kind::Bytes;
    case '5':
      switch (fc.binaryType & ISO8211::kBinaryTypeMask) {
        case ISO8211::UInt:
        case ISO8211::SInt:
          return Kind::Int;
        case ISO8211::FixedPointReal:
        case ISO8211::FloatingPointReal:
        case ISO8211::FloatingPointComplex:
          return Kind::Float;
        default:
          return Kind::Bytes;
      }
    default:
      return Kind::Skip;
  }
}

std::u16string widePath(const std::string& path) {
  return std::u16string(path.begin(), path.end());  // benchmark paths are ASCII
}

}  // namespace

namespace {

// Every subfield of the current record, each by the getter that fits its format; returns
// the record's fields.
[[gnu::always_inline]] inline std::uint32_t readRecordValues(ISO8211::Tamsel& reader, Checksum& sum,
                                                             std::uint64_t& subfields) {
  std::uint32_t fields = 0;
  while (reader.getField()) {
    ++fields;
    while (reader.getSubField()) {
      ++subfields;
      switch (kindOf(*reader.getFormatControl())) {
        case Kind::Int:
          sum.addInt(reader.getIntData());
          break;
        case Kind::Float:
          sum.addDouble(reader.getFloatData());
          break;
        case Kind::Text: {
          const std::u16string s = reader.getStringData();
          sum.addUnits(s.data(), s.size());
          break;
        }
        case Kind::WideText: {
          const std::u16string s = reader.getStringDataW();
          sum.addUnits(s.data(), s.size());
          break;
        }
        case Kind::Bytes: {
          const std::vector<std::uint8_t> b = reader.getBinaryStringData();
          sum.addUnits(b.data(), b.size());
          break;
        }
        case Kind::Skip:
          reader.skipSubfield();
          break;
      }
    }
  }
  return fields;
}

}  // namespace

WalkResult walkTamsel(const std::string& path) {
  ISO8211::Tamsel reader;
  if (reader.open(widePath(path)) != 1) throw std::runtime_error("cannot open " + path);
  WalkResult result;
  Checksum sum;
  // Counted here rather than in `result`, which the compiler keeps in memory.
  std::uint64_t subfields = 0;
  while (reader.getRecord()) {
    ++result.records;
    const std::uint32_t fields = readRecordValues(reader, sum, subfields);
    result.fields += fields;
    if (fields > result.maxFieldsPerRecord) result.maxFieldsPerRecord = fields;
    const auto length = static_cast<std::uint32_t>(reader.getRecordLength()) + 24;
    if (length > result.maxRecordLength) result.maxRecordLength = length;
  }
  if (!reader.getLastError().empty()) throw std::runtime_error("damaged record in " + path);
  result.subfields = subfields;
  result.checksum = sum.value();
  return result;
}

SeekWalk::SeekWalk(const std::string& path, std::size_t lookups, unsigned seed)
    : m_reader(std::make_unique<ISO8211::Tamsel>()) {
  if (m_reader->open(widePath(path)) != 1) throw std::runtime_error("cannot open " + path);
  // A seek before the walk: the reader keeps where the records the walk frames begin.
  if (!m_reader->seekRecord(0)) throw std::runtime_error("cannot seek in " + path);
  std::vector<std::uint32_t> all;
  while (m_reader->getRecord())
    all.push_back(m_reader->getRecordOffset());
  if (!m_reader->getLastError().empty()) throw std::runtime_error("damaged record in " + path);
  if (all.empty()) throw std::runtime_error("no data record in " + path);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  for (std::size_t i = 0; i < lookups; ++i)
    m_offsets.push_back(all[pick(random)]);
}

SeekWalk::~SeekWalk() = default;

std::uint64_t SeekWalk::run() {
  Checksum sum;
  std::uint64_t subfields = 0;
  for (std::uint32_t offset : m_offsets) {
    if (!m_reader->seekRecord(offset) || !m_reader->getRecord())
      throw std::runtime_error("a seek failed");
    readRecordValues(*m_reader, sum, subfields);
  }
  return sum.value() + subfields;
}

namespace {

// Narrow text taken in place, up to its first NUL, as the facade's text getter reads it.
inline void addText(Checksum& sum, const std::uint8_t* out, int n) {
  if (n <= 0) {
    sum.addUnits(out, 0);
    return;
  }
  const std::size_t length = textLength(out, static_cast<std::size_t>(n));
  Checksum local = sum;  // in registers over the text, which may alias nothing of it
  local.addUnits(out, length);
  sum = local;
}

struct Getter {
  const FormatControl* control;
  Kind kind;
};

// One value through the Data call that fits its getter.
inline void readValue(const Getter& getter, ISO8211::Data& d, const std::uint8_t*& p,
                      const std::uint8_t* end, Checksum& sum) {
  const FormatControl& fc = *getter.control;
  switch (getter.kind) {
    case Kind::Int: {
      std::int32_t v = 0;
      d.GetTypedData(fc, p, end, v);
      sum.addInt(v);
      break;
    }
    case Kind::Float: {
      double v = 0.0;
      d.GetTypedData(fc, p, end, v);
      sum.addDouble(v);
      break;
    }
    case Kind::Text: {
      const std::uint8_t* out = nullptr;
      const int n = d.GetDataInPlace(fc, p, end, out);
      addText(sum, out, n);
      break;
    }
    case Kind::WideText: {
      const std::uint8_t* out = nullptr;
      const int n = d.GetData(fc, p, end, out, true);
      sum.addWide(out, static_cast<std::size_t>(n > 0 ? n : 0));
      break;
    }
    case Kind::Bytes: {
      const std::uint8_t* out = nullptr;
      const int n = d.GetDataInPlace(fc, p, end, out);
      sum.addUnits(out, static_cast<std::size_t>(n > 0 ? n : 0));
      break;
    }
    case Kind::Skip:
      d.SkipData(fc, p, end);
      break;
  }
}

// What a StructureDecoder delivers, folded as readValue folds it: integers, text and bit
// strings as they come, every other value through its getter.
struct LayersVisitor {
  const Getter* getters;
  Checksum& sum;
  void integer(int, std::int32_t v) { sum.addInt(v); }
  void text(int, const std::uint8_t* out, int n) { addText(sum, out, n); }
  void bytes(int, const std::uint8_t* out, int n) {
    Checksum local = sum;
    local.addUnits(out, static_cast<std::size_t>(n > 0 ? n : 0));
    sum = local;
  }
  void other(int k, ISO8211::Data& d, const std::uint8_t*& p, const std::uint8_t* end) {
    readValue(getters[k], d, p, end, sum);
  }
};

}  // namespace

WalkResult walkLayers(const std::string& path) {
  ISO8211::DataDescriptiveFile file;
  if (!file.Open(widePath(path))) throw std::runtime_error("cannot open " + path);
  ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  ISO8211::DataRecord& record = file.getCurrentDataRecord();
  ISO8211::Data d;
  WalkResult result;
  Checksum sum;
  // A host that walks the layers knows each subfield's getter once per structure of a
  // description, and makes the structure's decoder once: by the description's place in
  // the DDR (where the lookup leaves the cursor), then by structure. A later DDR makes
  // them anew.
  struct StructureGetters {
    explicit StructureGetters(const ISO8211::FieldStructure& fs) : decoder(fs) {
      for (int k = 0; k < fs.getNumSubfields(); ++k) {
        const FormatControl& fc = fs.getSubfield(k).m_formatControl;
        getters.push_back({&fc, kindOf(fc)});
      }
    }
    std::vector<Getter> getters;
    ISO8211::StructureDecoder decoder;
  };
  struct DescriptionGetters {
    bool made = false;
    std::vector<StructureGetters> structures;
  };
  std::vector<DescriptionGetters> gettersOf;
  while (file.ReadRecord()) {
    if (ddr.getLeader() == file.getView() + file.getRecordOffset()) {  // a later DDR
      gettersOf.clear();
      continue;
    }
    ++result.records;
    const int numFields = record.get_numFields();
    for (int i = 0; i < numFields; ++i) {
      const ISO8211::Field& field = *record.getField(i);
      ISO8211::DataDescriptiveField* ddf = ddr.findDescription(field);
      if (ddf == nullptr) continue;
      const std::size_t place = ddr.getCursor();
      if (place >= gettersOf.size()) gettersOf.resize(place + 1);
      DescriptionGetters& description = gettersOf[place];
      const int numStructures = ddf->getNumStructures();
      if (!description.made) {
        description.made = true;
        for (int s = 0; s < numStructures; ++s)
          description.structures.emplace_back(ddf->getFieldStructure(s));
      }
      const std::uint8_t* p = field.getData();
      for (int s = 0; s < numStructures; ++s) {
        const StructureGetters& structure = description.structures[static_cast<std::size_t>(s)];
        LayersVisitor visitor{structure.getters.data(), sum};
        const int repeats = structure.decoder.decode(d, field, p, visitor);
        result.subfields += static_cast<std::uint64_t>(repeats) * structure.getters.size();
        if (structure.decoder.IsRepeating()) break;  // a repeating structure ends the field
      }
    }
    result.fields += static_cast<std::uint64_t>(numFields);
    const auto fields = static_cast<std::uint32_t>(numFields);
    if (fields > result.maxFieldsPerRecord) result.maxFieldsPerRecord = fields;
    const auto length = static_cast<std::uint32_t>(record.get_RecordLength());
    if (length > result.maxRecordLength) result.maxRecordLength = length;
  }
  if (!file.getLastError().empty()) throw std::runtime_error("damaged record in " + path);
  result.checksum = sum.value();
  return result;
}

}  // namespace bench
