// The writer facade: its string conversions, its lifecycle across files, and what it
// does with calls in the wrong state or with arguments the layout cannot hold.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "WriterSupport.h"
#include "iso8211/facade/ISO8211Writer.h"

namespace {

using fixtures::FT;
using fixtures::TempFile;
using fixtures::UT;
using ISO8211::ISO8211Writer;

// TEXT (plain) and UTF8 ("%/G"), each with one variable text subfield V, and a fixed one F.
void defineTextFields(ISO8211Writer& w) {
  // Both tags have four characters because the tags of one file must share one length. The two
  // fields differ only in their escape sequence, so a difference in the stored bytes comes from
  // the field's character set.
  for (const char16_t* tag : {u"TEXT", u"UTF8"}) {
    w.createField(tag, u"Text", u"", u"vector", u"char_string",
                  std::u16string(tag) == u"UTF8" ? u"%/G" : u"", u"");
    // The order of these calls matters: createSubfield throws until setNumDimensions has been
    // called on the new structure, and setNumDimensions throws once a subfield is in it.
    w.createStructure();
    w.setNumDimensions(0);
    w.createSubfield(u"V", u"A");
    w.createSubfield(u"F", u"A(4)");
  }
}

// The value bytes the setter put into the field, without the unit terminator.
std::string valueBytes(const std::function<std::int32_t(ISO8211Writer&)>& set,
                       const char16_t* tag) {
  // Each call builds a complete file of one record with one field, so cases share neither writer
  // nor file. The setter is passed in as a function because the caller chooses which setter and
  // which index to try.
  TempFile file;
  ISO8211Writer w;
  defineTextFields(w);
  EXPECT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(tag);
  EXPECT_EQ(set(w), 1);
  EXPECT_EQ(w.writeRecord(), 1);
  // The file is read back only after close, since without it the file keeps its larger mapped
  // size.
  w.close();
  const auto records = writertests::dataRecords(file.path());
  // A missing record yields a marker text that equals no expected value, so the caller's
  // comparison fails with its own message instead of indexing an empty list.
  if (records.size() != 1 || records[0].size() != 1) return "<no record>";
  const std::string& bytes = records[0][0].bytes;
  // This holds for a field with one variable value: "abc" is stored as five bytes, and the first
  // three are returned. A fixed-width value has no unit terminator, so its last byte would be lost
  // here.
  return bytes.substr(0, bytes.size() - 2);  // unit and field terminator
}

TEST(WriterStrings, SettersHandOnTheExactBytesOfEachConversion) {
  struct Case {
    const char* what;
    const char16_t* tag;
    // Chooses between setStringSubfieldW and setStringSubfield. In the UTF-8 field the wide setter
    // adds a zero byte after a text that is not empty; in the plain field it stores two bytes per
    // unit, low byte first.
    bool wide;
    std::u16string value;
    // Values with zero bytes are built with an explicit length, as a plain literal would end at
    // the first zero: "a\0b\0c\0" with length 6 keeps all three units.
    std::string expected;
  };
  // In the plain field the narrow setter keeps the low byte of each unit, so U+20AC becomes 0xAC.
  // U+0100 and U+0200 both narrow to zero, which is why "ab" followed by them is stored as "ab".
  const Case kCases[] = {
      {"utf8 W", u"UTF8", true, u"abc", std::string("abc\0", 4)},
      {"utf8", u"UTF8", false, u"abc", "abc"},
      {"utf8 W non-ASCII", u"UTF8", true, u"\u00e9\u20ac",
       std::string("\xC3\xA9\xE2\x82\xAC\0", 6)},
      {"utf8 non-ASCII", u"UTF8", false, u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {"utf8 W empty", u"UTF8", true, u"", ""},
      {"utf8 empty", u"UTF8", false, u"", ""},
      {"utf8 W cut at U+0000", u"UTF8", true, std::u16string(u"ab\0\0", 4), std::string("ab\0", 3)},
      {"utf8 cut at U+0000", u"UTF8", false, std::u16string(u"ab\0", 3), "ab"},
      {"plain W", u"TEXT", true, u"abc", std::string("a\0b\0c\0", 6)},
      {"plain", u"TEXT", false, u"abc", "abc"},
      {"plain low bytes", u"TEXT", false, u"\u00e9\u20ac", "\xE9\xAC"},
      {"plain W code units", u"TEXT", true, u"\u00e9\u20ac", std::string("\xE9\x00\xAC\x20", 4)},
      // Zero units at the end are cut; the reader ends the text there too.
      {"plain cut at U+0000", u"TEXT", false, std::u16string(u"ab\0", 3), "ab"},
      {"plain cut at U+0100", u"TEXT", false, u"ab\u0100\u0200", "ab"},
      {"plain W cut at U+0000", u"TEXT", true, std::u16string(u"ab\0\0", 4),
       std::string("a\0b\0", 4)},
  };
  for (const auto& c : kCases) {
    const std::u16string value = c.value;
    // Capturing by reference is fine here because valueBytes calls the function before this
    // iteration ends.
    auto set = [&](ISO8211Writer& w) {
      return c.wide ? w.setStringSubfieldW(u"V", 0, value) : w.setStringSubfield(u"V", 0, value);
    };
    EXPECT_EQ(valueBytes(set, c.tag), c.expected) << c.what;
  }
}

// A text put under a label of four characters that the description has next takes a
// short cut; under a label of one character the general path. Both must give the same
// bytes, results and messages, for every value, each between two others in a repeating
// structure, and the field must go on from a refused value as if it had not been put.
TEST(WriterStrings, TextUnderTheExpectedLabelGivesWhatTheGeneralPathGives) {
  // The values cover plain, empty and non-ASCII text, zeros inside and at the end after narrowing,
  // and terminators inside the text. The literal with 0x1F is split in two because a hex escape
  // takes as many hex digits as follow, and "b" is one.
  const std::u16string kValues[] = {
      u"abc",
      u"",
      u"\u00e9\u20ac",
      std::u16string(u"ab\0cd", 5),
      u"ab\u0100cd",
      u"ab\u0100\u0200",
      u"a\x1F"
      u"b",
      u"ab\x1E",
      u"ab\u011Fc",                // its low byte is the unit terminator
      std::u16string(9000, u'x'),  // more than the field's buffer has room for
  };
  // What one run leaves behind: the results of the three puts, the two messages as they stood
  // after the middle one, and the bytes of the field at the end.
  struct Outcome {
    std::int32_t results[3];
    std::u16string error;
    std::u16string refusal;
    std::vector<std::uint8_t> bytes;
  };
  auto put = [](const char16_t* label, const std::u16string& value) {
    TempFile file;
    ISO8211Writer w;
    // Both fields are defined in both runs, so the files have the same description and the runs
    // differ only in the field and label they use.
    for (const char16_t* tag : {u"ONEC", u"FOUR"}) {
      w.createField(tag, u"Text", u"", u"vector", u"char_string", u"", u"");
      w.createStructure();
      w.setNumDimensions(1);
      // With the extent "*" the structure repeats, so its single label is expected again after
      // each value and three puts in a row go into one field.
      w.setExtent(0, u"*");
      w.createSubfield(std::u16string(tag) == u"FOUR" ? u"VALU" : u"V", u"A");
    }
    EXPECT_EQ(w.create(file.path16()), 1);
    w.addRecord();
    w.addField(std::u16string(label).size() == 4 ? u"FOUR" : u"ONEC");
    Outcome outcome;
    outcome.results[0] = w.setStringSubfield(label, 0, u"first");
    outcome.results[1] = w.setStringSubfield(label, 0, value);
    // The messages are taken before the third put, because a put that succeeds empties the last
    // error.
    outcome.error = w.getLastError();
    outcome.refusal = w.getLastRefusal();
    outcome.results[2] = w.setStringSubfield(label, 0, u"last");
    // The bytes come from the record in memory. Writing the record first would not do, since
    // writeRecord returns 0 for a record that had a value refused.
    outcome.bytes = w.getRecordFieldData(0);
    return outcome;
  };
  for (const std::u16string& value : kValues) {
    const Outcome general = put(u"V", value);
    const Outcome shortCut = put(u"VALU", value);
    // Serves only to tell the values apart in failure messages.
    const std::string what = writertests::str(writertests::Bytes(value.begin(), value.end()));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(shortCut.results[i], general.results[i]) << what << ", value " << i;
    EXPECT_EQ(shortCut.refusal, general.refusal) << what;
    EXPECT_EQ(shortCut.bytes, general.bytes) << what;
    // The messages name the label and the field.
    std::u16string expected = general.error;
    // The general path's message is turned into the one expected of the short cut by swapping the
    // quoted names. A name that does not occur is passed over, so an empty message stays empty and
    // must be empty on the short cut too.
    for (const auto& [from, to] : {std::pair{u"\"V\"", u"\"VALU\""}, {u"\"ONEC\"", u"\"FOUR\""}}) {
      const std::size_t at = expected.find(from);
      if (at != std::u16string::npos) expected.replace(at, std::u16string(from).size(), to);
    }
    EXPECT_EQ(shortCut.error, expected) << what;
  }
}

// Bytes put by setBinarySubfield under formats of whole bytes lie as given, cut or filled
// with zero bytes to the width, under the label the description has next as under any
// other: each width with values shorter than it, as long and longer, between two others.
TEST(WriterStrings, BytesOfAWholeByteFormatAreCutOrFilledToItsWidth) {
  // Nine bytes, one more than the widest format below, so that even B(64) gets a value that has to
  // be cut. The values differ from each other and from zero, which makes a shifted, repeated or
  // filled byte visible.
  static constexpr std::uint8_t kBytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  // The neighbours are cut to the width as well: under b12 just two of these eight bytes are
  // stored. Their 0xEE occurs in none of the tested values, so a value that ran over its place
  // would show.
  const std::vector<std::uint8_t> other(8, 0xEE);  // as long as the widest format
  auto put = [&](const char16_t* label, const char16_t* format,
                 const std::vector<std::uint8_t>& value) {
    TempFile file;
    ISO8211Writer w;
    for (const char16_t* tag : {u"ONEC", u"FOUR"}) {
      w.createField(tag, u"Bytes", u"", u"vector", u"mixed_data", u"", u"");
      w.createStructure();
      w.setNumDimensions(1);
      w.setExtent(0, u"*");
      w.createSubfield(std::u16string(tag) == u"FOUR" ? u"VALU" : u"V", format);
    }
    EXPECT_EQ(w.create(file.path16()), 1);
    w.addRecord();
    w.addField(std::u16string(label).size() == 4 ? u"FOUR" : u"ONEC");
    EXPECT_EQ(w.setBinarySubfield(label, 0, other), 1);
    EXPECT_EQ(w.setBinarySubfield(label, 0, value), 1);
    EXPECT_EQ(w.setBinarySubfield(label, 0, other), 1);
    return w.getRecordFieldData(0);
  };
  // The number beside each format is its width in bytes. In B(n) the n counts bits, so B(40) takes
  // 5 bytes; in b14 the last digit counts bytes, so it takes 4.
  const std::pair<const char16_t*, std::size_t> kFormats[] = {
      {u"B(16)", 2}, {u"B(32)", 4}, {u"B(40)", 5}, {u"B(56)", 7},
      {u"B(64)", 8}, {u"b12", 2},   {u"b14", 4}};
  for (const auto& [format, width] : kFormats) {
    // Length 0 gives a value made of fill alone, and length 9 is longer than every width in the
    // table.
    for (std::size_t length = 0; length <= 9; ++length) {
      const std::vector<std::uint8_t> value(kBytes, kBytes + length);
      // Fixed widths carry no unit terminator, so the three values lie back to back. For b12 with
      // one byte the field is EE EE 11 00 EE EE; with three bytes it is EE EE 11 22 EE EE, the 33
      // being cut.
      std::vector<std::uint8_t> expected(other.begin(), other.begin() + width);
      for (std::size_t i = 0; i < width; ++i)
        expected.push_back(i < length ? kBytes[i] : 0);
      expected.insert(expected.end(), other.begin(), other.begin() + width);
      const std::string what =
          writertests::str(writertests::Bytes(format, format + std::u16string(format).size())) +
          ", " + std::to_string(length) + " bytes";
      // The label of four characters is tried first, then the one of one character, against the
      // same expected bytes.
      EXPECT_EQ(put(u"VALU", format, value), expected) << what;
      EXPECT_EQ(put(u"V", format, value), expected) << what;
    }
  }
}

// Subfields added after create to the description records are written with: values go
// where the description now has them, in the field being built and in the records after
// it, whichever path puts them (and none reads the subfields as they were: under the
// sanitizers, a subfield moved by the additions would be read after it was freed).
TEST(WriterStrings, ValuesFollowSubfieldsAddedAfterCreate) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"GROW", u"Growing", u"", u"vector", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(1);
  w.setExtent(0, u"*");
  w.createSubfield(u"TEXT", u"A");
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"GROW");
  // Two puts under the same label before anything is added, so the writer has already worked with
  // the description of a single subfield when that description changes.
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"ab"), 1);
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"cd"), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.addRecord();
  w.addField(u"GROW");
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"ef"), 1);
  // The subfields are added while a field is half built: "ef" is already in it and nothing has
  // been written for the new labels. Several are added so that the structure has to grow.
  for (const char16_t* label : {u"MORE", u"LAST", u"PAST", u"OVER"})
    w.createSubfield(label, u"b11");
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"gh"), 1);
  EXPECT_EQ(w.setIntSubfield(u"MORE", 0, 1), 1);
  EXPECT_EQ(w.setIntSubfield(u"LAST", 0, 2), 1);
  // "gh" follows "ef" directly, with no bytes put in for the new subfields between them. MORE and
  // LAST then take one byte each, without a terminator, as b11 is one byte wide.
  EXPECT_EQ(w.getRecordFieldData(0), (std::vector<std::uint8_t>{'e', 'f', UT, 'g', 'h', UT, 1, 2}));
  // The record before this one is given up unwritten, with PAST and OVER still without values. The
  // new record starts under the grown description.
  w.addRecord();
  w.addField(u"GROW");
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"i"), 1);
  for (const char16_t* label : {u"MORE", u"LAST", u"PAST", u"OVER"})
    EXPECT_EQ(w.setIntSubfield(label, 0, 3), 1);
  EXPECT_EQ(w.setStringSubfield(u"TEXT", 0, u"j"), 1);
  // Here a whole row of five values comes first, then TEXT again as the start of the next row.
  // Only the two texts end in a unit terminator; the four b11 values are bare bytes.
  EXPECT_EQ(w.getRecordFieldData(0), (std::vector<std::uint8_t>{'i', UT, 3, 3, 3, 3, 'j', UT}));
}

TEST(WriterStrings, FixedWidthTextIsCutOrPaddedAndStillSucceeds) {
  TempFile file;
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  // Format A(4) stores four bytes each time: "abcdefgh" is cut to "abcd" and "xy" is padded with
  // blanks to "xy  ". The call returns 1 in both cases, so a caller cannot tell from the result
  // that a text was cut.
  EXPECT_EQ(w.setStringSubfield(u"F", 0, u"abcdefgh"), 1);
  EXPECT_EQ(w.setStringSubfield(u"F", 0, u"xy"), 1);
  // Bytes given to a character subfield are cut in the same way, here to "1234".
  EXPECT_EQ(w.setBinarySubfield(u"F", 0, {'1', '2', '3', '4', '5'}), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  // Three values of four bytes make twelve, then the field terminator. There are no unit
  // terminators between fixed widths, and V, which was given no value, leaves no bytes.
  EXPECT_EQ(writertests::dataRecords(file.path())[0][0].bytes, std::string("abcdxy  1234") + FT);
}

TEST(WriterStrings, IndexArgumentIsIgnored) {
  // The integer goes into a subfield of format A, so it is stored as its decimal digits. An index
  // past the first value and a negative one must give the same bytes as 0.
  auto bytesWith = [](std::int32_t index) {
    return valueBytes([index](ISO8211Writer& w) { return w.setIntSubfield(u"V", index, 42); },
                      u"TEXT");
  };
  EXPECT_EQ(bytesWith(0), "42");
  EXPECT_EQ(bytesWith(7), bytesWith(0));
  EXPECT_EQ(bytesWith(-3), bytesWith(0));
}

TEST(WriterLifecycle, FileWithOnlyTheDdrHoldsExactlyTheDdr) {
  TempFile file;
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  const std::string bytes = file.read();
  // An ISO 8211 record starts with its own length as five decimal digits. If that equals the file
  // size, the file ends where the DDR ends, and close has cut off the rest of the mapped space.
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(std::stoi(bytes.substr(0, 5))));
  EXPECT_TRUE(writertests::dataRecords(file.path()).empty());
}

TEST(WriterLifecycle, CreateReplacesAnExistingFile) {
  // The old content is longer than the 5000000 bytes expected of a file that was never closed, and
  // is made of a byte the new DDR does not contain. Any part of it that survived would be found
  // below.
  TempFile file(std::string(10000000, '\x7F'));
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  EXPECT_EQ(file.read().find('\x7F'), std::string::npos);
}

TEST(WriterLifecycle, CloseTwiceDoesNothingTheSecondTime) {
  TempFile file;
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.close();
  // Read after the first close, so that the calls below are compared with a finished file.
  const std::string first = file.read();
  w.close();
  w.clear();
  w.Dispose();
  EXPECT_EQ(file.read(), first);
}

TEST(WriterLifecycle, InitAfterCloseStartsAnIndependentFileAndTheCountGoesOn) {
  TempFile a, b;
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(a.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  w.setStringSubfield(u"V", 0, u"one");
  ASSERT_EQ(w.writeRecord(), 1);
  // This record is counted but never written. It is why the count is 2 while the first file holds
  // one record.
  w.addRecord();
  w.close();
  EXPECT_EQ(w.GetRecordCount(), 2);

  // init makes the writer usable again after close, when createField and create would throw. It
  // drops the field descriptions but leaves the record count alone.
  w.init();
  EXPECT_FALSE(w.fieldExists(u"TEXT"));  // a new, empty DDR
  w.createField(u"OTHR", u"Other", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"N", u"I");
  ASSERT_EQ(w.create(b.path16()), 1);
  w.addRecord();
  w.addField(u"OTHR");
  EXPECT_EQ(w.setIntSubfield(u"N", 0, 5), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  // The count runs over both files: two records added for the first and one for the second.
  EXPECT_EQ(w.GetRecordCount(), 3);
  w.close();

  const auto first = writertests::dataRecords(a.path());
  const auto second = writertests::dataRecords(b.path());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0][0].bytes, std::string("one") + UT + FT);
  // The tag shows that the second file was written with its own description, and the value that
  // nothing of the first file's record came along.
  EXPECT_EQ(second[0][0].tag, "OTHR");
  EXPECT_EQ(second[0][0].bytes, std::string("5") + UT + FT);
}

TEST(WriterLifecycle, DisposingWithoutCloseLeavesTheMappedSize) {
  TempFile file;
  {
    ISO8211Writer w;
    defineTextFields(w);
    ASSERT_EQ(w.create(file.path16()), 1);
    // Dispose ends the writer without the trimming that close does, so the file keeps the space
    // that was reserved for it.
    w.Dispose();
  }
  EXPECT_GE(file.read().size(), 5000000u);
}

// ---- values that cannot be stored ----

TEST(WriterFaults, SettersReturnZeroWhenTheValueCannotBeStoredAndTheRecordIsNotWritten) {
  TempFile file;
  ISO8211Writer w;
  defineTextFields(w);
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  // A label the field does not have is reported by the result 0 and a message, not by an
  // exception. Exceptions are for calls in the wrong state and for arguments that cannot be used.
  EXPECT_EQ(w.setStringSubfield(u"NOPE", 0, u"x"), 0);
  EXPECT_NE(w.getLastError().find(u"NOPE"), std::u16string::npos);
  EXPECT_EQ(w.setIntSubfield(u"NOPE", 0, 1), 0);
  EXPECT_EQ(w.setFloatSubfield(u"NOPE", 0, 1.0), 0);
  EXPECT_EQ(w.setBinarySubfield(u"NOPE", 0, {1}), 0);
  EXPECT_EQ(w.setStringSubfieldW(u"NOPE", 0, u"x"), 0);
  // The writer keeps two things apart here: this success empties the last error, yet the record
  // still counts as incomplete because of the earlier refusals.
  EXPECT_EQ(w.setStringSubfield(u"V", 0, u"kept"), 1);
  EXPECT_TRUE(w.getLastError().empty());
  // The record lacks the values that were refused: it is not written.
  EXPECT_EQ(w.writeRecord(), 0);
  // The failed write names the refused label again, although the last error was empty just before
  // it.
  EXPECT_NE(w.getLastError().find(u"NOPE"), std::u16string::npos);
  // A new record starts without the refusals of the one before, so the same put can now be
  // written.
  w.addRecord();
  w.addField(u"TEXT");
  EXPECT_EQ(w.setStringSubfield(u"V", 0, u"kept"), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  // The first write used up the record. Writing it again returns 0 and adds nothing, which the
  // single record read back below confirms.
  EXPECT_EQ(w.writeRecord(), 0);  // a second write of the same record
  EXPECT_FALSE(w.getLastError().empty());
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0].bytes, std::string("kept") + UT + FT);
}

TEST(WriterFaults, CreateReturnsZeroWhenTheFileCannotBeMade) {
  ISO8211Writer w;
  defineTextFields(w);
  // The directory does not exist, so the file cannot be opened. This and the empty path return 0,
  // while calling create in the wrong state throws.
  EXPECT_EQ(w.create(u"/nonexistent-directory/x.000"), 0);
  EXPECT_FALSE(w.getLastError().empty());
  EXPECT_EQ(w.create(u""), 0);
  // After a failed create the writer is in the same state as before it, where adding a record is a
  // wrong call.
  EXPECT_THROW(w.addRecord(), std::logic_error);
  // A failed create may be retried.
  TempFile file;
  // The fields defined before the failures are still there, so nothing is defined again for the
  // retry.
  EXPECT_EQ(w.create(file.path16()), 1);
  EXPECT_TRUE(w.getLastError().empty());
}

// ---- calls on missing objects ----

struct StateCase {
  // The method name that the exception's message must contain.
  const char* call;
  // Brings the writer into the state under test. It runs outside the try block, so an exception
  // thrown here is not mistaken for the expected one.
  std::function<void(ISO8211Writer&, const std::u16string& path)> setup;
  std::function<void(ISO8211Writer&)> act;
};

// Defines one field with a structure and one without, so that the same setup serves calls that
// need either kind.
void defineOne(ISO8211Writer& w) {
  w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"V", u"A");
  w.createField(u"ELEM", u"Elementary", u"", u"elementary", u"implicit_point", u"", u"(I)");
}

void created(ISO8211Writer& w, const std::u16string& path) {
  defineOne(w);
  // A failed ASSERT leaves only this helper; the test that called it carries on.
  ASSERT_EQ(w.create(path), 1);
}

void closed(ISO8211Writer& w, const std::u16string& path) {
  created(w, path);
  w.close();
}

TEST(WriterFaults, CallsOnMissingObjectsThrowLogicErrorNamingTheCall) {
  auto none = [](ISO8211Writer&, const std::u16string&) {};
  // The structure exists, but its dimensions have not been set, which createSubfield requires
  // first.
  auto structureWithoutDimensions = [](ISO8211Writer& w, const std::u16string&) {
    w.createField(u"TEXT", u"", u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
  };
  // One subfield is enough to fix the dimensions: after it both setNumDimensions and setExtent
  // must throw.
  auto structureWithSubfield = [](ISO8211Writer& w, const std::u16string&) {
    w.createField(u"TEXT", u"", u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(1);
    w.createSubfield(u"A", u"A");
  };
  auto recordAdded = [](ISO8211Writer& w, const std::u16string& path) {
    created(w, path);
    w.addRecord();
  };
  auto fieldOfOldRecord = [](ISO8211Writer& w, const std::u16string& path) {
    created(w, path);
    w.addRecord();
    w.addField(u"TEXT");
    w.addRecord();  // the field went with the old record
  };
  // The field has subfields, so setIntField, which takes no label, must be refused on it.
  auto vectorField = [](ISO8211Writer& w, const std::u16string& path) {
    created(w, path);
    w.addRecord();
    w.addField(u"TEXT");
  };
  // An elementary field takes its format from createField and cannot be given a structure.
  auto elementaryField = [](ISO8211Writer& w, const std::u16string&) {
    w.createField(u"ELEM", u"", u"", u"elementary", u"implicit_point", u"", u"(I(3))");
  };
  // The cases hold this by reference, so it has to be declared before them and outlive the loop.
  const std::u16string label = u"V";
  // The cases follow the writer's life: defining fields, no file yet, file created, record added
  // without a field, and closed. A call can appear several times because it must throw for a
  // different reason in each state.
  const StateCase kCases[] = {
      {"createStructure", elementaryField, [](ISO8211Writer& w) { w.createStructure(); }},
      {"createStructure", none, [](ISO8211Writer& w) { w.createStructure(); }},
      {"setNumDimensions", none, [](ISO8211Writer& w) { w.setNumDimensions(0); }},
      {"setExtent", none, [](ISO8211Writer& w) { w.setExtent(0, u"*"); }},
      {"createSubfield", none, [](ISO8211Writer& w) { w.createSubfield(u"A", u"A"); }},
      {"createSubfield", structureWithoutDimensions,
       [](ISO8211Writer& w) { w.createSubfield(u"A", u"A"); }},
      {"setNumDimensions", structureWithSubfield, [](ISO8211Writer& w) { w.setNumDimensions(1); }},
      {"setExtent", structureWithSubfield, [](ISO8211Writer& w) { w.setExtent(0, u"*"); }},
      {"addRecord", none, [](ISO8211Writer& w) { w.addRecord(); }},
      {"addField", none, [](ISO8211Writer& w) { w.addField(u"TEXT"); }},
      {"writeRecord", none, [](ISO8211Writer& w) { w.writeRecord(); }},
      {"addField", created, [](ISO8211Writer& w) { w.addField(u"TEXT"); }},
      {"writeRecord", created, [](ISO8211Writer& w) { w.writeRecord(); }},
      {"setIntField", recordAdded, [](ISO8211Writer& w) { w.setIntField(1); }},
      {"setIntSubfield", recordAdded, [&](ISO8211Writer& w) { w.setIntSubfield(label, 0, 1); }},
      {"setFloatSubfield", fieldOfOldRecord,
       [&](ISO8211Writer& w) { w.setFloatSubfield(label, 0, 1.0); }},
      {"setBinarySubfield", fieldOfOldRecord,
       [&](ISO8211Writer& w) { w.setBinarySubfield(label, 0, {1}); }},
      {"setStringSubfield", fieldOfOldRecord,
       [&](ISO8211Writer& w) { w.setStringSubfield(label, 0, u"x"); }},
      {"setStringSubfieldW", fieldOfOldRecord,
       [&](ISO8211Writer& w) { w.setStringSubfieldW(label, 0, u"x"); }},
      {"setIntField", vectorField, [](ISO8211Writer& w) { w.setIntField(1); }},
      {"create", created, [](ISO8211Writer& w) { w.create(u"/tmp/never-made.000"); }},
      {"createField", closed,
       [](ISO8211Writer& w) {
         w.createField(u"NEWF", u"", u"", u"vector", u"char_string", u"", u"");
       }},
      {"createStructure", closed, [](ISO8211Writer& w) { w.createStructure(); }},
      {"createSubfield", closed, [](ISO8211Writer& w) { w.createSubfield(u"A", u"A"); }},
      {"create", closed, [](ISO8211Writer& w) { w.create(u"/tmp/never-made.000"); }},
      {"addRecord", closed, [](ISO8211Writer& w) { w.addRecord(); }},
      {"addField", closed, [](ISO8211Writer& w) { w.addField(u"TEXT"); }},
      {"writeRecord", closed, [](ISO8211Writer& w) { w.writeRecord(); }},
      {"setStringSubfield", closed, [&](ISO8211Writer& w) { w.setStringSubfield(label, 0, u"x"); }},
  };
  for (const auto& c : kCases) {
    TempFile file;
    ISO8211Writer w;
    c.setup(w, file.path16());
    try {
      c.act(w);
      ADD_FAILURE() << c.call << " did not throw";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.call), std::string::npos) << e.what();
      // std::invalid_argument derives from std::logic_error, so the catch above takes both. This
      // check keeps them apart: a call in the wrong state must not be reported as a bad argument.
      EXPECT_EQ(dynamic_cast<const std::invalid_argument*>(&e), nullptr) << e.what();
    }
    // The harmless calls stay harmless whatever the state.
    EXPECT_NO_THROW({
      w.fieldExists(u"TEXT");
      w.GetRecordCount();
      w.close();
      w.close();
      w.clear();
      w.Dispose();
    });
  }
}

TEST(WriterFaults, ArgumentsTheLayoutCannotHoldThrowInvalidArgument) {
  struct Case {
    const char* argument;
    std::function<void(ISO8211Writer&)> act;
  };
  auto field = [](const char16_t* tag, const char16_t* dsc, const char16_t* dtc,
                  const char16_t* esc) {
    // The copied pointers stay valid after this function returns because they point to string
    // literals.
    return [=](ISO8211Writer& w) { w.createField(tag, u"", u"", dsc, dtc, esc, u""); };
  };
  auto structure = [](ISO8211Writer& w) {
    w.createField(u"TEXT", u"", u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
  };
  const Case kCases[] = {
      {"sDsc", field(u"TEXT", u"Vector", u"char_string", u"")},
      {"sDsc", field(u"TEXT", u"", u"char_string", u"")},
      {"sDtc", field(u"TEXT", u"vector", u"string", u"")},
      {"sEsc", field(u"TEXT", u"vector", u"char_string", u"%/GG")},
      {"sEsc", field(u"TEXT", u"vector", u"char_string", u"%\u0100")},
      {"sLabel", field(u"", u"vector", u"char_string", u"")},
      {"sLabel", field(u"TEXTSTEX", u"vector", u"char_string", u"")},
      {"sLabel",  // the tags of one file have one length
       [&](ISO8211Writer& w) {
         field(u"TEXT", u"vector", u"char_string", u"")(w);
         w.createField(u"TXT", u"", u"", u"vector", u"char_string", u"", u"");
       }},
      {"numDimensions",
       [&](ISO8211Writer& w) {
         structure(w);
         w.setNumDimensions(-1);
       }},
      {"item",
       [&](ISO8211Writer& w) {
         structure(w);
         w.setNumDimensions(1);
         // Dimensions are numbered from 0, so with one dimension the item 1 is already out of
         // range.
         w.setExtent(1, u"*");
       }},
      {"item",
       [&](ISO8211Writer& w) {
         structure(w);
         w.setNumDimensions(2);
         w.setExtent(-1, u"*");
       }},
      {"sLabel",
       [](ISO8211Writer& w) {
         TempFile file;
         created(w, file.path16());
         w.addRecord();
         // A tag of three characters cannot belong to a file whose tags have four.
         w.addField(u"TEX");
       }},
  };
  for (const auto& c : kCases) {
    ISO8211Writer w;
    try {
      c.act(w);
      ADD_FAILURE() << c.argument << " did not throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.argument), std::string::npos) << e.what();
      // The message also has to say which class the call belongs to, so that it makes sense to a
      // caller who sees only the text.
      EXPECT_NE(std::string(e.what()).find("ISO8211Writer::"), std::string::npos) << e.what();
    }
  }
}

// createSubfield adds to the structure made last, with the field controls of the field it
// belongs to (not of a field created after it), which its description is written with.
TEST(WriterLifecycle, SubfieldsTakeTheFieldControlsOfTheirOwnField) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  // This field is created between the structure and its subfields on purpose. It has no structure
  // of its own, so the subfields below go to TEXT, and its "%/A" must not affect them.
  w.createField(u"WIDE", u"Wide", u"", u"vector", u"char_string", u"%/A", u"");
  w.createSubfield(u"V", u"A");
  w.createSubfield(u"W", u"A");
  ASSERT_EQ(w.create(file.path16()), 1);
  w.addRecord();
  w.addField(u"TEXT");
  EXPECT_EQ(w.setStringSubfield(u"V", 0, u"ab"), 1);
  EXPECT_EQ(w.setStringSubfield(u"W", 0, u"cd"), 1);
  ASSERT_EQ(w.writeRecord(), 1);
  w.close();
  const auto records = writertests::dataRecords(file.path());
  ASSERT_EQ(records.size(), 1u);
  // One byte for each character and for each terminator: the values were stored under the plain
  // controls of TEXT, not as UCS-2.
  EXPECT_EQ(records[0][0].bytes, std::string("ab") + UT + "cd" + UT + FT);
}

// A subfield added once the DDR is written still finds its label, and so do the labels
// before it, whose subfields moved as the structure grew.
TEST(WriterLifecycle, SubfieldsAddedAfterCreateAreFoundByTheirLabels) {
  TempFile file;
  ISO8211Writer w;
  w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"V", u"b11");
  ASSERT_EQ(w.create(file.path16()), 1);
  // Five additions to a structure of one make it likely that its storage moves, which a label
  // lookup holding old positions would not survive.
  for (const char16_t* label : {u"W1", u"W2", u"W3", u"W4", u"W5"})
    w.createSubfield(label, u"b11");
  w.addRecord();
  w.addField(u"TEXT");
  EXPECT_EQ(w.setIntSubfield(u"V", 0, 7), 1);
  // W5 is put straight after V, skipping four labels. The first and the last label are the ones
  // tried, one from before create and one from after it.
  EXPECT_EQ(w.setIntSubfield(u"W5", 0, 9), 1);
}

// Texts that would end early in the DDR, labels that would split the array descriptor,
// duplicate labels, and tags the file's DDR does not describe: refused by the call that
// brings them in, which defines or adds nothing.
TEST(WriterFaults, WhatWouldCorruptTheDdrOrItsRecordsThrowsInvalidArgumentAndAddsNothing) {
  struct Case {
    const char* call;
    const char* named;  // the character, label or tag in the message
    std::function<void(ISO8211Writer&)> act;
  };
  // The texts are taken by value and copied into the returned function, so a case owns what it
  // passes later. The tag BADF is shared by these cases so that one check can show the field was
  // not defined.
  auto field = [](std::u16string name, std::u16string descriptor, std::u16string format) {
    return [=](ISO8211Writer& w) {
      w.createField(u"BADF", name, descriptor, u"elementary", u"char_string", u"", format);
    };
  };
  auto subfield = [](std::u16string label, std::u16string format) {
    return [=](ISO8211Writer& w) { w.createSubfield(label, format); };
  };
  // A second structure is made for the extent, because the one from the common setup already has a
  // subfield and would throw for its state instead of its argument.
  auto extent = [](std::u16string text) {
    return [=](ISO8211Writer& w) {
      w.createStructure();
      w.setNumDimensions(1);
      w.setExtent(0, text);
    };
  };
  // The checks apply to the text after narrowing: U+011F becomes 0x1F and U+0100 becomes 0x00.
  // Positions in messages count from 1, so the '*' in "ROW*COL" is at character 4.
  const Case kCases[] = {
      {"createField", "0x1F", field(u"Dep\x1Fth", u"", u"")},
      {"createField", "0x1E", field(u"Depth\x1E", u"", u"")},
      {"createField", "0x1F", field(u"Dep\u011Fth", u"", u"")},  // narrowed to 0x1F
      {"createField", "0x00", field(u"Dep\u0100th", u"", u"")},  // narrowed to NUL
      {"createField", "sArrayDesc", field(u"", u"A\x1E", u"")},
      {"createField", "sFormat", field(u"", u"", u"(A\x1F)")},
      {"createSubfield", "'!'", subfield(u"A!B", u"A")},
      {"createSubfield", "'*'", subfield(u"*AB", u"A")},
      {"createSubfield", "'\\'", subfield(u"A\\B", u"A")},
      {"createSubfield", "0x1F", subfield(u"A\x1F", u"A")},
      {"createSubfield", "0x1E", subfield(u"A\x1E", u"A")},
      {"createSubfield", "\"KEPT\" is a label of this structure already", subfield(u"KEPT", u"I")},
      {"createSubfield", "sFormat", subfield(u"NEW", u"A\x1E")},
      // Format controls a reader could not read as written.
      {"createSubfield", "unknown data type letter \"Q\" in \"Q9\"", subfield(u"NEW", u"Q9")},
      {"createSubfield", "binary width \"0\"", subfield(u"NEW", u"b10")},
      {"createSubfield", "unbalanced parentheses", subfield(u"NEW", u"A(()")},
      {"createField", "unknown data type letter \"Q\"", field(u"", u"", u"(Q9)")},
      {"createField", "sFormat", field(u"", u"", u"(I(5)")},
      {"createField", "holds one value", field(u"", u"", u"(I(5),A)")},
      {"setExtent", "0x1E", extent(u"\x1E")},
      {"setExtent", "'*' at character 4", extent(u"ROW*COL")},
      {"setExtent", "'\\'", extent(u"ROW\\COL")},
      {"addField", "\"ZZZZ\" is a tag the DDR has no description of",
       [](ISO8211Writer& w) { w.addField(u"ZZZZ"); }},
      // Tags of four code units that narrow to no tag of four characters.
      {"addField", "must be 1 to 7 characters, got \"KE\"",
       [](ISO8211Writer& w) { w.addField(std::u16string(u"KE\0P", 4)); }},
      {"addField", "must be 1 to 7 characters, got \"KE\"",
       [](ISO8211Writer& w) { w.addField(u"KE\u0100P"); }},
      {"addField", "\"KEE\" has 3 characters, but the tags of this file have 4",
       [](ISO8211Writer& w) { w.addField(u"KEE"); }},
      {"addField", "\"LATE\" was defined after create",
       [](ISO8211Writer& w) {
         // The definition itself is accepted after create. It is addField that refuses the tag, as
         // the DDR already in the file does not describe it.
         w.createField(u"LATE", u"", u"", u"vector", u"char_string", u"", u"");
         w.addField(u"LATE");
       }},
  };
  for (const auto& c : kCases) {
    TempFile file;
    ISO8211Writer w;
    w.createField(u"KEEP", u"Kept", u"", u"vector", u"char_string", u"", u"");
    w.createStructure();
    w.setNumDimensions(1);
    w.createSubfield(u"KEPT", u"A");
    // Remembered so that the structure can be compared after the refused call, even when that call
    // made another one.
    const ISO8211::FieldStructure* kept = writertests::lastStructure(w);
    // Cases of addField need an open record, so their file is created before the call. The others
    // run before create, and the file is made afterwards to show that the definitions can still be
    // used.
    const bool record = std::string(c.call) == "addField";
    if (record) {
      ASSERT_EQ(w.create(file.path16()), 1);
      w.addRecord();
      w.addField(u"KEEP");
    }
    try {
      c.act(w);
      ADD_FAILURE() << c.call << " " << c.named << " did not throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("ISO8211Writer::") + c.call),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_FALSE(w.fieldExists(u"BADF"));
    EXPECT_EQ(kept->getNumSubfields(), 1);
    // "*KEPT" is the descriptor of one dimension without an extent and one label. A refused label
    // or extent that had been partly added would change it.
    EXPECT_EQ(kept->getArrayDescriptor(), "*KEPT");
    // Differs from the first structure only in the setExtent cases, which make a second one; its
    // descriptor must still be empty.
    const ISO8211::FieldStructure* last = writertests::lastStructure(w);
    if (last != nullptr && last != kept) {
      EXPECT_EQ(last->getArrayDescriptor(), "") << "no extent went in";
    }
    if (!record) {
      ASSERT_EQ(w.create(file.path16()), 1);
      w.addRecord();
      w.addField(u"KEEP");
    }
    // In the addField cases no field is added again here, so this also shows that KEEP is still
    // the current field after the refusal.
    EXPECT_EQ(w.setStringSubfield(u"KEPT", 0, u"v"), 1);
    ASSERT_EQ(w.writeRecord(), 1);
    w.close();
    const auto records = writertests::dataRecords(file.path());
    ASSERT_EQ(records.size(), 1u) << c.call;
    // One field in the record means that a refused tag left no empty field behind.
    ASSERT_EQ(records[0].size(), 1u) << c.call << ": only the field that was added";
    EXPECT_EQ(records[0][0].bytes, std::string("v") + UT + FT);
  }
}

}  // namespace
