#pragma once
// Helpers of the writer tests: the bytes of a written file and its records framed again.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"

namespace writertests {

using Bytes = std::vector<std::uint8_t>;

inline std::u16string u16(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

inline std::string str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct FieldImage {
  std::string tag;
  std::string bytes;  // terminator included
};

// Every data record of a file as the reader frames it: the tags and bytes of its fields.
inline std::vector<std::vector<FieldImage>> dataRecords(const std::string& path) {
  std::vector<std::vector<FieldImage>> records;
  ISO8211::DataDescriptiveFile file;
  if (!file.Open(std::u16string(path.begin(), path.end()))) return records;
  while (file.ReadRecord()) {
    auto& record = file.getCurrentDataRecord();
    std::vector<FieldImage> fields;
    for (int i = 0; i < record.getFieldCount(); ++i) {
      const ISO8211::Field& f = *record.getField(i);
      fields.push_back({f.getTag(), std::string(reinterpret_cast<const char*>(f.getData()),
                                                static_cast<std::size_t>(f.getLength()))});
    }
    records.push_back(std::move(fields));
  }
  return records;
}

// The writer's description of `tag`, or null.
inline const ISO8211::DataDescriptiveField* descriptionOf(const ISO8211::ISO8211Writer& w,
                                                          const char* tag) {
  std::size_t cursor = 0;
  return w.getDataDescriptiveRecord()->findDescription(tag, cursor);
}

// The description the last createField made, and its last structure (null without one).
inline const ISO8211::DataDescriptiveField& lastDescription(const ISO8211::ISO8211Writer& w) {
  const ISO8211::DataDescriptiveRecord& ddr = *w.getDataDescriptiveRecord();
  return ddr.getDescription(ddr.getNumDescriptions() - 1);
}
inline const ISO8211::FieldStructure* lastStructure(const ISO8211::ISO8211Writer& w) {
  const ISO8211::DataDescriptiveField& d = lastDescription(w);
  return d.getNumStructures() > 0 ? &d.getFieldStructure(d.getNumStructures() - 1) : nullptr;
}

}  // namespace writertests
