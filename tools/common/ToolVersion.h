#pragma once
// What every tool of the project answers to --version: the library's name and version, as
// "iso8211 0.2.0", from the version the build made <iso8211/version.h> of.

#include <ostream>
#include <string_view>

#include "iso8211/version.h"

namespace iso8211tools {

constexpr std::string_view kVersionOption = "--version";

inline void printVersion(std::ostream& out) {
  out << "iso8211 " << ISO8211_VERSION_STRING << '\n';
}

}  // namespace iso8211tools
