#pragma once
// The body of iso8211load: writes an ISO 8211 file from the JSON lines iso8211dump --json
// gives (the DDR first, then one line per record), through the library's writer. Kept
// apart from main so that tests drive the same code.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace iso8211load {

// Writes `out` from the JSON lines of `input`, named `inputName` in messages. The file is
// written under a temporary name beside `out` and renamed when complete, so that a failure
// leaves no file (and no partial one). Returns the number of records written, the DDR
// among them, or -1 with `error` naming the line and the field at fault and why, such as
// "line 3, field FRID: subfield RCID: ...". A value that would be stored as another (cut,
// rounded past its range, read back as no value of its form) is such a fault.
long loadFile(std::istream& input, const std::string& out, std::string& error);

// Runs iso8211load with `arguments` (the program name left out); JSON "-" reads `in`.
// Exit status: 0 when the file was written, 1 when it was not, 2 on bad usage.
int runCommandLine(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace iso8211load
