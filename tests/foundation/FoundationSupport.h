#pragma once
// A record writer for the framing tests: lays down a leader with Create and completes it
// the way the library's record writers do, fitting the entry map or keeping it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/records/LogicalRecord.h"
#include "support/Fixtures.h"

namespace foundation {

inline int decimalDigits(std::uint64_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

class TestRecord : public ISO8211::LogicalRecord {
 public:
  explicit TestRecord(ISO8211::DataDescriptiveFile& file) { setFile(&file); }

  bool create(char leaderIdentifier, int sizeOfFieldLength = 3, int sizeOfFieldPosition = 4,
              int sizeOfFieldTag = 4, int interchangeLevel = 3) {
    return Create(interchangeLevel, leaderIdentifier, 'E', '1', ' ', " ! ", sizeOfFieldLength,
                  sizeOfFieldPosition, sizeOfFieldTag);
  }

  // Completes the record with `fields` (terminators included in their contents). With
  // `fit`, the sizes of field length and position are fitted to the data first.
  std::uint8_t* complete(const std::vector<fixtures::FieldBytes>& fields, bool fit = true) {
    ISO8211::LogicalRecord::fields().clear();
    std::uint64_t longest = 0;
    std::uint64_t position = 0;
    std::uint64_t last = 0;
    for (const auto& f : fields) {
      auto field = std::make_unique<ISO8211::Field>();
      field->setTag(f.tag.c_str());
      field->setData(nullptr, static_cast<std::int32_t>(f.content.size()));
      longest = std::max<std::uint64_t>(longest, f.content.size());
      last = position;
      position += f.content.size();
      ISO8211::LogicalRecord::fields().push_back(std::move(field));
    }
    if (fit) {
      m_leader[20] = static_cast<std::uint8_t>('0' + decimalDigits(longest));
      m_leader[21] = static_cast<std::uint8_t>('0' + decimalDigits(last));
    }
    std::uint8_t* area = completeRecord();
    if (area == nullptr) return nullptr;
    for (const auto& f : fields) {
      std::memcpy(area, f.content.data(), f.content.size());
      area += f.content.size();
    }
    return area;
  }

  // complete by the measures a record writer takes of its fields, which hold their bytes
  // (those of `fields`, which must outlive the call): the library copies them.
  bool completeMeasured(const std::vector<fixtures::FieldBytes>& fields, bool fit = true) {
    ISO8211::LogicalRecord::fields().clear();
    FieldMeasures measured;
    for (const auto& f : fields) {
      auto field = std::make_unique<ISO8211::Field>();
      field->setTag(f.tag.c_str());
      field->setData(reinterpret_cast<const std::uint8_t*>(f.content.data()),
                     static_cast<std::int32_t>(f.content.size()));
      measured.add(f.content.size(), field->getTagKey());
      ISO8211::LogicalRecord::fields().push_back(std::move(field));
    }
    if (fit) {
      m_leader[20] = static_cast<std::uint8_t>('0' + decimalDigits(measured.longest));
      m_leader[21] = static_cast<std::uint8_t>('0' + decimalDigits(measured.lastPosition));
    }
    return completeRecord(measured);
  }

  using ISO8211::LogicalRecord::Create;
  std::uint8_t* leader() { return m_leader; }
  std::uint8_t* fieldArea() { return m_fieldArea; }
};

inline std::string leaderOf(const ISO8211::LogicalRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.getLeader()), ISO8211::kLeaderLength);
}

inline std::string bytesOf(const ISO8211::Field& f) {
  return std::string(reinterpret_cast<const char*>(f.getData()),
                     static_cast<std::size_t>(f.getLength()));
}

}  // namespace foundation
