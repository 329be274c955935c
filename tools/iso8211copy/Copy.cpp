/*
 * Copies an ISO 8211 file record by record through the library and then judges the result by
 * reading both files again. runCommandLine checks the arguments and turns the CopyResult of
 * copyFile into messages and an exit status. copyFile has copyRecords write a temporary file and
 * renames it to OUT; this must come first, because the checks read OUT by its name. ValueLines
 * then condenses a dump of each file for the comparison of values. If the raw bytes differ,
 * explain walks through the input to the record holding the first difference, and reasonFor looks
 * for the cause there.
 */
#include "iso8211copy/Copy.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>

#include "common/ToolOptions.h"
#include "iso8211/facade/CLIHelper.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211dump/Dump.h"

namespace iso8211copy {

namespace {

using ISO8211::DataDescriptiveFile;
using ISO8211::DataDescriptiveRecord;
using ISO8211::DataRecord;
using ISO8211::Field;
using ISO8211::LogicalRecord;

// Command line paths are taken as UTF-8; the library's Open and Create want UTF-16.
std::u16string u16(const std::string& path) {
  return ISO8211::CLIHelper::Utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(path.data()),
                                         path.size());
}

// What the library reads: the DDR, then every record; the first problem ends it.
std::string copyRecords(DataDescriptiveFile& input, DataDescriptiveFile& output,
                        std::uint32_t& records) {
  // Both references stay good for the whole copy: a later DDR is read into the same ddrIn object,
  // and its read count is what gives it away. The result is an empty string on success, otherwise
  // the text of the problem.
  DataDescriptiveRecord& ddrIn = input.getDataDescriptiveRecord();
  DataDescriptiveRecord& ddrOut = output.getDataDescriptiveRecord();
  auto writeDdr = [&]() -> std::string {
    // The output DDR is reused for each DDR of the input, so the descriptions of the one before
    // have to go first.
    ddrOut.reset();
    if (!ddrOut.CreateFrom(ddrIn) || !ddrOut.makeRecord())
      return "the DDR (record " + std::to_string(input.getRecordNumber()) +
             ") cannot be written back: " +
             (output.getLastError().empty() ? "its layout does not fit a leader"
                                            : output.getLastError());
    // A DDR counts as a record too: one DDR and three data records add 4.
    ++records;
    return std::string();
  };
  std::string problem = writeDdr();
  if (!problem.empty()) return problem;
  std::uint64_t ddrReads = ddrIn.getReadCount();
  // Bound to ddrOut, which is refilled in place when a later DDR comes, so one record object
  // serves the whole copy.
  DataRecord record(ddrOut);
  while (input.ReadRecord()) {
    if (ddrIn.getReadCount() != ddrReads) {  // a later DDR
      ddrReads = ddrIn.getReadCount();
      problem = writeDdr();
      if (!problem.empty()) return problem;
      // writeDdr has already written what was just read, so there is no data record to copy in
      // this round.
      continue;
    }
    // Clears what the previous round left, as the same object is filled again.
    record.startOver();
    if (!record.CreateFrom(input.getCurrentDataRecord()) || !record.Write())
      return "record " + std::to_string(input.getRecordNumber()) + " cannot be written back" +
             (output.getLastError().empty() ? std::string() : ": " + output.getLastError());
    ++records;
  }
  // ReadRecord returns false both at the end of the file and on a problem; the last error tells
  // which it was.
  if (!input.getLastError().empty()) return input.getLastError();
  return std::string();
}

// The values of a file as the dump prints them, line by line, but for where each record
// lies and how long it is, which a copy need not keep, and an R leader identifier, which
// the copy writes D (its records have leaders of their own): as a count of lines and two
// hashes of them, so that a file of any size is compared in constant memory.
class ValueLines : public std::streambuf {
 public:
  // Takes the length of the path given to the dump, which normalise needs to step over the path in
  // the first line.
  explicit ValueLines(std::size_t pathLength) : m_pathLength(pathLength) {}

  // Line count and both hashes must agree. Equal texts always compare equal; different ones could
  // do so only if both hashes collided.
  bool operator==(const ValueLines& other) const {
    return m_lines == other.m_lines && m_fnv == other.m_fnv && m_mix == other.m_mix;
  }

 protected:
  // The buffer has no put area, so single characters arrive here. For eof there is nothing to
  // store, and not_eof reports success.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    put(static_cast<char>(c));
    return c;
  }
  // Takes whole blocks through the same path as single characters, and returns n because no
  // character is refused.
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i)
      put(text[i]);
    return n;
  }

 private:
  void put(char c) {
    if (c != '\n') {
      m_line += c;
      return;
    }
    // Has to wait for the complete line, since the parts to remove are found by searching it, and
    // has to come before hashing.
    normalise();
    for (char k : m_line)
      add(static_cast<unsigned char>(k));
    // The line end is hashed as well, so "ab" then "c" differs from "a" then "bc".
    add('\n');
    ++m_lines;
    m_line.clear();
  }

  void add(unsigned char byte) {
    m_fnv = (m_fnv ^ byte) * 0x100000001B3ULL;
    // The + 1 lets a zero byte change the hash even while it is still 0. The shift below brings
    // high bits down, which multiplication alone does not do. Overflow wraps, as unsigned
    // arithmetic defines it.
    m_mix = (m_mix + byte + 1) * 0x9E3779B97F4A7C15ULL;
    m_mix ^= m_mix >> 29;
  }

  void normalise() {
    if (m_lines == 0) {  // "DDR of PATH: N field descriptions"
      // "DDR of " takes 7 characters, so for a path of 5 the colon is at 12 and the search starts
      // at 11, the last character of the path. A ": " inside the path is therefore not taken for
      // the end of it.
      const std::size_t colon = m_line.find(": ", 7 + m_pathLength - 1);
      if (colon != std::string::npos) m_line.erase(0, colon);
    } else if (m_line.compare(0, 7, "record ") == 0) {
      // Cuts the offset and the length out and keeps the rest: "record 2 at offset 1200: X R,
      // length 57" becomes "record 2: X R" and, by the last step, "record 2: X D". A line without
      // both marks in this order is left as it is.
      const std::size_t at = m_line.find(" at offset ");
      const std::size_t length = m_line.rfind(", length ");
      if (at != std::string::npos && length != std::string::npos && length > at) {
        const std::size_t colon = m_line.find(':', at);
        m_line = m_line.substr(0, at) + m_line.substr(colon, length - colon);
        if (m_line.size() >= 2 && m_line.compare(m_line.size() - 2, 2, " R") == 0)
          m_line[m_line.size() - 1] = 'D';
      }
    }
  }

  std::size_t m_pathLength;
  // The line being collected. Its length is the only thing here that grows with the input.
  std::string m_line;
  std::uint64_t m_lines = 0;
  std::uint64_t m_fnv = 0xCBF29CE484222325ULL;
  std::uint64_t m_mix = 0;
};

// False when the file does not read whole.
bool valuesOf(const std::string& path, ValueLines& values) {
  std::ostream out(&values);
  std::ostringstream err;
  // A file read with warnings was still read to its end, so its values can be compared. Any other
  // status above 0 makes the caller treat the values as not the same.
  const int status = iso8211dump::dumpFile(path, iso8211dump::Options(), out, err);
  out.flush();
  return status == 0 || status == iso8211dump::kReadWithWarnings;
}

bool readAll(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Why record `number` of `file`, at `offset`, is not written back as it lies; empty when
// nothing about it is known to change.
std::string reasonFor(const LogicalRecord& record, std::uint32_t number, bool reused) {
  // The causes are tried in order: an R leader, then a stated length that differs from the one
  // found by the directory, then fields out of order. The first that applies is returned.
  const std::uint8_t* leader = record.getLeader();
  const std::string which = "record " + std::to_string(number);
  if (leader[6] == 'R')
    return which +
           (reused ? " shares the leader and directory of an R record" : " is an R record") +
           ", whose following records have no leader and directory of their own; the copy "
           "gives every record its own (leader identifier D)";
  const std::int64_t stated = ISO8211::readNumber(leader, 5);
  if (stated != record.get_RecordLength())
    return which + " states a record length of " + std::to_string(stated) +
           " in its leader, but its directory spans " + std::to_string(record.get_RecordLength()) +
           " bytes";
  // Null until the first field has been seen, which has no predecessor. After that each field must
  // start where the last one ended: one at 100 with 12 bytes calls for the next at 112.
  const std::uint8_t* next = nullptr;
  for (int i = 0; i < record.getFieldCount(); ++i) {
    const Field& f = *record.getField(i);
    if (next != nullptr && f.getData() != next)
      return which + ": its fields do not lie one after the other in directory order (field " +
             std::to_string(i) + ", tag " + f.getTag() + ")";
    next = f.getData() + f.getLength();
  }
  return std::string();
}

// Where the copy first differs from the file and why.
std::string explain(const std::string& in, const std::string& original, const std::string& copy) {
  // Stops at the first unequal byte or, when one file is the beginning of the other, at the length
  // of the shorter.
  std::size_t at = 0;
  while (at < original.size() && at < copy.size() && original[at] == copy[at])
    ++at;
  DataDescriptiveFile file;
  if (!file.Open(u16(in))) return "byte " + std::to_string(at) + " differs";
  const DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  // Where the last record passed so far ends; after the loop, the end of the input's records.
  std::uint32_t end = 0;
  bool reused = false;  // the records after an R record share its leader and directory
  // Open has already read the first DDR, so the loop body must run once before ReadRecord moves
  // on.
  bool first = true;
  std::uint64_t ddrReads = 0;
  while (first || file.ReadRecord()) {
    first = false;
    const bool isDdr = ddr.getReadCount() != ddrReads;
    ddrReads = ddr.getReadCount();
    const LogicalRecord& record =
        isDdr ? static_cast<const LogicalRecord&>(ddr) : file.getCurrentDataRecord();
    const std::uint32_t offset = file.getRecordOffset();
    const std::uint32_t length = static_cast<std::uint32_t>(record.get_RecordLength());
    end = offset + length;
    // The end is exclusive: with a record at 240 of 60 bytes, position 300 belongs to whatever
    // follows.
    if (at >= end) {
      reused = reused || (!isDdr && record.getLeaderIdentifier() == 'R');
      continue;
    }
    std::string where = "record " + std::to_string(file.getRecordNumber()) + " at byte offset " +
                        std::to_string(offset) + ", ";
    const std::uint32_t rel = static_cast<std::uint32_t>(at) - offset;
    const std::uint8_t* base = file.getView() + offset;
    // The five digits at byte 12 of the leader give the start of the field area, counted from the
    // start of the record. They separate the directory from the fields.
    std::int32_t fieldArea =
        static_cast<std::int32_t>(ISO8211::readNumber(record.getLeader() + 12, 5));
    // A record after an R record has no leader in the input, while the copy writes one, so its
    // differing byte is reported as a leader byte.
    if (reused || rel < static_cast<std::uint32_t>(ISO8211::kLeaderLength)) {
      where += "leader byte " + std::to_string(rel);
    } else if (static_cast<std::int32_t>(rel) < fieldArea) {
      where += "directory byte " + std::to_string(rel - ISO8211::kLeaderLength);
    } else {
      where += "field area byte " + std::to_string(rel - static_cast<std::uint32_t>(fieldArea));
      for (int i = 0; i < record.getFieldCount(); ++i) {
        const Field& f = *record.getField(i);
        // Field data points into the same view of the file as base, so the pointers can be
        // compared directly.
        if (base + rel >= f.getData() && base + rel < f.getData() + f.getLength()) {
          where += " (field " + std::string(f.getTag()) + ", byte " +
                   std::to_string(base + rel - f.getData()) + ")";
          break;
        }
      }
    }
    std::string why = reasonFor(record, file.getRecordNumber(), reused);
    if (why.empty()) why = "the copy lays this record out differently";
    return where + ": " + why;
  }
  // Reached when the first difference lies behind the last record, and the input has bytes there
  // that the copy lacks.
  if (at >= end && original.size() > copy.size())
    return "byte offset " + std::to_string(end) + ": the " + std::to_string(original.size() - end) +
           " bytes after the last record (a padding tail) are not copied";
  return "byte offset " + std::to_string(at) + " differs";
}

}  // namespace

// While written is false, error says why and OUT has not been replaced. Once it is true the copy
// is in place, and the other members say how good it is.
CopyResult copyFile(const std::string& in, const std::string& out) {
  CopyResult result;
  // The copy would replace the file it is compared with.
  std::error_code same;
  // With an error code argument this returns false instead of throwing when OUT does not exist
  // yet, which is the usual case.
  if (std::filesystem::equivalent(in, out, same)) {
    result.error = "IN and OUT are the same file";
    return result;
  }
  DataDescriptiveFile input;
  // Open can succeed and still leave an error text; such an input is refused as well, before any
  // output is made.
  if (!input.Open(u16(in)) || !input.getLastError().empty()) {
    result.error = input.getLastError();
    return result;
  }
  // Written under a name of its own beside OUT, and renamed once complete.
  const std::string temp = out + ".partial-" + std::to_string(::getpid());
  DataDescriptiveFile output;
  if (!output.Create(u16(temp))) {
    result.error = "cannot create " + temp + ": " + output.getLastError();
    return result;
  }
  const std::string problem = copyRecords(input, output, result.records);
  if (!problem.empty()) {
    output.Discard();
    result.error = problem;
    return result;
  }
  // The output has to be finished and closed before the rename gives it its final name.
  output.Close();
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    result.error = "cannot rename " + temp + " to " + out;
    return result;
  }
  result.written = true;

  ValueLines before(in.size());
  // Each path has its own length, so each file needs its own ValueLines.
  ValueLines after(out.size());
  result.sameValues = valuesOf(in, before) && valuesOf(out, after) && before == after;
  std::string original;
  std::string copy;
  if (!readAll(in, original) || !readAll(out, copy)) {
    result.error = "cannot read the files back";
    return result;
  }
  result.identical = original == copy;
  if (!result.identical) result.difference = explain(in, original, copy);
  return result;
}

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
  const std::string usage =
      "usage: iso8211copy IN OUT\n"
      "Copies the ISO 8211 file IN to OUT through the library, keeping the DDR leader, the\n"
      "file control field, each description as stored and each record's leader and entry\n"
      "map; checks that OUT reads back value for value, and says whether the bytes are the\n"
      "same, or where they first differ and why.\n"
      "  --version  print the library's version\n"
      "  --help     print this text\n"
      "Exit status: 0 for a byte-identical copy, 4 for a copy equal value for value only,\n"
      "1 when IN cannot be copied or the copy reads back other values, 2 on bad usage.\n";
  if (iso8211tools::answerHelpOrVersion(arguments, usage, out)) return 0;
  // A leading '-' is refused, so a mistyped option is not taken for a file name.
  if (arguments.size() != 2 || arguments[0].empty() || arguments[1].empty() ||
      arguments[0][0] == '-' || arguments[1][0] == '-') {
    err << usage;
    return 2;
  }
  const CopyResult result = copyFile(arguments[0], arguments[1]);
  if (!result.written) {
    err << "iso8211copy: " << arguments[0] << ": " << result.error << '\n';
    return 1;
  }
  // The copy stays at OUT in this case; just the message and the exit status tell that its values
  // differ.
  if (!result.sameValues) {
    err << "iso8211copy: " << arguments[1] << ": the copy does not read back the values of "
        << arguments[0] << '\n';
    return 1;
  }
  out << arguments[1] << ": " << result.records << " records copied, ";
  if (result.identical) {
    out << "byte-identical\n";
    return 0;
  }
  out << "the same values, other bytes: " << result.difference << '\n';
  return kValueIdentical;
}

}  // namespace iso8211copy
