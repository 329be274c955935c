#pragma once
// The command line of iso8211dump, shared by the tool and by `python3 -m iso8211`, so that
// both take the same options and print the same text.

#include <ostream>
#include <string>
#include <vector>

namespace iso8211dump {

// Runs iso8211dump with `arguments` (the program name left out): every FILE dumped to
// `out`, messages to `err`; `program` names the command in usage messages. Returns the
// exit status: 0 when every file was read whole (or for --help and --version), 3
// (kReadWithWarnings) when every file was read to its end but one gave warnings, 1 when
// one could not be read (it wins over 3), 2 on bad usage.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::string& program = "iso8211dump");

}  // namespace iso8211dump
