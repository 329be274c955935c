#pragma once
// The body of iso8211dump: walks one ISO 8211 file through the reader and prints its DDR
// and its records, as text for a person or as one JSON object per line. Kept apart from
// main so that tests and fuzz targets drive the same code.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace iso8211dump {

struct Options {
  bool json = false;     // one JSON object per line: the DDR first, then one per record
  bool ddrOnly = false;  // stop after the DDR
  // Only the data records numbered firstRecord to lastRecord (the DDR is record 1); 0 leaves
  // that end open. Reading stops after lastRecord.
  std::uint32_t firstRecord = 0;
  std::uint32_t lastRecord = 0;
  // Only the fields with one of these tags; a record without any of them is left out.
  // Empty: every field.
  std::vector<std::string> tags;
};

// Prints `path` to `out` as it reads. Returns 0 when the whole file was read, 3 when it was
// read to its end but its DDR holds descriptions that cannot be read as written or no
// field read has a tag of Options::tags (each problem goes to `err` as
// "iso8211dump: FILE: warning: ..."), and 1 when it could not be
// opened or a damaged record ended reading; the message then goes to `err` as
// "iso8211dump: FILE: message".
constexpr int kReadWithWarnings = 3;
int dumpFile(const std::string& path, const Options& options, std::ostream& out, std::ostream& err);

// A number written as text (I, R, S) as the JSON number with the same value that --json
// gives: sign, digits, fraction and exponent are kept; only a plus sign, leading zeros and
// an empty integer or fraction part are rewritten. False when the text is no number.
bool toJsonNumber(std::u16string_view text, std::string& number);

// Whether a JSON number (as toJsonNumber gives it) is, by itself, a value of an I text
// (`integer`: digits with no fraction and no exponent, within the 64 bits readers give an
// I value in) or of an R or S text (a finite double). --json gives the stored text beside
// a number that is not, and iso8211load writes such a number only where that text spells
// it.
bool isNumberValue(const std::string& number, bool integer);

// The bits of an IEEE 754 value of 4 or 8 bytes in the order they are stored (most
// significant first when msof), and the value they hold.
std::uint64_t ieeeBits(const std::uint8_t* bytes, std::size_t n, bool msof);
double ieeeValue(const std::uint8_t* bytes, std::size_t n, bool msof);

}  // namespace iso8211dump
