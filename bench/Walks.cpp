#include "Walks.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "iso8211/datarecords/DataRecord.h"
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

// Order-sensitive fold of every value read. The multiply stays off the chain that links one
// value to the next, so the fold costs the walk little.
class Checksum {
 public:
  void add(std::uint64_t v) {
    m_h += (v + 0x9E3779B97F4A7C15ULL) * m_k;
    m_k += 2;
  }
  void addInt(std::int32_t v) { add(static_cast<std::uint32_t>(v)); }
  void addDouble(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
  template <typename Unit>
  void addUnits(const Unit* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      add(static_cast<std::uint64_t>(p[i]) + 7);
    add(n);
  }
  // Little-endian UTF-16 up to the first zero unit, as the facade's wide getter reads it.
  void addWide(const std::uint8_t* p, std::size_t n) {
    std::size_t units = 0;
    for (; units * 2 + 1 < n; ++units) {
      const auto unit = static_cast<char16_t>(p[units * 2] | (p[units * 2 + 1] << 8));
      if (unit == 0) break;
      add(static_cast<std::uint64_t>(unit) + 7);
    }
    add(units);
  }
  std::uint64_t value() const { return m_h; }

 private:
  std::uint64_t m_h = 0xcbf29ce484222325ULL;
  std::uint64_t m_k = 1;  // odd, and different for every value
};

std::u16string widePath(const std::string& path) {
  return std::u16string(path.begin(), path.end());  // benchmark paths are ASCII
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

WalkResult walkLayers(const std::string& path) {
  ISO8211::DataDescriptiveFile file;
  if (!file.Open(widePath(path))) throw std::runtime_error("cannot open " + path);
  ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  ISO8211::DataRecord& record = file.getCurrentDataRecord();
  ISO8211::Data d;
  WalkResult result;
  Checksum sum;
  struct Getter {
    const FormatControl* control;
    Kind kind;
  };
  // A host that walks the layers knows each subfield's getter once per structure of a
  // description: by the description's place in the DDR (where the lookup leaves the
  // cursor), then by structure. A later DDR makes them anew.
  struct StructureGetters {
    std::vector<Getter> getters;
    bool allInt = true;
  };
  std::vector<std::vector<StructureGetters>> gettersOf;
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;
  auto readValue = [&](const Getter& getter) {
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
        const void* nul = n > 0 ? std::memchr(out, 0, static_cast<std::size_t>(n)) : nullptr;
        const std::size_t length =
            n <= 0           ? 0
            : nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - out)
                             : static_cast<std::size_t>(n);
        sum.addUnits(out, length);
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
  };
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
      std::vector<StructureGetters>& structures = gettersOf[place];
      const int numStructures = ddf->getNumStructures();
      if (structures.size() != static_cast<std::size_t>(numStructures)) {
        structures.assign(static_cast<std::size_t>(numStructures), {});
        for (int s = 0; s < numStructures; ++s) {
          const ISO8211::FieldStructure& fs = ddf->getFieldStructure(s);
          for (int k = 0; k < fs.getNumSubfields(); ++k) {
            const FormatControl& fc = fs.getSubfield(k).m_formatControl;
            StructureGetters& structure = structures[static_cast<std::size_t>(s)];
            structure.getters.push_back({&fc, kindOf(fc)});
            if (structure.getters.back().kind != Kind::Int) structure.allInt = false;
          }
        }
      }
      p = field.getData();
      end = field.getDataEnd();
      for (int s = 0; s < numStructures; ++s) {
        const ISO8211::FieldStructure& fs = ddf->getFieldStructure(s);
        d.m_bitOffset = 0;
        const bool repeating = fs.IsRepeating();
        const int repeats = repeating ? fs.getRepeatCount(field, p) : 1;
        const StructureGetters& structure = structures[static_cast<std::size_t>(s)];
        const std::vector<Getter>& getters = structure.getters;
        result.subfields += static_cast<std::uint64_t>(repeats) * getters.size();
        if (structure.allInt) {
          // Binary integers only (record identifiers, coordinates): no choice to make.
          const std::uint8_t* q = p;
          for (int r = 0; r < repeats; ++r) {
            for (const Getter& getter : getters) {
              std::int32_t v = 0;
              d.GetTypedData(*getter.control, q, end, v);
              sum.addInt(v);
            }
          }
          p = q;
        } else {
          for (int r = 0; r < repeats; ++r) {
            for (const Getter& getter : getters)
              readValue(getter);
          }
        }
        if (repeating) break;  // a repeating structure ends the field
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
