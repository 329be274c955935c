/*
 * Turns ISO 8211 field descriptions into Python objects by two routes. The snapshot functions copy
 * the library's descriptions into plain structs, which bindSnapshots exposes to Python through
 * read-only attributes and lookups. DefinitionBuilder instead fills three Python classes handed in
 * by the caller, and accepts either a library description or a snapshot, because small overloads
 * in the unnamed namespace give both the same shape. The module functions at the end start from an
 * open reader, from a description's separate texts or from a snapshot, and those that build
 * definitions all go through that builder. Text leaves for Python through fromNarrow and comes
 * back through toU16 and a Latin-1 conversion, so lookups compare narrow strings with narrow
 * strings.
 */
#include "Snapshots.h"

#include <pybind11/stl.h>

#include <cstring>

#include "PyText.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/facade/HostText.h"
#include "iso8211/facade/Tamsel.h"

namespace iso8211py {

namespace {

using ISO8211::FormatControl;
using ISO8211::FormatControls;
using ISO8211::Subfield;

// A one-character code as str; the empty str for NUL.
py::str codeText(char code) {
  // NUL has to be singled out, since a string built from it would have length one instead of being
  // empty.
  return code == '\0' ? py::str("") : fromNarrow(std::string(1, code));
}

// Takes the three characters at positions 7 to 9 of the field controls and drops trailing spaces.
// Spaces before another character stay: 'a', ' ', ' ' gives "a", while ' ', 'a', ' ' gives " a",
// and three spaces give the empty string.
std::string escapeSequence(const ISO8211::FieldControl& controls) {
  std::string esc{controls.at(7), controls.at(8), controls.at(9)};
  while (!esc.empty() && esc.back() == ' ')
    esc.pop_back();
  return esc;
}

// StringToStlString, read as terminated text as the library's lookups read it.
std::string terminated(const std::u16string& units) {
  std::string narrow = ISO8211::HostText::toLatin1(units);
  // strlen stops at the first NUL, so the resize can only shorten the string: the units a, b, NUL,
  // c end up as "ab".
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

std::string formatOf(const FormatControl& control) {
  // Works on a copy, so the caller's control keeps its own repetition count.
  FormatControl one = control;
  one.repeatCount = 1;  // the control of one subfield, without a repetition factor
  return FormatControls::FormatToString(one, true);  // written again as it was read
}

// The extent of each dimension as setExtent takes it: "*" for one repeated to the end of
// the field. The last level counts the subfields.
py::list extentTexts(const std::vector<std::int32_t>& extents) {
  // Extents {2, 0, 3} give ["2", "*"]: the 3 counts subfields and is left out, and the 0 marks the
  // dimension that runs to the end of the field.
  py::list out;
  // Written as i + 1 < size() because size() - 1 would wrap round to a huge value for an empty
  // vector. Empty or single-level extents give an empty list.
  for (std::size_t i = 0; i + 1 < extents.size(); ++i)
    out.append(extents[i] == 0 ? py::str("*") : py::str(std::to_string(extents[i])));
  return out;
}

// The library's descriptions and their copies, seen alike by DefinitionBuilder.
const ISO8211::FieldStructure& deref(const ISO8211::FieldStructure* p) {
  // The pointer must not be null. The vector that make() fills holds addresses of existing
  // structures, so this holds there.
  return *p;
}
// Snapshots are stored by value, so there is nothing to follow. This overload lets one loop in
// make() run over a vector of pointers or a vector of structs.
const FieldStructureSnapshot& deref(const FieldStructureSnapshot& s) {
  return s;
}
std::int32_t levelsOf(const ISO8211::FieldStructure& s) {
  return s.getNumLevels();
}
std::int32_t levelsOf(const FieldStructureSnapshot& s) {
  return s.numLevels;
}
const std::vector<std::int32_t>& extentsOf(const ISO8211::FieldStructure& s) {
  return s.getExtents();
}
const std::vector<std::int32_t>& extentsOf(const FieldStructureSnapshot& s) {
  return s.extents;
}
int numSubfieldsOf(const ISO8211::FieldStructure& s) {
  return s.getNumSubfields();
}
int numSubfieldsOf(const FieldStructureSnapshot& s) {
  return static_cast<int>(s.subfields.size());
}
const Subfield& subfieldOf(const ISO8211::FieldStructure& s, int k) {
  return s.getSubfield(k);
}
// The index is not checked here, so k must lie between 0 and numSubfieldsOf(s) - 1, as it does in
// makeStructure's loop.
const Subfield& subfieldOf(const FieldStructureSnapshot& s, int k) {
  return s.subfields[static_cast<std::size_t>(k)];
}

}  // namespace

// Takes over the three Python objects that later calls use. Only the structure is required to be a
// class, because makeStructure reaches into its type object. The other two are simply called, so
// any callable with matching parameters will do.
DefinitionBuilder::DefinitionBuilder(py::object fieldDefinition, py::object structure,
                                     py::object subfieldDefinition)
    : m_fieldDefinition(std::move(fieldDefinition)),
      m_structure(std::move(structure)),
      m_subfieldDefinition(std::move(subfieldDefinition)) {
  if (!PyType_Check(m_structure.ptr())) throw py::type_error("structure must be a class");
}

// Converts a text once and hands out the same str for each repeat, which is harmless because a
// Python str cannot change. Once the cache holds kMaxCached entries, new texts are still converted
// but no longer kept, so memory stays bounded.
py::str DefinitionBuilder::text(const std::string& narrow) {
  const auto found = m_texts.find(narrow);
  if (found != m_texts.end()) return found->second;
  py::str made = fromNarrow(narrow);
  if (m_texts.size() < kMaxCached) m_texts.emplace(narrow, made);
  return made;
}

// Reuses one Python object for each pair of label and format text, so two structures with an
// identical subfield refer to the very same object. The repetition count takes no part in the key,
// since formatOf sets it to 1.
py::object DefinitionBuilder::subfield(const Subfield& subfield) {
  std::pair<std::string, std::string> key(subfield.getLabel(),
                                          formatOf(subfield.getFormatControl()));
  const auto found = m_subfields.find(key);
  if (found != m_subfields.end()) return found->second;
  py::object made = m_subfieldDefinition(text(key.first), text(key.second));
  // The key is moved from only here, after the call above has read both of its halves.
  if (m_subfields.size() < kMaxCached) m_subfields.emplace(std::move(key), made);
  return made;
}

// Builds one structure object from either kind of source, bypassing the class's __init__. A field
// added to the Python class must therefore be set here as well, or the object will lack it. The
// class also has to accept ordinary attribute assignment, which a frozen dataclass would refuse.
template <typename Structure>
py::object DefinitionBuilder::makeStructure(const Structure& structure) {
  const int count = numSubfieldsOf(structure);
  std::vector<py::object> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    items.push_back(subfield(subfieldOf(structure, k)));
  // Made as the dataclass's __init__ makes it (whose __post_init__ only brings what it is
  // given into this form) without running that for each of what may be a million
  // structures: object.__new__, then its three fields.
  auto* type = reinterpret_cast<PyTypeObject*>(m_structure.ptr());
  const py::tuple noArguments;
  // tp_new returns a new reference, so it is stolen rather than borrowed, which would leak it. The
  // keyword argument may be null, but the positional one must be a real tuple, hence the empty one
  // above.
  py::object made =
      py::reinterpret_steal<py::object>(type->tp_new(type, noArguments.ptr(), nullptr));
  // A null result means that Python has already set an exception, and this carries it on to the
  // caller.
  if (!made) throw py::error_already_set();
  const std::int32_t levels = levelsOf(structure);
  made.attr("subfields") = listOf(items);
  // The last level counts the subfields, so three levels mean two dimensions. The test keeps a
  // structure with no levels at 0 instead of -1.
  made.attr("dimensions") = py::int_(levels > 0 ? levels - 1 : 0);
  made.attr("extents") = extentTexts(extentsOf(structure));
  return made;
}

// The common end of both public overloads. Structures are converted first, in their stored order,
// and then the definition is made by one call with keyword arguments. Those keyword names are a
// contract with the Python callable, so renaming one means changing both sides.
template <typename Structures>
py::object DefinitionBuilder::make(const std::string& tag, const ISO8211::FieldControl& controls,
                                   const std::string& name, const std::string& arrayDescriptor,
                                   const std::string& formatText, const Structures& structures) {
  std::vector<py::object> items;
  items.reserve(structures.size());
  for (const auto& s : structures)
    items.push_back(makeStructure(deref(s)));
  using py::arg;
  // Positions 1 and 2 of the field controls hold the structure and type codes. A code without a
  // keyword reaches Python as an empty string and raises no error here.
  return m_fieldDefinition(arg("tag") = text(tag), arg("name") = text(name),
                           arg("data_structure") = dataStructureKeyword(controls.at(1)),
                           arg("data_type") = dataTypeKeyword(controls.at(2)),
                           arg("escape_sequence") = text(escapeSequence(controls)),
                           arg("field_controls") = text(controls.text()),
                           arg("array_descriptor") = text(arrayDescriptor),
                           arg("format_controls") = text(formatText),
                           arg("structures") = listOf(items));
}

// Gathers the addresses of the structures instead of copying them. The pointers refer into d and
// are used only during this call, so d needs to live no longer than that.
py::object DefinitionBuilder::make(const ISO8211::DataDescriptiveField& d) {
  std::vector<const ISO8211::FieldStructure*> structures;
  for (int i = 0; i < d.getNumStructures(); ++i)
    structures.push_back(&d.getFieldStructure(i));
  return make(d.getTag(), d.getFieldControl(), d.getFieldName(), d.getArrayDescriptor(),
              d.getFormatText(), structures);
}

// A snapshot keeps its field controls as text, so they are parsed again here. The temporary lasts
// until the inner call returns, which is long enough for the reference passed to it.
py::object DefinitionBuilder::make(const FieldDescriptionSnapshot& s) {
  return make(s.tag, ISO8211::FieldControl(s.fieldControls), s.fieldName, s.arrayDescriptor,
              s.formatText, s.structures);
}

// Maps the code to a keyword, with the empty string for any other character, NUL included.
const char* dataStructureKeyword(char code) {
  switch (code) {
    case '0':
      return "elementary";
    case '1':
      return "vector";
    case '2':
      return "array";
    case '3':
      return "concatenated";
    default:
      return "";
  }
}

// The code's distance from '0' is the index, so '3' gives "explicit_point_scaled". The order of
// the table therefore carries meaning, and a new entry also needs the upper bound below raised.
const char* dataTypeKeyword(char code) {
  static const char* const kKeywords[] = {
      "char_string",     "implicit_point", "explicit_point", "explicit_point_scaled",
      "char_bit_string", "bit_string",     "mixed_data"};
  // The range test comes before the table is indexed, so a character outside '0' to '6' gives the
  // empty string instead of a read beyond the table.
  return code >= '0' && code <= '6' ? kKeywords[code - '0'] : "";
}

// Copies one description, with a nested copy of each structure and its subfields in their original
// order. Both the spelled format text and the parsed controls are kept: the builder passes on the
// text, while Python can also read the parsed form.
FieldDescriptionSnapshot snapshot(const ISO8211::DataDescriptiveField& description) {
  FieldDescriptionSnapshot s;
  s.tag = description.getTag();
  s.fieldControls = description.getFieldControl().text();
  s.fieldName = description.getFieldName();
  s.arrayDescriptor = description.getArrayDescriptor();
  s.formatText = description.getFormatText();
  s.numericDescriptor = description.hasNumericDescriptor();
  s.formatControls = description.getFormatControls();
  for (int i = 0; i < description.getNumStructures(); ++i) {
    const ISO8211::FieldStructure& structure = description.getFieldStructure(i);
    // Declared inside the loop so that each structure starts with an empty subfield list. It is
    // moved into the result once it is full.
    FieldStructureSnapshot t;
    t.numLevels = structure.getNumLevels();
    t.extents = structure.getExtents();
    t.arrayDescriptor = structure.getArrayDescriptor();
    t.formatText = structure.getFormatText();
    for (int k = 0; k < structure.getNumSubfields(); ++k)
      t.subfields.push_back(structure.getSubfield(k));
    s.structures.push_back(std::move(t));
  }
  return s;
}

// Keeps the library's order, so an index into fields means the same description as the index given
// to getDescription on the record.
DescriptiveRecordSnapshot snapshot(const ISO8211::DataDescriptiveRecord& ddr) {
  DescriptiveRecordSnapshot s;
  s.fields.reserve(static_cast<std::size_t>(ddr.getNumDescriptions()));
  for (int i = 0; i < ddr.getNumDescriptions(); ++i)
    s.fields.push_back(snapshot(ddr.getDescription(i)));
  return s;
}

// Registers each class before those whose members return it, from FormatControl up to the record,
// so that pybind11 can write the Python type names into the signatures it generates. No
// constructor is bound for these classes, so Python receives instances from C++ and cannot make
// its own.
void bindSnapshots(py::module_& m) {
  py::class_<FormatControl>(m, "FormatControl",
                            "How one subfield value is stored: a parsed format control.")
      .def_readonly("repeatCount", &FormatControl::repeatCount)
      .def_readonly("width", &FormatControl::width,
                    "characters for A, I, R, S and C (0: variable); bits for binary forms")
      .def_property_readonly(
          "delimiter", [](const FormatControl& c) { return codeText(c.delimiter); },
          "the character ending a variable value; empty for a fixed width")
      .def_readonly("binaryType", &FormatControl::binaryType,
                    "binary form in bits 0-6, most significant octet first in bit 7")
      .def_property_readonly(
          "dataType", [](const FormatControl& c) { return codeText(c.dataType); },
          "'0' A, '1' I, '2' R, '3' S, '4' C, '5' B or b; empty for X")
      .def_readonly("wide", &FormatControl::wide, "UCS-2 text")
      .def("__str__", [](const FormatControl& c) { return fromNarrow(formatOf(c)); })
      .def("__repr__", [](const FormatControl& c) {
        // The text goes in as an argument to format, not as part of the pattern, so braces within
        // it are left as they are.
        return py::str("FormatControl('{}')").format(fromNarrow(formatOf(c)));
      });

  py::class_<Subfield>(m, "Subfield", "A labelled subfield of a field structure.")
      .def_property_readonly("label", [](const Subfield& s) { return fromNarrow(s.getLabel()); })
      .def_property_readonly("formatControl",
                             [](const Subfield& s) { return s.getFormatControl(); })
      .def_property_readonly(
          "format", [](const Subfield& s) { return fromNarrow(formatOf(s.getFormatControl())); })
      .def_property_readonly(
          "width", [](const Subfield& s) { return s.getWidth(); },
          "bytes of one value; 0 for a variable value")
      .def("__repr__", [](const Subfield& s) {
        return py::str("Subfield('{}', '{}')")
            .format(fromNarrow(s.getLabel()), fromNarrow(formatOf(s.getFormatControl())));
      });

  py::class_<FieldStructureSnapshot>(m, "FieldStructure",
                                     "A run of subfields, stored once or repeated to the end "
                                     "of the field.")
      .def("IsRepeating", &FieldStructureSnapshot::IsRepeating)
      .def("getNumSubfields",
           [](const FieldStructureSnapshot& s) { return static_cast<int>(s.subfields.size()); })
      .def(
          "getSubfield",
          [](const FieldStructureSnapshot& s, int index) {
            // Negative indexes are refused, unlike on a Python list: -1 raises IndexError and does
            // not select the last subfield. With no subfields, every index raises it.
            if (index < 0 || static_cast<std::size_t>(index) >= s.subfields.size())
              throw py::index_error("subfield index out of range");
            // The lambda returns by value, so Python gets its own copy of the subfield.
            return s.subfields[static_cast<std::size_t>(index)];
          },
          py::arg("index"))
      .def_property_readonly(
          "numDimensions",
          [](const FieldStructureSnapshot& s) { return s.numLevels > 0 ? s.numLevels - 1 : 0; })
      .def_property_readonly("extents",
                             [](const FieldStructureSnapshot& s) { return extentTexts(s.extents); })
      .def_property_readonly(
          "arrayDescriptor",
          [](const FieldStructureSnapshot& s) { return fromNarrow(s.arrayDescriptor); })
      .def_readonly("subfields", &FieldStructureSnapshot::subfields);

  // The names cross over here: the Python attribute formatControls gives the text in formatText,
  // while the member formatControls, which holds the parsed controls, appears as
  // elementaryControls.
  py::class_<FieldDescriptionSnapshot>(m, "DataDescriptiveField",
                                       "One field description of the DDR (a copy).")
      .def_property_readonly("tag",
                             [](const FieldDescriptionSnapshot& s) { return fromNarrow(s.tag); })
      .def_property_readonly(
          "fieldControls",
          [](const FieldDescriptionSnapshot& s) { return fromNarrow(s.fieldControls); })
      .def_property_readonly(
          "fieldName", [](const FieldDescriptionSnapshot& s) { return fromNarrow(s.fieldName); })
      .def_property_readonly(
          "arrayDescriptor",
          [](const FieldDescriptionSnapshot& s) { return fromNarrow(s.arrayDescriptor); })
      .def_property_readonly(
          "formatControls",
          [](const FieldDescriptionSnapshot& s) { return fromNarrow(s.formatText); },
          "the format controls as the DDR spells them, such as (b12,A)")
      .def_readonly("elementaryControls", &FieldDescriptionSnapshot::formatControls,
                    "an elementary field's parsed format controls")
      .def_property_readonly("dataStructureCode",
                             [](const FieldDescriptionSnapshot& s) {
                               // The controls are stored as text, so this and the properties below
                               // build a FieldControl from them on each access and read the
                               // position they need.
                               return codeText(ISO8211::FieldControl(s.fieldControls).at(1));
                             })
      .def_property_readonly("dataTypeCode",
                             [](const FieldDescriptionSnapshot& s) {
                               return codeText(ISO8211::FieldControl(s.fieldControls).at(2));
                             })
      .def_property_readonly(
          "dataStructure",
          [](const FieldDescriptionSnapshot& s) {
            return py::str(dataStructureKeyword(ISO8211::FieldControl(s.fieldControls).at(1)));
          })
      .def_property_readonly(
          "dataType",
          [](const FieldDescriptionSnapshot& s) {
            return py::str(dataTypeKeyword(ISO8211::FieldControl(s.fieldControls).at(2)));
          })
      .def_property_readonly(
          "escapeSequence",
          [](const FieldDescriptionSnapshot& s) {
            return fromNarrow(escapeSequence(ISO8211::FieldControl(s.fieldControls)));
          })
      .def_readonly("hasNumericDescriptor", &FieldDescriptionSnapshot::numericDescriptor)
      .def("getNumStructures",
           [](const FieldDescriptionSnapshot& s) { return static_cast<int>(s.structures.size()); })
      .def(
          "getFieldStructure",
          [](const FieldDescriptionSnapshot& s, int item) {
            // Same rule as for subfields: a negative or too large index raises IndexError, and a
            // valid one yields a copy.
            if (item < 0 || static_cast<std::size_t>(item) >= s.structures.size())
              throw py::index_error("structure index out of range");
            return s.structures[static_cast<std::size_t>(item)];
          },
          py::arg("item"))
      .def_readonly("structures", &FieldDescriptionSnapshot::structures)
      .def(
          "findSubfield",
          [](const FieldDescriptionSnapshot& s, py::handle label) -> py::object {
            // The label is brought into the same narrow form as the stored ones before comparing.
            // Anything after an embedded NUL is ignored, so a search for "AB", NUL, "C" looks for
            // "AB".
            const std::string narrow = terminated(toU16(label, "szTag"));
            // Searches structure by structure and stops at the first match. If a label occurs
            // twice, the later subfield can be reached by index but not through this call. No
            // match gives None, not an exception.
            for (const auto& structure : s.structures)
              for (const auto& subfield : structure.subfields)
                if (subfield.getLabel() == narrow) return py::cast(subfield);
            return py::none();
          },
          py::arg("szTag"))
      .def("__repr__", [](const FieldDescriptionSnapshot& s) {
        return py::str("DataDescriptiveField('{}', '{}')")
            .format(fromNarrow(s.tag), fromNarrow(s.fieldName));
      });

  py::class_<DescriptiveRecordSnapshot>(m, "DataDescriptiveRecord",
                                        "The field descriptions of a file's DDR (a copy).")
      .def("getNumDescriptions",
           [](const DescriptiveRecordSnapshot& s) { return static_cast<int>(s.fields.size()); })
      .def(
          "getDescription",
          [](const DescriptiveRecordSnapshot& s, int item) {
            // An IndexError from here, also for negative values, stands in contrast to the lookup
            // by tag below, which answers None when it finds nothing.
            if (item < 0 || static_cast<std::size_t>(item) >= s.fields.size())
              throw py::index_error("description index out of range");
            return s.fields[static_cast<std::size_t>(item)];
          },
          py::arg("item"))
      .def(
          "getDataDescriptiveField",
          [](const DescriptiveRecordSnapshot& s, py::handle tag) -> py::object {
            const std::string narrow = terminated(toU16(tag, "pszTag"));
            // A linear search in record order, so the first of several descriptions with the same
            // tag is the one returned.
            for (const auto& field : s.fields)
              if (field.tag == narrow) return py::cast(field);
            return py::none();
          },
          py::arg("pszTag"))
      .def_readonly("fields", &DescriptiveRecordSnapshot::fields)
      .def("__len__", [](const DescriptiveRecordSnapshot& s) { return s.fields.size(); });

  m.def(
      "_read_definitions",
      [](ISO8211::Tamsel& reader, py::object fieldDefinition, py::object structure,
         py::object subfieldDefinition) {
        // One builder serves the whole record, so texts and subfields that recur in different
        // fields share their Python objects. Making a new builder for each field would lose that.
        DefinitionBuilder builder(std::move(fieldDefinition), std::move(structure),
                                  std::move(subfieldDefinition));
        py::list out;
        // A reader without a descriptive record gives an empty list, not None and not an error.
        if (const ISO8211::DataDescriptiveRecord* ddr = reader.getDataDescriptiveRecord()) {
          for (int i = 0; i < ddr->getNumDescriptions(); ++i)
            out.append(builder.make(ddr->getDescription(i)));
        }
        return out;
      },
      py::arg("reader"), py::arg("field_definition"), py::arg("structure"),
      py::arg("subfield_definition"),
      "The open file's field descriptions as objects of the three classes given.");
  m.def(
      "_ddr_of",
      [](ISO8211::Tamsel& reader) -> py::object {
        const ISO8211::DataDescriptiveRecord* ddr = reader.getDataDescriptiveRecord();
        // The leader is checked along with the record because its bytes are read further down
        // without another test.
        if (ddr == nullptr || ddr->getLeader() == nullptr) return py::none();
        py::object fileControl = py::none();
        // Without a file control field the second item of the result stays None, which Python can
        // tell apart from a field that has an empty list of pairs.
        if (const ISO8211::FileControlField* fc = ddr->getFileControl()) {
          py::list pairs;
          for (const ISO8211::TagPair& p : fc->getTagPairs())
            pairs.append(py::make_tuple(fromNarrow(p.parent), fromNarrow(p.child)));
          fileControl =
              py::make_tuple(fromNarrow(fc->getFieldControls()), fromNarrow(fc->getName()), pairs);
        }
        // The length of 24 is given explicitly: the leader is copied as a block of bytes, so the
        // copy neither depends on a terminating NUL nor stops at one.
        return py::make_tuple(
            fromNarrow(std::string(reinterpret_cast<const char*>(ddr->getLeader()), 24)),
            fileControl);
      },
      py::arg("reader"),
      "The DDR leader's 24 characters and its file control field (controls, name, tag pairs; "
      "None without one), or None without a DDR.");
  m.def(
      "_stored_definition",
      [](py::handle tag, py::handle controls, py::handle name, py::handle descriptor,
         py::handle format, py::object fieldDefinition, py::object structure,
         py::object subfieldDefinition) {
        // Kept in a string of its own because its length is needed again below: no separator
        // stands between controls and name, so defineStored is told where the first part ends.
        const std::string c = terminated(toU16(controls, "field_controls"));
        std::string text = c + terminated(toU16(name, "name"));
        const std::string d = terminated(toU16(descriptor, "array_descriptor"));
        const std::string f = terminated(toU16(format, "format_controls"));
        // The byte 0x1f separates the parts. A format without a descriptor still needs the
        // separator for the empty descriptor: name "N" and format "(A)" give controls, N, 0x1f,
        // 0x1f, (A). With only one separator, the format would stand in the descriptor's place. If
        // both are empty, no separator is added.
        if (!d.empty() || !f.empty()) text += '\x1f' + d;
        if (!f.empty()) text += '\x1f' + f;
        ISO8211::DataDescriptiveField description;
        description.defineStored(terminated(toU16(tag, "tag")).c_str(),
                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::int32_t>(text.size()),
                                 static_cast<int>(c.size()));
        // The builder lives for this one call, and the Python object is complete before the local
        // description is destroyed.
        return DefinitionBuilder(std::move(fieldDefinition), std::move(structure),
                                 std::move(subfieldDefinition))
            .make(description);
      },
      py::arg("tag"), py::arg("field_controls"), py::arg("name"), py::arg("array_descriptor"),
      py::arg("format_controls"), py::arg("field_definition"), py::arg("structure"),
      py::arg("subfield_definition"),
      "The definition a stored description's texts give, as a reader gives it.");
  // Uses the overload for snapshots, so it needs no reader, only the copy that Python already
  // holds.
  m.def(
      "_definition_of",
      [](const FieldDescriptionSnapshot& description, py::object fieldDefinition,
         py::object structure, py::object subfieldDefinition) {
        return DefinitionBuilder(std::move(fieldDefinition), std::move(structure),
                                 std::move(subfieldDefinition))
            .make(description);
      },
      py::arg("description"), py::arg("field_definition"), py::arg("structure"),
      py::arg("subfield_definition"),
      "A copied field description as an object of the three classes given.");
}

}  // namespace iso8211py
