// libFuzzer target: byte strings driving ISO8211Writer (definitions, values, records); each
// file it closes is read back.
#include <cstddef>
#include <cstdint>

#include "WriterEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::fuzzWriter(data, size);
}
