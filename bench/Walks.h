#pragma once
// The two read walks the benchmark times: every subfield of every record decoded with the
// getter that fits its format, once through the reader facade (Tamsel) and once through
// the layers below it, with no host string made. Both fold every value into the same
// checksum, so a run shows that the two paths read the same values.

#include <cstdint>
#include <string>

namespace bench {

struct WalkResult {
  std::uint64_t records = 0;
  std::uint64_t fields = 0;
  std::uint64_t subfields = 0;
  std::uint64_t checksum = 0;
  std::uint32_t maxRecordLength = 0;  // bytes, leader included
  std::uint32_t maxFieldsPerRecord = 0;
};

// Both throw std::runtime_error when the file cannot be opened or a record is damaged.
WalkResult walkTamsel(const std::string& path);
WalkResult walkLayers(const std::string& path);

}  // namespace bench
