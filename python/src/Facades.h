#pragma once
// Binding of the two facade classes, the module's fast paths that read and write a whole
// record for the Python layer, and the dump tool's command line.
#include <pybind11/pybind11.h>

namespace iso8211py {

void bindTamsel(pybind11::module_& m);
void bindWriter(pybind11::module_& m);
void bindRecordValues(pybind11::module_& m);
// Reader.table: the rows of a tag as numpy arrays.
void bindTables(pybind11::module_& m);
// iso8211dump's command line, for `python3 -m iso8211`.
void bindDump(pybind11::module_& m);

}  // namespace iso8211py
