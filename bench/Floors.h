#pragma once
// The floors the library is measured against: the least work that touches every byte the
// same way, with no format knowledge. Reading: map the file and find every unit terminator
// with memchr. Writing: copy a file's bytes into a new file mapped for writing.

#include <cstdint>
#include <string>

namespace bench {

// Unit terminators in the file; throws std::runtime_error when it cannot be mapped.
std::uint64_t countUnitTerminators(const std::string& path);
// Replaces `to` with a copy of `from` written through a shared writable mapping: the new
// file is sized and reserved first, as the library's writer does. Throws on failure.
void copyThroughMapping(const std::string& from, const std::string& to);

}  // namespace bench
