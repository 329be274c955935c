// libFuzzer target: arbitrary bytes as a file, walked through Tamsel with every getter. The
// heap the walk holds at its peak must stay within the bound the README states.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocationMeter.h"
#include "TamselEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::AllocationMeter::start();
  const std::size_t copyBytes = fuzzing::fuzzTamsel(data, size);
  if (std::getenv("ISO8211_FUZZ_SHOW_PEAK"))
    std::fprintf(stderr, "peak heap %zu bytes for %zu input bytes\n",
                 fuzzing::AllocationMeter::peak(), size);
  fuzzing::check(fuzzing::AllocationMeter::withinBound(size, copyBytes),
                 "reading held more heap than the bound allows");
  return 0;
}
