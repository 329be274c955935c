#pragma once
// Files for the reader tests: a DDR of field descriptions and data records of fields,
// laid out with the byte builders of support/Fixtures.h.

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace readerfixtures {

using fixtures::FieldBytes;
using fixtures::FT;
using fixtures::UT;

// A description field of the DDR.
inline FieldBytes desc(const std::string& tag, const std::string& controls, const std::string& name,
                       const std::string& descriptor, const std::string& formats) {
  return {tag, fixtures::description(controls, name, descriptor, formats)};
}

// A data field: its bytes and the field terminator.
inline FieldBytes field(const std::string& tag, const std::string& bytes) {
  return {tag, bytes + FT};
}

// The DDR: the file control field, then the descriptions.
inline std::string ddr(const std::vector<FieldBytes>& descriptions) {
  std::vector<FieldBytes> fields = {
      {"0000", fixtures::description("0000;&   ", "file control", "", "")}};
  fields.insert(fields.end(), descriptions.begin(), descriptions.end());
  return fixtures::record('L', fields);
}

inline std::string dataRecord(const std::vector<FieldBytes>& fields) {
  return fixtures::record('D', fields);
}

// The descriptions most tests share.
inline std::vector<FieldBytes> commonDescriptions() {
  return {
      desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
      desc("NAME", "1600;&   ", "Names", "CODE!TEXT", "(I(3),A)"),
      desc("PAIR", "2600;&   ", "Pairs", "*KEY!VAL", "(b11,A)"),
      desc("MIXD", "3600;&   ", "Mixed", "NAME!KIND\\\\*KEY!VALUE", "(A,A,b12,A)"),
      desc("TAIL", "3600;&   ", "Repeat then more", "*KEY\\\\NOTE", "(I(1),A)"),
      desc("UTF8", "1000;&%/G", "UTF-8 text", "TEXT!NEXT", "(A,A)"),
      desc("LATN", "1000;&   ", "Latin text", "TEXT!NEXT", "(A,A)"),
      desc("WIDE", "1000;&%/A", "UCS-2 text", "TEXT!NEXT", "(A,A)"),
      desc("NUMS", "1600;&   ", "Numbers", "INT!REAL!SREAL!UINT!SINT!BITS!TEXT",
           "(I(4),R(5),S,b14,b24,B(12),A(3))"),
      desc("BITS", "3500;&   ", "Bits", "FIRST\\\\*NEXT", "(B(4),B(4))"),
      desc("HALF", "2500;&   ", "Half bytes", "*V", "(B(4))"),
  };
}

}  // namespace readerfixtures
