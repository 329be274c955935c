// Which subfield a value put by label goes to: the one the description has next when it
// has the label (a label that a later structure repeats takes the format of its place), and
// otherwise the first of that label in the description's structures, however the values
// come (in order, out of order, a host label whose code units only agree in their low
// bytes). Each subfield here has a width of its own, so that the bytes show which one took
// each value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso8211/facade/ISO8211Writer.h"
#include "support/Fixtures.h"
#include "writer/WriterSupport.h"

namespace {

using ISO8211::ISO8211Writer;

struct Put {
  std::u16string label;
  std::int32_t value;
};

struct Case {
  const char* what;
  std::vector<Put> puts;
  std::string bytes;  // of the field, its terminator included
};

TEST(WriterLabels, EachValueGoesToTheSubfieldItsLabelHasNextOrElseItsFirst) {
  // A (b11) and KEY (b12) stored once, then a repeating KEY (b14) and B (b11): a value
  // labelled KEY is the four-byte one where the repeating KEY comes next, else the two-byte
  // one.
  const std::vector<Case> cases = {
      {"in order",
       {{u"A", 1}, {u"KEY", 2}, {u"KEY", 3}, {u"B", 4}, {u"KEY", 5}, {u"B", 6}},
       std::string("\x01\x02\x00\x03\x00\x00\x00\x04\x05\x00\x00\x00\x06\x1E", 14)},
      {"B left out of the first repetition",
       {{u"A", 1}, {u"KEY", 2}, {u"B", 3}, {u"KEY", 4}, {u"B", 5}},
       std::string("\x01\x02\x00\x03\x04\x00\x00\x00\x05\x1E", 10)},
      {"out of order",
       {{u"B", 1}, {u"A", 2}, {u"B", 3}, {u"KEY", 4}, {u"A", 5}, {u"KEY", 6}},
       std::string("\x01\x02\x03\x04\x00\x00\x00\x05\x06\x00\x1E", 11)},
      {"host labels alike in their low bytes only",
       {{u"\u0141", 1}, {u"\u414B\u4145\u4159", 2}, {u"\u414B\u4145\u4159", 3}},
       std::string("\x01\x02\x00\x03\x00\x00\x00\x1E", 8)},
      {"a label cut at a NUL",
       {{std::u16string(u"A\0X", 3), 1}, {std::u16string(u"KEY\0", 4), 2}},
       std::string("\x01\x02\x00\x1E", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::TempFile file;
    ISO8211Writer w;
    w.createField(u"PAIR", u"Pairs", u"", u"concatenated", u"mixed_data", u"", u"");
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"A", u"b11");
    w.createSubfield(u"KEY", u"b12");
    w.createStructure();
    w.setNumDimensions(1);
    w.createSubfield(u"KEY", u"b14");
    w.createSubfield(u"B", u"b11");
    ASSERT_EQ(w.create(file.path16()), 1);
    w.addRecord();
    w.addField(u"PAIR");
    for (const Put& put : c.puts)
      EXPECT_EQ(w.setIntSubfield(put.label, 0, put.value), 1);
    ASSERT_EQ(w.writeRecord(), 1);
    w.addRecord();
    w.addField(u"PAIR");
    EXPECT_EQ(w.setIntSubfield(u"A", 0, 1), 1);
    EXPECT_EQ(w.setIntSubfield(u"KEZ", 0, 2), 0);  // no such label, though KEY comes next
    w.close();
    const auto records = writertests::dataRecords(file.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0].bytes, c.bytes);
  }
}

}  // namespace
