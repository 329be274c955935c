/*
 * Turns the arguments into one Options and a list of files, then passes each file to dumpFile and
 * folds the results into a single exit status. The whole command line is parsed before a file is
 * opened, so a bad option returns 2 with nothing dumped. Options and file names may be mixed, and
 * the options apply to every file, also to those named before them.
 */
#include "iso8211dump/CommandLine.h"

#include <cstdint>
#include <limits>

#include "common/ToolVersion.h"
#include "iso8211dump/Dump.h"

namespace iso8211dump {

namespace {

std::string usage(const std::string& program) {
  return "usage: " + program +
         " [OPTION]... FILE...\n"
         "Prints the data descriptive record and every record of each ISO 8211 FILE.\n"
         "  --json               one JSON object per line: the DDR first, then one per record\n"
         "  --ddr-only           print the field descriptions only\n"
         "  --records N[-M]      only the records numbered N to M (the DDR is record 1);\n"
         "                       reading stops after M\n"
         "  --tags TAG[,TAG...]  only the fields with these tags; a record holding none of\n"
         "                       them is left out, and a tag no field read has is a warning\n"
         "  --version            print the library's version\n"
         "  --help               print this text\n"
         "Problems of a DDR that make values unreadable as written (a format control that\n"
         "does not parse, fewer format controls than labels, ...) go to standard error as\n"
         "\"iso8211dump: FILE: warning: ...\"; the values are printed as decoded.\n"
         "Exit status: 0 when every file was read whole, 3 when every file was read to its\n"
         "end but one gave warnings, 1 when one could not be read (it wins over 3),\n"
         "2 on bad usage.\n";
}

// A record number: decimal digits, 1 or more, within 32 bits.
bool parseNumber(const std::string& text, std::uint32_t& number) {
  // The largest 32-bit number, 4294967295, has ten digits, so a longer text is refused here and
  // the 64-bit sum below cannot overflow. Leading zeros count too: "00000000001" is refused.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // 0 must not get through, because Dumper takes a bound of 0 as no bound. 4294967296 has ten
  // digits and is stopped only here.
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
  number = static_cast<std::uint32_t>(value);
  return true;
}

// N or N-M, with N <= M.
bool parseRange(const std::string& text, Options& options) {
  const std::size_t dash = text.find('-');
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // "5" gives 5 to 5 and "2-4" gives 2 to 4. "2-" and "-4" leave an empty half, and "1-2-3" leaves
  // "2-3", which parseNumber refuses.
  if (dash == std::string::npos) {
    if (!parseNumber(text, first)) return false;
    last = first;
  } else if (!parseNumber(text.substr(0, dash), first) ||
             !parseNumber(text.substr(dash + 1), last) || last < first) {
    return false;
  }
  // Set only once both ends are valid; a later --records replaces an earlier one.
  options.firstRecord = first;
  options.lastRecord = last;
  return true;
}

// TAG[,TAG...], no tag empty.
bool parseTags(const std::string& text, Options& options) {
  std::vector<std::string> tags;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    // Catches an empty text, ",A", "A,,B" and also "A,", where begin has reached the end of the
    // text.
    if (end == begin) return false;
    tags.push_back(text.substr(begin, end - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // Repeated --tags add up, and a refused list adds nothing.
  options.tags.insert(options.tags.end(), tags.begin(), tags.end());
  return true;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::string& program) {
  Options options;
  std::vector<std::string> files;
  bool optionsEnded = false;
  auto badUsage = [&](const std::string& message) {
    err << program << ": " << message << '\n' << usage(program);
    return 2;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // A lone "-" is taken as a file name, as is everything after "--".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
      continue;
    }
    // --records and --tags take their value as the next argument or after "=".
    const std::size_t equals = arg.find('=');
    // Without "=" this is the whole argument. The options without a value are compared by arg
    // instead, so "--json=1" is unknown.
    const std::string name = arg.substr(0, equals);
    if (name == "--records" || name == "--tags") {
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: "--tags --json" asks for the tag
        // "--json".
        value = arguments[++i];
      } else {
        return badUsage(name + " needs a value");
      }
      if (name == "--records" && !parseRange(value, options)) {
        return badUsage("--records takes N or N-M, record numbers from 1 with N <= M, not \"" +
                        value + "\"");
      }
      if (name == "--tags" && !parseTags(value, options)) {
        return badUsage("--tags takes TAG[,TAG...], not \"" + value + "\"");
      }
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--ddr-only") {
      options.ddrOnly = true;
    } else if (arg == iso8211tools::kVersionOption) {
      iso8211tools::printVersion(out);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      out << usage(program);
      return 0;
    } else {
      return badUsage("unknown option " + arg);
    }
  }
  if (files.empty()) return badUsage("no FILE given");
  int status = 0;
  for (const std::string& file : files) {
    const int result = dumpFile(file, options, out, err);
    // A failed file does not stop the loop. Results 3, 1, 0 give 1, since 3 replaces only 0.
    if (result == 1) {
      status = 1;
    } else if (result == kReadWithWarnings && status == 0) {
      status = kReadWithWarnings;
    }
  }
  out.flush();
  return status;
}

}  // namespace iso8211dump
