// libFuzzer target: arbitrary bytes as a file, walked through Tamsel with every getter.
#include <cstddef>
#include <cstdint>

#include "TamselEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::fuzzTamsel(data, size);
}
