#pragma once
// Fuzz entry point of the writer: the input is a little program of ISO8211Writer calls
// (definitions, create, records, values, close, in any order and with any arguments).
// Calls the writer refuses throw std::logic_error (std::invalid_argument for arguments the
// layout cannot hold); anything else escaping is a finding. Every file the program closes
// is read back through Tamsel at once: it must open, read to its end without a damaged
// record, hold exactly the records whose writeRecord returned 1, and give back every value
// a set... call accepted into them as WriterReadBack.h says. The program encoding is in
// WriterProgram.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TamselEntry.h"
#include "WriterProgram.h"
#include "WriterReadBack.h"
#include "iso8211/facade/ISO8211Writer.h"

namespace fuzzing {

// The file the writer is working on, and what has reached it.
struct WrittenFile {
  std::string path;
  bool active = false;
  std::uint64_t records = 0;
  std::vector<Description> descriptions;  // the DDR create wrote
  std::vector<WrittenRecord> written;     // the values of each record written
  WrittenRecord pending;                  // the values put into the record being built
};

inline void verifyWrittenFile(const WrittenFile& file) {
  WalkCounts counts =
      walkFile(widen(file.path), static_cast<unsigned>(file.records), std::uint64_t(1) << 32);
  check(counts.opened, "a file the writer closed does not open");
  check(!counts.damaged, "a file the writer closed reads as damaged");
  check(counts.records == file.records,
        "a file the writer closed does not hold the records it wrote");
  verifyValues(file.path, file.descriptions, file.written);
}

// Keeps a value the writer accepted into the current field, with the control it went
// under: the labelled subfield's, or for setIntField (no label) the field's first.
inline void keepValue(WrittenFile& file, const ISO8211::ISO8211Writer& w,
                      const std::u16string* label, PutValue value) {
  const ISO8211::DataDescriptiveField* description = w.getFieldDescription();
  if (description == nullptr || file.pending.empty()) return;
  const ISO8211::DataDescriptiveField& d = *description;
  if (label == nullptr) {
    value.control = d.getFormatControls().front();
  } else {
    value.label = readback::narrow(*label).c_str();  // the label as the writer looks it up
    const ISO8211::Subfield* subfield = d.findSubfield(value.label.c_str());
    if (subfield == nullptr) return;
    value.control = subfield->getFormatControl();
  }
  file.pending.back().values.push_back(std::move(value));
}

inline bool isUtf8(const ISO8211::ISO8211Writer& w) {
  return w.getFieldDescription() != nullptr && w.getFieldDescription()->getFieldControl().isUtf8();
}

// Runs the program. paths[0] and paths[1] are the files it may create, paths[2] one that
// cannot be created.
inline void runWriterProgram(const std::uint8_t* data, std::size_t size,
                             const std::string (&paths)[3]) {
  static const char16_t* const kStructures[] = {u"elementary", u"vector", u"array",
                                                u"concatenated"};
  static const char16_t* const kTypes[] = {
      u"char_string",     u"implicit_point", u"explicit_point", u"explicit_point_scaled",
      u"char_bit_string", u"bit_string",     u"mixed_data"};
  constexpr int kMaxCalls = 1 << 16;  // enough to grow the output past its first 5,000,000 bytes

  ProgramReader in(data, size);
  WrittenFile current;
  ISO8211::ISO8211Writer w;
  for (int calls = 0; calls < kMaxCalls && !in.atEnd(); ++calls) {
    const std::uint8_t op = in.byte() % kNumWriterOps;
    try {
      switch (op) {
        case kCreateField: {
          std::u16string label = in.text(), desc = in.text(), arrayDesc = in.text();
          std::u16string dsc = in.keyword(kStructures, 4), dtc = in.keyword(kTypes, 7);
          std::u16string esc = in.text(), format = in.text();
          w.createField(label, desc, arrayDesc, dsc, dtc, esc, format);
          break;
        }
        case kCreateStructure:
          w.createStructure();
          break;
        case kSetNumDimensions:
          w.setNumDimensions(static_cast<std::int8_t>(in.byte()));
          break;
        case kSetExtent: {
          const int item = static_cast<std::int8_t>(in.byte());
          w.setExtent(item, in.text());
          break;
        }
        case kCreateSubfield: {
          std::u16string label = in.text();
          w.createSubfield(label, in.text());
          break;
        }
        case kFieldExists:
          (void)w.fieldExists(in.text());
          break;
        case kCreate: {
          const std::uint8_t which = in.byte() % 3;
          const std::string& path = paths[which];
          if (w.create(widen(path)) == 1) {
            current = WrittenFile();
            current.path = path;
            current.active = true;
            current.descriptions = describe(*w.getDataDescriptiveRecord());
          }
          break;
        }
        case kAddRecord:
          w.addRecord();
          current.pending.clear();
          break;
        case kAddField:
          w.addField(in.text());
          current.pending.push_back({w.getFieldDescription()->getTag(),
                                     w.getFieldDescription()->getFieldControl().isElementary(),
                                     {}});
          break;
        case kSetIntField: {
          PutValue v;
          v.kind = PutValue::kInt;
          v.integer = in.int32();
          if (w.setIntField(v.integer) == 1) keepValue(current, w, nullptr, v);
          break;
        }
        case kSetIntSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          PutValue v;
          v.kind = PutValue::kInt;
          v.integer = in.int32();
          if (w.setIntSubfield(label, index, v.integer) == 1) keepValue(current, w, &label, v);
          break;
        }
        case kSetFloatSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          PutValue v;
          v.kind = PutValue::kFloat;
          v.real = in.float64();
          if (w.setFloatSubfield(label, index, v.real) == 1) keepValue(current, w, &label, v);
          break;
        }
        case kSetBinarySubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          PutValue v;
          v.bytes = in.bytes();
          if (w.setBinarySubfield(label, index, v.bytes) == 1) keepValue(current, w, &label, v);
          break;
        }
        case kSetStringSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          const std::u16string value = in.text();
          if (w.setStringSubfield(label, index, value) == 1) {
            PutValue v;
            v.bytes = narrowStringBytes(value, isUtf8(w));
            keepValue(current, w, &label, v);
          }
          break;
        }
        case kSetStringSubfieldW: {
          std::u16string label = in.text();
          const int index = in.byte();
          const std::u16string value = in.text();
          if (w.setStringSubfieldW(label, index, value) == 1) {
            PutValue v;
            v.bytes = wideStringBytes(value, isUtf8(w));
            keepValue(current, w, &label, v);
          }
          break;
        }
        case kWriteRecord:
          if (w.writeRecord() == 1 && current.active) {
            ++current.records;
            current.written.push_back(current.pending);
          }
          break;
        case kClose:
          w.close();
          if (current.active) verifyWrittenFile(current);
          current.active = false;
          break;
        case kInit:
          w.init();
          break;
        case kClear:
          w.clear();  // the file keeps its mapped size: not read back
          current.active = false;
          break;
        default:
          (void)w.GetRecordCount();
          break;
      }
    } catch (const std::logic_error&) {
      // A call the writer refuses; the writer stays usable.
    }
  }
  w.close();
  if (current.active) verifyWrittenFile(current);
}

inline int fuzzWriter(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile files[2] = {ScratchFile("writer-0.000"), ScratchFile("writer-1.000")};
  static const std::string paths[3] = {files[0].path(), files[1].path(),
                                       scratchPath("no-such-dir") + "/writer.000"};
  runWriterProgram(data, size, paths);
  return 0;
}

}  // namespace fuzzing
