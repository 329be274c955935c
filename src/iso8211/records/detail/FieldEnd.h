#pragma once
// Where a field's values end against its bytes. A walk that read a field's values to their
// end, `read` bytes from its first (a byte that a bit string uses part of counted whole),
// finds the field as its description has it when it ends with its field terminator and the
// values took every byte before it. The reader's warnings and the batch decoder's problems
// say alike what else they find.

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/bytes/Terminators.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

// ucs2: the field holds UCS-2 text, whose terminator is two bytes.
inline bool endsAsDescribed(const Field& field, bool ucs2, std::int64_t read) {
  const int terminator = fieldTerminatorAt(field.getData(), field.getLength(), ucs2);
  return terminator != 0 && read == field.getLength() - terminator;
}

// What is wrong, one sentence ending each: a field without its terminator (a directory
// entry edited or written wrong), bytes after the values, values that ran into the
// terminator. Empty when endsAsDescribed.
std::vector<std::string> fieldEndProblems(const Field& field, bool ucs2, std::int64_t read);

}  // namespace ISO8211
