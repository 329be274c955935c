#pragma once
// The body of iso8211dump: walks one ISO 8211 file through the reader and prints its DDR
// and its records, as text for a person or as one JSON object per line. Kept apart from
// main so that tests and fuzz targets drive the same code.

#include <ostream>
#include <string>

namespace iso8211dump {

struct Options {
  bool json = false;     // one JSON object per line: the DDR first, then one per record
  bool ddrOnly = false;  // stop after the DDR
};

// Prints `path` to `out` as it reads. Returns 0 when the whole file was read, 3 when it was
// read to its end but its DDR holds descriptions that cannot be read as written (each
// problem goes to `err` as "iso8211dump: FILE: warning: ..."), and 1 when it could not be
// opened or a damaged record ended reading; the message then goes to `err` as
// "iso8211dump: FILE: message".
constexpr int kReadWithWarnings = 3;
int dumpFile(const std::string& path, const Options& options, std::ostream& out, std::ostream& err);

}  // namespace iso8211dump
