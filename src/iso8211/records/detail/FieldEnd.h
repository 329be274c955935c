#pragma once
// What a walk that read a field's values to their end says of a field that does not end as
// its description has it (endsAsDescribed): the reader's warnings and the batch decoder's
// say it alike.

#include <cstdint>
#include <string>
#include <vector>

#include "iso8211/bytes/Terminators.h"
#include "iso8211/records/Field.h"

namespace ISO8211 {

// What is wrong, one sentence ending each: a field without its terminator (a directory
// entry edited or written wrong), bytes after the values, values that ran into the
// terminator. `read` as endsAsDescribed takes it; ucs2: the field holds UCS-2 text, whose
// terminator is two bytes.
std::vector<std::string> fieldEndProblems(const Field& field, bool ucs2, std::int64_t read);

}  // namespace ISO8211
