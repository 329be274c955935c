// The compiled part of the iso8211 Python package.
#include <pybind11/pybind11.h>

#include "Facades.h"
#include "Snapshots.h"
#include "iso8211/version.h"

PYBIND11_MODULE(_iso8211, m) {
  m.doc() =
      "ISO/IEC 8211 files: the reader Tamsel, the writer ISO8211Writer, and copies of "
      "a file's field descriptions.";
  iso8211py::bindSnapshots(m);
  iso8211py::bindTamsel(m);
  iso8211py::bindWriter(m);
  // Runs after bindTamsel and bindWriter because pybind11 composes a function's signature text
  // when it is defined, and shows a class not yet registered by its C++ name.
  iso8211py::bindRecordValues(m);
  iso8211py::bindTables(m);
  iso8211py::bindDump(m);
  m.attr("__version__") = ISO8211_VERSION_STRING;
}
