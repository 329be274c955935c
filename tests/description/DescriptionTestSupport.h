#pragma once
// Descriptions and fields held in exactly sized heap copies, so that the sanitizers see any
// read past their last byte.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211/records/Field.h"

namespace description_tests {

// A field over its own copy of `bytes` (terminator included by the caller).
struct OwnedField {
  explicit OwnedField(const std::string& bytes)
      : storage(std::make_unique<std::uint8_t[]>(bytes.empty() ? 1 : bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), storage.get());
    field.setData(storage.get(), static_cast<std::int32_t>(bytes.size()));
  }
  std::unique_ptr<std::uint8_t[]> storage;
  ISO8211::Field field;
};

// A description parsed from its own copy of `bytes`, with what it could not read as
// written in `problems`.
struct ParsedDescription {
  ParsedDescription(const std::string& bytes, int fieldControlLength = 9) : owned(bytes) {
    ddf.setTag("TEST");
    ddf.setData(owned.field.getData(), owned.field.getLength());
    ddf.parseDescription(fieldControlLength, &problems);
  }
  OwnedField owned;
  ISO8211::ProblemList problems;
  ISO8211::DataDescriptiveField ddf;
};

inline std::string ucs2(const std::string& narrow) {
  std::string wide;
  for (char c : narrow) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

}  // namespace description_tests
