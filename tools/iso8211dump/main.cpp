// iso8211dump [--json] [--ddr-only] FILE...: prints ISO 8211 files as text or JSON lines.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "iso8211dump/Dump.h"

namespace {

const char kUsage[] =
    "usage: iso8211dump [--json] [--ddr-only] FILE...\n"
    "Prints the data descriptive record and every record of each ISO 8211 FILE.\n"
    "  --json      one JSON object per line: the DDR first, then one per record\n"
    "  --ddr-only  print the field descriptions only\n"
    "  --help      print this text\n"
    "Problems of a DDR that make values unreadable as written (a format control that\n"
    "does not parse, fewer format controls than labels, ...) go to standard error as\n"
    "\"iso8211dump: FILE: warning: ...\"; the values are printed as decoded.\n"
    "Exit status: 0 when every file was read whole, 3 when every file was read to its\n"
    "end but one gave warnings, 1 when one could not be read (it wins over 3),\n"
    "2 on bad usage.\n";

}  // namespace

// Collects the options and file names before dumping anything, so an option counts for every file
// wherever it stands: "a.000 --json" prints a.000 as JSON. --help and an unknown option end the
// run at once, before a file is opened.
int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  iso8211dump::Options options;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" is taken as a file name, and so is an empty argument, whose first character is
    // its terminator. After "--", names that begin with a dash are taken too.
    if (optionsEnded || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
      files.emplace_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--json") == 0) {
      options.json = true;
    } else if (std::strcmp(arg, "--ddr-only") == 0) {
      options.ddrOnly = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "iso8211dump: unknown option " << arg << '\n' << kUsage;
      return 2;
    }
  }
  if (files.empty()) {
    std::cerr << "iso8211dump: no FILE given\n" << kUsage;
    return 2;
  }
  int status = 0;
  for (const std::string& file : files) {
    const int result = iso8211dump::dumpFile(file, options, std::cout, std::cerr);
    // A failed file does not stop the ones after it. The status moves from 0 to 3 to 1 and never
    // back: results 3, 1, 3 give 3, then 1, and the last 3 changes nothing because status is no
    // longer 0.
    if (result == 1) {
      status = 1;
    } else if (result == iso8211dump::kReadWithWarnings && status == 0) {
      status = iso8211dump::kReadWithWarnings;
    }
  }
  std::cout.flush();
  return status;
}
