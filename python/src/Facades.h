#pragma once
// Binding of the two facade classes, and the module's fast paths that read and write a
// whole record for the Python layer.
#include <pybind11/pybind11.h>

namespace iso8211py {

void bindTamsel(pybind11::module_& m);
void bindWriter(pybind11::module_& m);
void bindRecordValues(pybind11::module_& m);

}  // namespace iso8211py
