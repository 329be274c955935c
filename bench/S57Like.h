#pragma once
// An input generator for the benchmarks: an S-57-like file written through ISO8211Writer,
// with the field mix of real chart cells. After a data set record (fixed and variable text,
// a real as R(4)), a feature record or a spatial record follows in turn, as in a cell:
//   feature: 0001 (b12), FRID, FOID, ATTF *ATTL!ATVL (b12,A) repeating, sometimes NATF,
//            FSPT with repeating B(40) pointers to spatial records;
//   spatial: 0001, VRID, sometimes ATTV (b12,A), VRPT pointers for edges, and SG2D
//            *YCOO!XCOO (2b24) or, for soundings, SG3D *YCOO!XCOO!VE3D (3b24).
// The content depends only on the seed, so a size and a seed always give the same bytes.

#include <cstdint>
#include <string>

namespace bench {

struct S57LikeStats {
  std::uint64_t bytes = 0;    // of the file written
  std::uint64_t records = 0;  // data records
};

// Writes data records until the file holds at least targetBytes. Throws std::runtime_error
// when the file cannot be created.
S57LikeStats writeS57Like(const std::string& path, std::uint64_t targetBytes,
                          std::uint64_t seed = 8211);

}  // namespace bench
