/*
 * Compares the bytes a walk consumed with those the field holds before its terminator, and words
 * each mismatch as a sentence ending.
 */
#include "iso8211/records/detail/FieldEnd.h"

namespace ISO8211 {

std::vector<std::string> fieldEndProblems(const Field& field, bool ucs2, std::int64_t read) {
  std::vector<std::string> problems;
  const std::int64_t length = field.getLength();
  const int terminator = fieldTerminatorAt(field.getData(), length, ucs2);
  if (terminator == 0) {
    problems.emplace_back(
        "it does not end with a field terminator, so its directory entry may be wrong: its "
        "values are read from all its bytes, and may be shifted");
  }
  // With no terminator found, every byte counts as a value byte, so that problem can be joined by
  // one below. Ten bytes with a one-byte terminator give 9: a read of 7 leaves 2 over, a read of
  // 10 overruns.
  const std::int64_t values = length - terminator;
  if (read < values) {
    const std::int64_t left = values - read;
    problems.push_back(std::to_string(left) + (left == 1 ? " byte" : " bytes") +
                       " after its values, which its description does not describe, " +
                       (left == 1 ? "is" : "are") + " not read");
  } else if (read > values) {
    problems.emplace_back(
        "its values take more bytes than it holds before its terminator: the last of them are "
        "cut short, or given as 0 or empty");
  }
  return problems;
}

}  // namespace ISO8211
