#pragma once
// A reference for the two read walks: the same walk written by hand for the benchmark's
// input, with nothing of the library's design. It reads the DDR through the library once,
// then frames every record with a plain loop over its leader and directory digits, finds
// each field's description by a small hash of its tag and reads every value by a switch
// on one of four kinds (whole-byte integer, delimited text, fixed bytes, anything else
// through the library's decoder), with only the tests that keep it inside the file. It
// folds the same values into the same checksum as the walks; what it costs is about the
// least that reading every value of this file one value at a time costs on a machine.

#include <string>

#include "Walks.h"

namespace bench {

// With `hostObjects`, every text and bit-string value is folded from a new host string or
// byte array of it, as the reader facade returns them: what that part of its interface
// costs by itself. Throws std::runtime_error on a file it was not written for (a record
// that is not a data record with the usual entry map, a description it cannot read) or a
// damaged one.
WalkResult walkHandwritten(const std::string& path, bool hostObjects = false);

}  // namespace bench
