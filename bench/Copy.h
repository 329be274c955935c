#pragma once
// Copying a file value by value through both facades, and the floor it is measured
// against: a copy of its bytes as cp makes it.

#include <cstdint>
#include <string>

namespace bench {

// Replaces `to` with a copy of `from` made through the facades alone: the DDR's field
// descriptions defined again in an ISO8211Writer from what Tamsel's DDR says, then every
// subfield of every data record read by Tamsel, with the getter its format string names
// (getFormatString), and put by the writer's setter of the same kind under its label
// (getSubfieldName); an elementary field copied whole. For files of one DDR of vector,
// array and elementary fields, such as an S-57 cell. Returns the bytes written; throws
// std::runtime_error when a file cannot be read or written or a value is refused.
std::uint64_t copyThroughFacades(const std::string& from, const std::string& to);

// Replaces `to` with a copy of `from` as cp copies a file: copy_file_range until the end,
// read and write where the kernel cannot. Throws std::runtime_error on failure.
void copyLikeCp(const std::string& from, const std::string& to);

}  // namespace bench
