#pragma once
// Counts the heap in use by the whole program: the benchmark replaces malloc and its
// companions with versions that keep the bytes in use and their peak. The file mapping is
// not heap and is not counted.

#include <cstdint>

namespace bench {

// False in a build whose sanitizer owns malloc: the counts then stay 0.
bool heapCounting();
std::uint64_t heapInUse();
// The peak since the last resetHeapPeak(), which starts it at the bytes in use now.
std::uint64_t heapPeak();
void resetHeapPeak();

}  // namespace bench
