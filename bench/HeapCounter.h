#pragma once
// Measures the heap a piece of work needs: the benchmark replaces malloc and its companions
// with versions that, while a measurement runs, keep the bytes in use and their peak. The
// file mapping is not heap and is not counted. Outside a measurement the replacements only
// forward, so timed runs pay next to nothing for them.

#include <cstdint>
#include <functional>

namespace bench {

// False in a build whose sanitizer owns malloc: nothing is then counted.
bool heapCounting();
// Runs `work` and returns the peak of the heap bytes it held at once. Blocks allocated
// before and released during the work lower the count, so the work should make its own
// objects (the walks and the writer do).
std::uint64_t heapPeakOf(const std::function<void()>& work);

}  // namespace bench
