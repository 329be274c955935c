// The format controls of every real file in the corpus parse into known controls that print
// back as they were written.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"
#include "support/Fixtures.h"

namespace {

using ISO8211::FieldControl;
using ISO8211::FormatControl;
using ISO8211::FormatControls;

// Reads an unsigned decimal field, so "00241" gives 241. A character that is not a digit gives -1,
// which callers test for. Reading stops quietly at the end of the string, so a range wholly beyond
// it gives 0.
int number(const std::string& s, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len && i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The field controls and format-controls text of each description of a file's DDR.
std::vector<std::pair<std::string, std::string>> descriptions(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  // The fixed offsets read below lie within the first 24 bytes, so a shorter file is turned away
  // first.
  if (file.size() < 24 || file[6] != 'L') return out;
  const int fieldControlLength = number(file, 10, 2);
  const int base = number(file, 12, 5);
  const int sizeLength = number(file, 20, 1), sizePos = number(file, 21, 1);
  const int sizeTag = number(file, 23, 1);
  // An entry is tag, length, position, in that order, with widths taken from the leader. Widths of
  // 4, 3 and 4 make an 11-byte entry whose length starts at offset 4 and position at offset 7.
  const int entry = sizeLength + sizePos + sizeTag;
  // An unreadable number arrives here as -1. An entry width of zero would also keep the loop below
  // from advancing.
  if (fieldControlLength < 0 || base < 24 || entry <= 0) return out;
  for (std::size_t e = 24; e + entry <= static_cast<std::size_t>(base) && file[e] != 0x1E;
       e += entry) {
    const int length = number(file, e + sizeTag, sizeLength);
    const int pos = number(file, e + sizeTag + sizeLength, sizePos);
    if (length <= 0 || pos < 0 || static_cast<std::size_t>(base + pos + length) > file.size())
      break;
    std::string field = file.substr(base + pos, length);
    // Without a terminator, find gives npos and the whole field is kept.
    field = field.substr(0, field.find('\x1e'));
    if (static_cast<int>(field.size()) < fieldControlLength) continue;
    const std::string controls = field.substr(0, fieldControlLength);
    // After the field controls come a name, a separator, a second part, another separator and then
    // the format text. A field lacking either separator has no format text and is passed over.
    const std::size_t name = field.find('\x1f', fieldControlLength);
    const std::size_t descriptor =
        name == std::string::npos ? std::string::npos : field.find('\x1f', name + 1);
    if (descriptor == std::string::npos) continue;
    out.emplace_back(controls, field.substr(descriptor + 1));
  }
  return out;
}

TEST(CorpusFormats, EveryFormatParsesIntoKnownControlsThatPrintBack) {
  const auto files = fixtures::corpusFiles();
  // A checkout without the corpus reports a skip, not a failure.
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  const std::set<char> known{'0', '1', '2', '3', '4', '5'};
  int formats = 0;
  for (const auto& path : files) {
    // The DDR only: the first record, by the length its leader gives.
    std::ifstream in(path, std::ios::binary);
    std::string file(24, '\0');
    in.read(file.data(), 24);
    const int recordLength = number(file, 0, 5);
    if (!in || recordLength <= 24) continue;
    file.resize(static_cast<std::size_t>(recordLength));
    in.read(file.data() + 24, recordLength - 24);
    // If the file is shorter than its leader claims, only the bytes really read are kept, so the
    // tail does not pose as data.
    file.resize(24 + static_cast<std::size_t>(in.gcount()));
    for (const auto& [controls, text] : descriptions(file)) {
      if (text.empty()) continue;
      ++formats;
      const FieldControl fc(controls);
      FormatControls parser;
      parser.Parse(&fc, text, 1000000);
      EXPECT_FALSE(parser.getControls().empty()) << path << " " << text;
      for (const FormatControl& c : parser.getControls()) {
        EXPECT_TRUE(known.count(c.dataType)) << path << " " << text;
        // Printed text may differ from the source spelling, so the comparison is made on the
        // controls: print one, parse the result under the same field controls, and compare the
        // four members.
        const std::string printed = FormatControls::FormatToString(c);
        const FormatControl again = FormatControls::ParseControl(printed, &fc);
        EXPECT_EQ(again.dataType, c.dataType) << printed;
        EXPECT_EQ(again.width, c.width) << printed;
        EXPECT_EQ(again.binaryType, c.binaryType) << printed;
        EXPECT_EQ(again.wide, c.wide) << printed;
      }
      // A bound at the list's own length changes nothing.
      EXPECT_EQ(parser.ParseList(text, parser.getControls().size()).size(),
                parser.getControls().size());
    }
  }
  // Without this, a corpus from which no format could be extracted would pass with nothing
  // checked.
  EXPECT_GT(formats, 0);
}

}  // namespace
