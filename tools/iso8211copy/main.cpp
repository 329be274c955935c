// iso8211copy IN OUT: copies an ISO 8211 file through the library and compares the copy.

#include <iostream>
#include <string>
#include <vector>

#include "iso8211copy/Copy.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return iso8211copy::runCommandLine(arguments, std::cout, std::cerr);
}
