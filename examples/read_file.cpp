// Walks an ISO 8211 file with Tamsel: every data record, every field, every subfield with
// its value, read by the getter that fits its format.
//
//   read_file FILE

#include <iso8211/facade/HostText.h>
#include <iso8211/facade/Tamsel.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using ISO8211::HostText;

namespace {

// Host text (UTF-16) as the UTF-8 of a terminal.
std::string toUtf8(std::u16string_view text) {
  return HostText::toUtf8(text);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// One value, read by the getter its format control asks for: text as it stands (A, and
// I, R and S numbers written as text), whole-byte binary integers (b11 ... b24) as numbers,
// binary reals (b44, b48) as doubles, anything else as the bytes it holds. Every
// subfield is read by exactly one getter (or skipSubfield), which moves past it.
std::string valueOf(ISO8211::Tamsel& reader) {
  const std::string format = toUtf8(reader.getFormatString());
  switch (reader.getSubfieldType()) {
    case '0':
      return '"' + toUtf8(reader.getStringData()) + '"';
    case '1':
    case '2':
    case '3':
      return toUtf8(reader.getStringData());
    default:
      break;
  }
  if (format == "b44" || format == "b48") {
    char shortest[32];  // the shortest text that reads back as the same double
    const double value = reader.getFloatData();
    return std::string(shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr);
  }
  const std::vector<std::uint8_t> bytes = reader.getBinaryStringData();  // MSB first
  if (format.size() == 3 && format[0] == 'b' && (format[1] == '1' || format[1] == '2')) {
    std::uint64_t u = 0;
    for (std::uint8_t b : bytes)
      u = (u << 8) | b;
    if (format[1] == '1') return std::to_string(u);  // unsigned
    const int bits = 8 * static_cast<int>(bytes.size());
    if (bits > 0 && bits < 64 && (u >> (bits - 1)) != 0) u -= std::uint64_t{1} << bits;
    return std::to_string(static_cast<std::int64_t>(u));  // two's complement
  }
  return "0x" + hex(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: read_file FILE\n";
    return 2;
  }
  ISO8211::Tamsel reader;
  if (reader.open(HostText::fromUtf8(argv[1])) != 1) {
    std::cerr << toUtf8(reader.getLastError()) << '\n';
    return 1;
  }
  while (reader.getRecord()) {
    std::cout << "record " << reader.getRecordNumber() << " at byte " << reader.getRecordOffset()
              << '\n';
    while (reader.getField()) {
      std::cout << "  " << toUtf8(reader.getFieldName()) << '\n';
      bool any = false;
      while (reader.getSubField()) {
        std::cout << "    " << toUtf8(reader.getSubfieldName()) << " = " << valueOf(reader) << '\n';
        any = true;
      }
      // An elementary field, such as the record identifier 0001, has no subfields: its
      // bytes as they lie in the file.
      if (!any) std::cout << "    bytes " << hex(reader.getFieldData()) << '\n';
    }
  }
  // getRecord is false at the end of the file and at a damaged record, which the error tells.
  if (!reader.getLastError().empty()) {
    std::cerr << toUtf8(reader.getLastError()) << '\n';
    return 1;
  }
  return 0;
}
