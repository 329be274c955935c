// libFuzzer target: batch decoding against the reader, value for value (BatchEntry.h). The
// heap the batch decoding holds at its peak must stay in proportion to the cells it returns.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocationMeter.h"
#include "BatchEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzing::ScratchFile file("batch.000");
  fuzzing::writeFile(file.path(), data, size);
  const std::u16string path = fuzzing::widen(file.path());
  const fuzzing::ExpectedFile want = fuzzing::expectFile(path, fuzzing::kMaxTags);
  if (!want.opened) return 0;
  fuzzing::DecodedFile got;
  fuzzing::AllocationMeter::start();
  fuzzing::decodeFile(path, want.tags, got);
  const std::size_t peak = fuzzing::AllocationMeter::peak();
  if (std::getenv("ISO8211_FUZZ_SHOW_PEAK"))
    std::fprintf(stderr, "peak heap %zu bytes for %zu input bytes, %llu cells\n", peak, size,
                 static_cast<unsigned long long>(got.cells));
  fuzzing::check(peak <= fuzzing::batchHeapBound(size, got.cells),
                 "batch decoding held more heap than its bound");
  fuzzing::compareFile(path, want, got);
  return 0;
}
