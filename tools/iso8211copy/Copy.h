#pragma once
// The body of iso8211copy: copies an ISO 8211 file through the library, record by record,
// keeping every byte that describes the file (the DDR leader, the file control field, each
// description as stored, each record's leader and entry map), checks that the copy reads
// back value for value, and says whether the bytes are the same. Kept apart from main so
// that tests drive the same code.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace iso8211copy {

struct CopyResult {
  bool written = false;       // OUT holds the copy
  bool sameValues = false;    // the copy reads back value for value
  bool identical = false;     // and byte for byte
  std::uint32_t records = 0;  // records copied, the DDR among them
  std::string difference;     // where the bytes first differ and why; empty when identical
  std::string error;          // why nothing was written
};

// Copies `in` to `out` (written beside it under a temporary name and renamed at the end,
// so that a failure leaves no partial file) and compares the two. Nothing is written when
// they name the same file.
CopyResult copyFile(const std::string& in, const std::string& out);

// Runs iso8211copy with `arguments` (the program name left out). Exit status: 0 for a
// byte-identical copy, 4 for a copy equal value for value but not byte for byte (the
// first difference and its reason go to `out`), 1 when the file could not be copied or
// the copy does not read back the same values, 2 on bad usage.
constexpr int kValueIdentical = 4;
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace iso8211copy
