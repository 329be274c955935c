// The dump tool's own command line in the module, so that `python3 -m iso8211 FILE` prints
// what `iso8211dump FILE` prints.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <iostream>
#include <string>
#include <vector>

#include "Facades.h"
#include "PyText.h"
#include "iso8211dump/CommandLine.h"

namespace iso8211py {

void bindDump(py::module_& m) {
  m.def(
      "_dump_main",
      [](const std::vector<std::string>& arguments, const std::string& program) {
        // Straight to the process's standard output and error, as the tool writes; the
        // walk needs no Python object.
        py::gil_scoped_release release;
        const int status = iso8211dump::runCommandLine(arguments, std::cout, std::cerr, program);
        std::cout.flush();
        std::cerr.flush();
        return status;
      },
      py::arg("arguments"), py::arg("program"),
      "Runs iso8211dump with the arguments (file names as bytes or str); returns its exit "
      "status.");
}

}  // namespace iso8211py
