// libFuzzer target: arbitrary bytes as a file, dumped by iso8211dump's own code, as text
// and as JSON lines.
#include <cstddef>
#include <cstdint>

#include "DumpEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::fuzzDump(data, size);
}
