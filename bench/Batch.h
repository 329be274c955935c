#pragma once
// The batch walk the benchmark times: every value of every field of the file decoded into
// columns by BatchDecoder, one set of columns per tag of the DDR, in one pass; the values
// counted, with a checksum of the columns' sizes and last values.

#include <cstdint>
#include <string>

namespace bench {

struct BatchResult {
  std::uint64_t rows = 0;
  std::uint64_t values = 0;
  std::uint64_t checksum = 0;
};

// Throws std::runtime_error when the file cannot be opened or a record is damaged.
BatchResult walkBatch(const std::string& path);

}  // namespace bench
