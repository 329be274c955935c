// The reader and writer classes for Python, with the operations and parameter names of the
// C++ classes. Strings are str, byte arrays bytes, a null host string None.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "Facades.h"
#include "PyText.h"
#include "Snapshots.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"

namespace iso8211py {

using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;

namespace {

// Turns a pointer to a Tamsel text getter into a callable that pybind11 binds as a method: the
// instance arrives as the Tamsel reference, the getter runs on it, and fromU16 makes the Python
// value. Getter is deduced from the argument, so a getter with several overloads needs an explicit
// cast before it can be passed here.
template <typename Getter>
auto text(Getter getter) {
  // The member pointer is captured by value because the lambda is called from Python long after
  // text has returned; a reference to the parameter would dangle by then.
  return [getter](Tamsel& t) { return fromU16((t.*getter)()); };
}

}  // namespace

// Binds the reader. Getters that need no conversion are bound directly, and the others go through
// a lambda that turns text, bytes or a pointer into a Python object. Only open, openCopy and close
// let go of the GIL; other Python threads run meanwhile, so the GIL does not keep a second thread
// off the same Tamsel during these calls.
void bindTamsel(py::module_& m) {
  // With pybind11's default holder, each Python object owns its Tamsel, which is destroyed when
  // the last Python reference goes.
  py::class_<Tamsel>(m, "Tamsel",
                     "The reader: a cursor over an ISO 8211 file, record by record, field by "
                     "field and subfield by subfield.")
      .def(py::init<>())
      .def("init", &Tamsel::init)
      .def(
          "open",
          [](Tamsel& t, py::handle sFilename) {
            // A null file name is a null owned string: no file of that name opens.
            const std::u16string path = toU16OrNull(sFilename, "sFilename");
            // Mapping a file and reading its DDR need no Python: threads opening files
            // (tables over many files) do so in parallel.
            py::gil_scoped_release unlocked;
            // From here only the converted path is used, never sFilename, since Python objects
            // must not be touched without the GIL. The guard takes the GIL back when the lambda
            // returns, before pybind11 converts the result.
            return t.open(path);
          },
          py::arg("sFilename"))
      .def(
          "openCopy",
          [](Tamsel& t, py::handle sFilename) {
            // The conversion reads a Python object, so it must come before the GIL is released on
            // the next line.
            const std::u16string path = toU16OrNull(sFilename, "sFilename");
            py::gil_scoped_release unlocked;
            return t.openCopy(path);
          },
          py::arg("sFilename"),
          "open, from a copy of the file read into memory at once: immune to another "
          "process truncating the file, which kills a reader of the mapped file with SIGBUS.")
      .def("close", &Tamsel::close, py::call_guard<py::gil_scoped_release>())
      .def("getRecord", &Tamsel::getRecord)
      .def("seekRecord", &Tamsel::seekRecord, py::arg("offset"))
      .def("getField", &Tamsel::getField)
      .def("getSubField", &Tamsel::getSubField)
      .def("getIntData", &Tamsel::getIntData)
      .def("getInt64Data", &Tamsel::getInt64Data)
      .def("getFloatData", &Tamsel::getFloatData)
      .def("getStringData", text(&Tamsel::getStringData))
      .def("getStringDataW", text(&Tamsel::getStringDataW))
      .def("getBinaryStringData", [](Tamsel& t) { return fromBytes(t.getBinaryStringData()); })
      .def("skipSubfield", &Tamsel::skipSubfield)
      .def("getFieldName", text(&Tamsel::getFieldName))
      .def("getFieldDescription", text(&Tamsel::getFieldDescription))
      .def("getSubfieldName", text(&Tamsel::getSubfieldName))
      .def("getFormatString", text(&Tamsel::getFormatString))
      .def("getSubfieldType", &Tamsel::getSubfieldType)
      .def("getNumRepeats", &Tamsel::getNumRepeats)
      .def("getRepeatIndex", &Tamsel::getRepeatIndex)
      .def("getRecordLength", &Tamsel::getRecordLength)
      .def("getLastError", text(&Tamsel::getLastError))
      .def("getWarnings",
           [](Tamsel& t) {
             // A new list is built on each call, so changing it in Python leaves the Tamsel's own
             // warnings alone. Without warnings the list is empty, not None.
             py::list warnings;
             for (const std::u16string& warning : t.getWarnings())
               warnings.append(fromU16(warning));
             return warnings;
           })
      .def("getFieldData", [](Tamsel& t) { return fromBytes(t.getFieldData()); })
      .def("getRecordNumber", &Tamsel::getRecordNumber)
      .def("getRecordOffset", &Tamsel::getRecordOffset)
      .def("getLeaderIdentifier",
           [](Tamsel& t) {
             const char id = t.getLeaderIdentifier();
             // The zero character stands for no identifier and becomes an empty str. The count
             // comes first in the string constructor: for 'D' this gives "D", while swapped
             // arguments would still compile and give 68 characters of value 1.
             return id == '\0' ? py::str("") : fromNarrow(std::string(1, id));
           })
      .def("getLeader",
           [](Tamsel& t) {
             const std::uint8_t* leader = t.getRecordLeader();
             // The length is passed explicitly because the leader is raw bytes with no terminator
             // to stop at, so a zero byte among them does not cut the text short. A non-null
             // pointer must have 24 readable bytes behind it.
             return leader == nullptr
                        ? py::str("")
                        : fromNarrow(std::string(reinterpret_cast<const char*>(leader), 24));
           })
      .def("getDataDescriptiveRecord",
           [](Tamsel& t) -> py::object {
             const ISO8211::DataDescriptiveRecord* ddr = t.getDataDescriptiveRecord();
             // Python gets what snapshot makes of the record, not the Tamsel's own pointer. A null
             // pointer is never dereferenced and becomes None, which callers must test for.
             return ddr ? py::cast(snapshot(*ddr)) : py::none();
           })
      .def("getCurrentDescription",
           [](Tamsel& t) -> py::object {
             const ISO8211::DataDescriptiveField* d = t.getCurrentDescription();
             return d ? py::cast(snapshot(*d)) : py::none();
           })
      .def("getFormatControl",
           [](Tamsel& t) -> py::object {
             const ISO8211::FormatControl* c = t.getFormatControl();
             // Casting the object rather than the pointer makes pybind11 copy it, so the Python
             // value stays valid after the Tamsel moves on or is closed.
             return c ? py::cast(*c) : py::none();
           })
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Tamsel& t, py::args) {
        // Reached however the with block ends. Since __enter__ only returns the object, the block
        // has to call open itself, and close may run on a Tamsel that was never opened. The
        // py::args parameter takes the three exception arguments Python passes.
        t.close();
        // A false result tells Python not to swallow an exception raised in the block.
        return false;
      });
}

// Binds the writer. Text and byte parameters are taken as py::handle so that None reaches toU16,
// toU16OrNull or toBytes, which decide what it means; a std::u16string parameter would have
// pybind11 reject it first. The parameter name goes along with each conversion. No binding here
// releases the GIL, unlike the reader's open and close.
void bindWriter(py::module_& m) {
  using W = ISO8211Writer;
  py::class_<W>(m, "ISO8211Writer",
                "The writer: define the DDR field by field, create the file, then add and "
                "write data records value by value, and close.")
      .def(py::init<>())
      .def("init", &W::init)
      .def("clear", &W::clear)
      .def(
          "createField",
          [](W& w, py::handle sLabel, py::handle sDesc, py::handle sArrayDesc, py::handle sDsc,
             py::handle sDtc, py::handle sEsc, py::handle sFormat) {
            // All seven conversions finish before createField starts, so one that throws leaves
            // the writer as it was.
            w.createField(toU16(sLabel, "sLabel"), toU16(sDesc, "sDesc"),
                          toU16(sArrayDesc, "sArrayDesc"), toU16(sDsc, "sDsc"), toU16(sDtc, "sDtc"),
                          toU16(sEsc, "sEsc"), toU16(sFormat, "sFormat"));
          },
          py::arg("sLabel"), py::arg("sDesc"), py::arg("sArrayDesc"), py::arg("sDsc"),
          py::arg("sDtc"), py::arg("sEsc"), py::arg("sFormat"))
      .def(
          "createFieldFromText",
          [](W& w, py::handle sLabel, py::handle sFieldControls, py::handle sName,
             py::handle sArrayDesc, py::handle sFormat) {
            w.createFieldFromText(toU16(sLabel, "sLabel"), toU16(sFieldControls, "sFieldControls"),
                                  toU16(sName, "sName"), toU16(sArrayDesc, "sArrayDesc"),
                                  toU16(sFormat, "sFormat"));
          },
          py::arg("sLabel"), py::arg("sFieldControls"), py::arg("sName"), py::arg("sArrayDesc"),
          py::arg("sFormat"))
      .def(
          "setLeader", [](W& w, py::handle sLeader) { w.setLeader(toU16(sLeader, "sLeader")); },
          py::arg("sLeader"))
      .def(
          "setFileControlField",
          [](W& w, py::handle sFieldControls, py::handle sName, py::iterable tagPairs) {
            // The pairs are collected in full before the writer is called, so a bad pair late in
            // the sequence changes nothing in it. An empty iterable passes on an empty list.
            std::vector<std::pair<std::u16string, std::u16string>> pairs;
            // The iterable is walked once, so a generator works too and is used up afterwards.
            for (py::handle pair : tagPairs) {
              // The cast converts as Python's tuple() does, so a two-item list is accepted as
              // well, and the string "AB" becomes the pair ("A", "B"). An item that cannot be
              // iterated raises TypeError.
              const py::tuple t = py::reinterpret_borrow<py::object>(pair).cast<py::tuple>();
              // Checked before t[0] and t[1] are read; pybind11 turns the exception into a Python
              // ValueError. Three items are refused just as one is.
              if (t.size() != 2) throw py::value_error("a tag pair is (parent, child)");
              pairs.emplace_back(toU16(t[0], "tagPairs"), toU16(t[1], "tagPairs"));
            }
            w.setFileControlField(toU16(sFieldControls, "sFieldControls"), toU16(sName, "sName"),
                                  pairs);
          },
          py::arg("sFieldControls"), py::arg("sName"), py::arg("tagPairs"))
      .def(
          "setRecordLeader",
          [](W& w, py::handle sLeader) { w.setRecordLeader(toU16(sLeader, "sLeader")); },
          py::arg("sLeader"))
      .def(
          "getRecordFieldData",
          [](const W& w, std::int32_t item) { return fromBytes(w.getRecordFieldData(item)); },
          py::arg("item"))
      .def(
          "setRecordFieldData",
          [](W& w, std::int32_t item, py::handle aValue, bool bWhole) {
            w.setRecordFieldData(item, toBytes(aValue, "aValue"), bWhole);
          },
          py::arg("item"), py::arg("aValue"), py::arg("bWhole") = false)
      .def("createStructure", &W::createStructure)
      .def("setNumDimensions", &W::setNumDimensions, py::arg("numDimensions"))
      .def(
          "setExtent",
          [](W& w, std::int32_t item, py::handle sExtent) {
            w.setExtent(item, toU16(sExtent, "sExtent"));
          },
          py::arg("item"), py::arg("sExtent"))
      .def(
          "createSubfield",
          [](W& w, py::handle sLabel, py::handle sFormat) {
            w.createSubfield(toU16(sLabel, "sLabel"), toU16(sFormat, "sFormat"));
          },
          py::arg("sLabel"), py::arg("sFormat"))
      .def(
          "fieldExists",
          [](W& w, py::handle sLabel) { return w.fieldExists(toU16(sLabel, "sLabel")); },
          py::arg("sLabel"))
      .def(
          "create",
          [](W& w, py::handle sFileName) {
            // A null file name is a null owned string: no file can be made of it.
            return w.create(toU16OrNull(sFileName, "sFileName"));
          },
          py::arg("sFileName"))
      .def("addRecord", &W::addRecord)
      .def("GetRecordCount", &W::GetRecordCount)
      .def(
          "addField", [](W& w, py::handle sLabel) { w.addField(toU16(sLabel, "sLabel")); },
          py::arg("sLabel"))
      .def("setIntField", &W::setIntField, py::arg("value"))
      .def(
          "setIntSubfield",
          [](W& w, py::handle sLabel, std::int32_t index, std::int32_t value) {
            // pybind11 checks the range of index and value before the lambda runs: 2147483648 does
            // not fit std::int32_t and raises TypeError instead of wrapping round.
            return w.setIntSubfield(toU16(sLabel, "sLabel"), index, value);
          },
          py::arg("sLabel"), py::arg("index"), py::arg("value"))
      .def(
          "setFloatSubfield",
          [](W& w, py::handle sLabel, std::int32_t index, double dValue) {
            // A Python int is accepted for dValue and widened, so 3 arrives as 3.0.
            return w.setFloatSubfield(toU16(sLabel, "sLabel"), index, dValue);
          },
          py::arg("sLabel"), py::arg("index"), py::arg("dValue"))
      .def(
          "setBinarySubfield",
          [](W& w, py::handle sLabel, std::int32_t index, py::handle aValue) {
            // The label is converted in a statement of its own because C++ leaves the order of
            // function arguments open. If both the label and the value are bad, the label's error
            // is therefore the one raised.
            const std::u16string label = toU16(sLabel, "sLabel");
            return w.setBinarySubfield(label, index, toBytes(aValue, "aValue"));
          },
          py::arg("sLabel"), py::arg("index"), py::arg("aValue"))
      .def(
          "setStringSubfield",
          [](W& w, py::handle sLabel, std::int32_t index, py::handle sValue) {
            // Narrowed code unit by code unit: a null value is the host's null-reference error.
            const std::u16string label = toU16(sLabel, "sLabel");
            return w.setStringSubfield(label, index, toU16(sValue, "sValue"));
          },
          py::arg("sLabel"), py::arg("index"), py::arg("sValue"))
      .def(
          "setStringSubfieldW",
          [](W& w, py::handle sLabel, std::int32_t index, py::handle sValue) {
            // Copied as an owned string: a null value is the empty one.
            const std::u16string label = toU16(sLabel, "sLabel");
            return w.setStringSubfieldW(label, index, toU16OrNull(sValue, "sValue"));
          },
          py::arg("sLabel"), py::arg("index"), py::arg("sValue"))
      .def("writeRecord", &W::writeRecord)
      .def("close", &W::close)
      .def("Dispose", py::overload_cast<>(&W::Dispose))
      .def("getLastError", [](const W& w) { return fromU16(w.getLastError()); })
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](W& w, py::args) {
        // Also runs when the block ended in an exception, so the writer is closed with whatever
        // records had been written by then.
        w.close();
        return false;
      });
}

}  // namespace iso8211py
