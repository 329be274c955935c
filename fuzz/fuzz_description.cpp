// libFuzzer target: arbitrary field descriptions and format-controls texts through the
// description parsers, then field data decoded under what they parsed. The heap held at
// the peak must stay within the bound the README states.
#include <cstddef>
#include <cstdint>

#include "AllocationMeter.h"
#include "DescriptionEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::AllocationMeter::start();
  fuzzing::fuzzDescription(data, size);
  fuzzing::check(fuzzing::AllocationMeter::withinBound(size),
                 "parsing held more heap than the bound allows");
  return 0;
}
