#pragma once
// Fuzz entry point of the writer: the input is a little program of ISO8211Writer calls
// (definitions, create, records, values, close, in any order and with any arguments).
// Calls the writer refuses throw std::logic_error (std::invalid_argument for arguments the
// layout cannot hold); anything else escaping is a finding. Every file the program closes
// is read back through Tamsel at once: it must open, read to its end without a damaged
// record, and hold exactly the records whose writeRecord returned 1. The program encoding
// is in WriterProgram.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TamselEntry.h"
#include "WriterProgram.h"
#include "iso8211/facade/ISO8211Writer.h"

namespace fuzzing {

// The file the writer is working on, and what has reached it.
struct WrittenFile {
  std::string path;
  bool active = false;
  std::uint64_t records = 0;
};

inline void verifyWrittenFile(const WrittenFile& file) {
  WalkCounts counts =
      walkFile(widen(file.path), static_cast<unsigned>(file.records), std::uint64_t(1) << 32);
  check(counts.opened, "a file the writer closed does not open");
  check(!counts.damaged, "a file the writer closed reads as damaged");
  check(counts.records == file.records,
        "a file the writer closed does not hold the records it wrote");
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
            current.path = path;
            current.active = true;
            current.records = 0;
          }
          break;
        }
        case kAddRecord:
          w.addRecord();
          break;
        case kAddField:
          w.addField(in.text());
          break;
        case kSetIntField:
          w.setIntField(in.int32());
          break;
        case kSetIntSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          w.setIntSubfield(label, index, in.int32());
          break;
        }
        case kSetFloatSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          w.setFloatSubfield(label, index, in.float64());
          break;
        }
        case kSetBinarySubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          w.setBinarySubfield(label, index, in.bytes());
          break;
        }
        case kSetStringSubfield: {
          std::u16string label = in.text();
          const int index = in.byte();
          w.setStringSubfield(label, index, in.text());
          break;
        }
        case kSetStringSubfieldW: {
          std::u16string label = in.text();
          const int index = in.byte();
          w.setStringSubfieldW(label, index, in.text());
          break;
        }
        case kWriteRecord:
          if (w.writeRecord() == 1 && current.active) ++current.records;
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
