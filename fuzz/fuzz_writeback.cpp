// libFuzzer target: arbitrary bytes as a file, copied through the write-back layers (a DDR
// built from the one read, each data record written from the one read). A file that reads
// soundly must be written back, and the copy must read back soundly with the same values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "iso8211copy/Copy.h"
#include "iso8211dump/Dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzing::ScratchFile in("writeback-in");
  static const fuzzing::ScratchFile out("writeback-out");
  fuzzing::writeFile(in.path(), data, size);
  std::ostringstream text;
  std::ostringstream err;
  const int status = iso8211dump::dumpFile(in.path(), iso8211dump::Options(), text, err);
  const bool sound = status == 0 || status == iso8211dump::kReadWithWarnings;
  const iso8211copy::CopyResult copy = iso8211copy::copyFile(in.path(), out.path());
  if (sound) {
    fuzzing::check(copy.written, "a file read soundly was not written back");
    fuzzing::check(copy.sameValues, "the copy of a file read soundly reads back other values");
  }
  unlink(out.path().c_str());
  return 0;
}
