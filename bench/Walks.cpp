#include "Walks.h"

#include "Checksum.h"
#include "FormatGetter.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "iso8211/datarecords/DataRecord.h"
#include "iso8211/datarecords/detail/StructureDecoder.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/Tamsel.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211/values/detail/Data.h"

namespace bench {
namespace {

using ISO8211::ValueKind;
using ISO8211::ValuePlan;

// Which getter fits a value, by its plan.
Kind kindOf(const ValuePlan& plan) {
  switch (plan.getKind()) {
    case ValueKind::Text:
      return plan.getTextForm() == ISO8211::TextForm::Ucs2 ? Kind::WideText : Kind::Text;
    case ValueKind::IntegerText:
    case ValueKind::UnsignedInteger:
    case ValueKind::SignedInteger:
      return Kind::Int;
    case ValueKind::RealText:
    case ValueKind::FixedPointReal:
    case ValueKind::FloatingPointReal:
    case ValueKind::FloatingPointComplex:
      return Kind::Float;
    case ValueKind::CharacterBits:
    case ValueKind::BitString:
      return Kind::Bytes;
    case ValueKind::None:
      break;
  }
  return Kind::Skip;
}

std::u16string widePath(const std::string& path) {
  return std::u16string(path.begin(), path.end());  // benchmark paths are ASCII
}

}  // namespace

namespace {

// The getter a walk picks for the current subfield: by its plan, or as a host that knows
// the facade alone picks it, from getFormatString.
struct ByPlan {
  Kind operator()(ISO8211::Tamsel& reader) const {
    return kindOf(reader.getCurrentSubfield()->getPlan());
  }
};
struct ByFormatString {
  Kind operator()(ISO8211::Tamsel& reader) const { return kindOfFormat(reader.getFormatString()); }
};

// Every subfield of the current record, each by the getter that fits its format; returns
// the record's fields.
template <typename Pick>
[[gnu::always_inline]] inline std::uint32_t readRecordValues(ISO8211::Tamsel& reader, Checksum& sum,
                                                             std::uint64_t& subfields) {
  std::uint32_t fields = 0;
  while (reader.getField()) {
    ++fields;
    while (reader.getSubField()) {
      ++subfields;
      switch (Pick()(reader)) {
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

template <typename Pick>
WalkResult walkTamselBy(const std::string& path) {
  ISO8211::Tamsel reader;
  if (reader.open(widePath(path)) != 1) throw std::runtime_error("cannot open " + path);
  WalkResult result;
  Checksum sum;
  // Counted here rather than in `result`, which the compiler keeps in memory.
  std::uint64_t subfields = 0;
  while (reader.getRecord()) {
    ++result.records;
    const std::uint32_t fields = readRecordValues<Pick>(reader, sum, subfields);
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

}  // namespace

WalkResult walkTamsel(const std::string& path) {
  return walkTamselBy<ByPlan>(path);
}

WalkResult walkTamselByFormatString(const std::string& path) {
  return walkTamselBy<ByFormatString>(path);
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
    readRecordValues<ByPlan>(*m_reader, sum, subfields);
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
  const ValuePlan* plan;
  Kind kind;
};

// One value through the Data call that fits its getter.
inline void readValue(const Getter& getter, ISO8211::ValueCursor& cursor,
                      ISO8211::ValueBytes& scratch, Checksum& sum) {
  const ValuePlan& plan = *getter.plan;
  using ISO8211::Data;
  switch (getter.kind) {
    case Kind::Int: {
      std::int32_t v = 0;
      Data::GetTypedData(plan, cursor, v);
      sum.addInt(v);
      break;
    }
    case Kind::Float: {
      double v = 0.0;
      Data::GetTypedData(plan, cursor, v);
      sum.addDouble(v);
      break;
    }
    case Kind::Text: {
      const std::uint8_t* out = nullptr;
      const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
      addText(sum, out, n);
      break;
    }
    case Kind::WideText: {
      const std::uint8_t* out = nullptr;
      const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
      sum.addWide(out, static_cast<std::size_t>(n > 0 ? n : 0));
      break;
    }
    case Kind::Bytes: {
      const std::uint8_t* out = nullptr;
      const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
      sum.addUnits(out, static_cast<std::size_t>(n > 0 ? n : 0));
      break;
    }
    case Kind::Skip:
      Data::SkipData(plan, cursor);
      break;
  }
}

// What a StructureDecoder delivers, folded as readValue folds it: integers, text and bit
// strings as they come, every other value through its getter.
struct LayersVisitor {
  const Getter* getters;
  ISO8211::ValueBytes& scratch;
  Checksum& sum;
  void integer(int, std::int32_t v) { sum.addInt(v); }
  void text(int, const std::uint8_t* out, int n) { addText(sum, out, n); }
  void bytes(int, const std::uint8_t* out, int n) {
    Checksum local = sum;
    local.addUnits(out, static_cast<std::size_t>(n > 0 ? n : 0));
    sum = local;
  }
  void other(int k, const ValuePlan&, ISO8211::ValueCursor& cursor) {
    readValue(getters[k], cursor, scratch, sum);
  }
};

}  // namespace

WalkResult walkLayers(const std::string& path) {
  ISO8211::DataDescriptiveFile file;
  if (!file.Open(widePath(path))) throw std::runtime_error("cannot open " + path);
  ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  ISO8211::DataRecord& record = file.getCurrentDataRecord();
  ISO8211::ValueBytes scratch;
  std::size_t cursor = 0;  // of the DDR's lookups
  WalkResult result;
  Checksum sum;
  // A host that walks the layers knows each subfield's getter once per structure of a
  // description, and makes the structure's decoder once: by the description's place in
  // the DDR (where the lookup leaves the cursor), then by structure. A later DDR makes
  // them anew.
  struct StructureGetters {
    explicit StructureGetters(const ISO8211::FieldStructure& fs) : decoder(fs) {
      for (int k = 0; k < fs.getNumSubfields(); ++k) {
        const ValuePlan& plan = fs.getSubfield(k).getPlan();
        getters.push_back({&plan, kindOf(plan)});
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
      cursor = 0;
      continue;
    }
    ++result.records;
    const int numFields = record.get_numFields();
    for (int i = 0; i < numFields; ++i) {
      const ISO8211::Field& field = *record.getField(i);
      const ISO8211::DataDescriptiveField* ddf = ddr.findDescription(field, cursor);
      if (ddf == nullptr) continue;
      const std::size_t place = cursor;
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
        LayersVisitor visitor{structure.getters.data(), scratch, sum};
        const int repeats = structure.decoder.decode(field, p, scratch, visitor);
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
