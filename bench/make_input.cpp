// Writes an S-57-like file of the requested size through ISO8211Writer, the same input the
// benchmark generates for itself:  iso8211_bench_input FILE [MiB, default 100] [seed]

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "S57Like.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FILE [MiB] [seed]\n", argv[0]);
    return 2;
  }
  const unsigned long long mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
  const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 8211;
  try {
    const bench::S57LikeStats stats = bench::writeS57Like(argv[1], mib * 1024 * 1024, seed);
    std::printf("%s: %llu bytes, %llu data records\n", argv[1],
                static_cast<unsigned long long>(stats.bytes),
                static_cast<unsigned long long>(stats.records));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
