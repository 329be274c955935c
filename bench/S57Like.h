#pragma once
// An input generator for the benchmarks: an S-57-like file written through ISO8211Writer,
// with the field mix of a real chart cell (proportions taken from a NOAA cell). After the
// data set records (fixed and variable text, a real as R(4)), one feature record comes for
// every two spatial records:
//   feature: 0001 (b12), FRID, FOID, ATTF *ATTL!ATVL (b12,A) with about four pairs,
//            rarely NATF and FFPT (B(64)), FSPT with about five B(40) pointers;
//   spatial: 0001, VRID; isolated nodes with ATTV (b12,A), connected nodes, and edges with
//            two VRPT pointers; SG2D *YCOO!XCOO (2b24), one pair for a node and about 18
//            for an edge, or for a few soundings SG3D *YCOO!XCOO!VE3D (3b24).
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
