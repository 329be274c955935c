// iso8211dump [OPTION]... FILE...: prints ISO 8211 files as text or JSON lines.

#include <iostream>
#include <string>
#include <vector>

#include "iso8211dump/CommandLine.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return iso8211dump::runCommandLine(arguments, std::cout, std::cerr);
}
