// libFuzzer target: arbitrary field descriptions and format-controls texts through the
// description parsers, then field data decoded under what they parsed.
#include <cstddef>
#include <cstdint>

#include "DescriptionEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::fuzzDescription(data, size);
}
