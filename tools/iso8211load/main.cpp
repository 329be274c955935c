// iso8211load JSON OUT: writes an ISO 8211 file from iso8211dump --json lines.

#include <iostream>
#include <string>
#include <vector>

#include "iso8211load/Load.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return iso8211load::runCommandLine(arguments, std::cin, std::cout, std::cerr);
}
