#pragma once
// What every tool answers alone on its command line: --help with its usage text and
// --version with the library's version.

#include <ostream>
#include <string>
#include <vector>

#include "common/ToolVersion.h"

namespace iso8211tools {

// True when `arguments` is --help or --version alone, answered on `out`.
inline bool answerHelpOrVersion(const std::vector<std::string>& arguments, const std::string& usage,
                                std::ostream& out) {
  if (arguments.size() != 1) return false;
  if (arguments[0] == "--help") {
    out << usage;
    return true;
  }
  if (arguments[0] == kVersionOption) {
    printVersion(out);
    return true;
  }
  return false;
}

}  // namespace iso8211tools
