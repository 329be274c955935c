/*
 * Exercises the parsing of an ISO 8211 data description into field controls, name, array
 * descriptor and format controls, and checks which control lands on which label. Most tests feed
 * description bytes to a ParsedDescription and then inspect its `ddf`, the parsed field, and its
 * `problems`, the sentences gathered on the way. A second channel, the diagnostic handler, is
 * caught by a small helper that collects its text in a global string. Well-formed input comes
 * first, then count mismatches, framing damage, the descriptor grammar, label lookup, escape
 * sequences, numeric descriptors and extreme repetition factors. Expected widths and lengths
 * follow from the format text, so a changed format string needs its numbers worked out again.
 */
#include "iso8211/description/DataDescriptiveField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description/DescriptionTestSupport.h"
#include "iso8211/bytes/Diagnostics.h"
#include "support/Fixtures.h"

namespace {

using description_tests::ParsedDescription;
using fixtures::description;
using fixtures::FT;
using fixtures::UT;
using ISO8211::DataDescriptiveField;
using ISO8211::FieldStructure;

// Returns the labels in subfield order, so that one comparison checks their number, their spelling
// and their order together.
std::vector<std::string> labels(const FieldStructure& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.getNumSubfields(); ++i)
    out.push_back(s.getSubfield(i).getLabel());
  return out;
}

// The handler is a plain function without a context argument, so its text has to go through a
// global. Texts are appended, which lets a comparison with a single message also prove that no
// second one came.
std::string g_diagnostics;
void collectDiagnostic(const char* text) {
  g_diagnostics += text;
}

// Runs `parse` and returns the diagnostic texts it gave.
template <typename F>
std::string diagnosticsOf(F parse) {
  // Text of an earlier run would otherwise be counted as part of this one.
  g_diagnostics.clear();
  ISO8211::setDiagnosticHandler(collectDiagnostic);
  parse();
  // The handler is taken off again so that later parsing no longer writes into g_diagnostics.
  // Calls cannot be nested, as an inner one clears the string and removes the outer one's handler.
  ISO8211::setDiagnosticHandler(nullptr);
  return g_diagnostics;
}

TEST(FieldDescription, VectorFieldGivesOneStructureWithFixedWidths) {
  ParsedDescription p(
      description("1600;&   ", "Record identifier", "NAME!CODE!COUNT", "(A(2),I(10),b12)"));
  const DataDescriptiveField& d = p.ddf;
  EXPECT_EQ(d.getFieldControl().text(), "1600;&   ");
  EXPECT_EQ(d.getFieldName(), "Record identifier");
  EXPECT_EQ(d.getArrayDescriptor(), "NAME!CODE!COUNT");
  EXPECT_EQ(d.getFormatText(), "(A(2),I(10),b12)");
  ASSERT_EQ(d.getNumStructures(), 1);
  const FieldStructure& s = d.getFieldStructure(0);
  EXPECT_FALSE(s.IsRepeating());
  // A single extent means one level, and its value is the number of labels: three for NAME, CODE
  // and COUNT.
  EXPECT_EQ(s.getExtents(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(labels(s), (std::vector<std::string>{"NAME", "CODE", "COUNT"}));
  EXPECT_EQ(s.getSubfield(0).getWidth(), 2);
  EXPECT_EQ(s.getSubfield(1).getWidth(), 10);
  EXPECT_EQ(s.getSubfield(2).getWidth(), 2);
  // The sum of the three widths: 2 for A(2), 10 for I(10) and 2 bytes for b12. A total exists only
  // because none of the subfields is delimited.
  EXPECT_EQ(s.getFixedLength(), 14);
  // Compares addresses: the structure refers to the control object held by its field rather than
  // to an equal one.
  EXPECT_EQ(s.getFieldControl(), &d.getFieldControl());
  // The parser leaves the texts of its structures empty and hands out every control.
  EXPECT_TRUE(s.getArrayDescriptor().empty());
  EXPECT_TRUE(s.getFormatText().empty());
  EXPECT_TRUE(d.getFormatControls().empty());
  EXPECT_FALSE(d.hasNumericDescriptor());
}

// The C++ literal holds two backslashes, the separator between structures. Controls are dealt out
// from left to right across that border: A and A go to NAME and KIND, then b12 and A to KEY and
// VALUE.
TEST(FieldDescription, ConcatenatedFieldTakesControlsInOrder) {
  ParsedDescription p(description("3600;&   ", "Pairs", "NAME!KIND\\\\*KEY!VALUE", "(A,A,b12,A)"));
  const DataDescriptiveField& d = p.ddf;
  ASSERT_EQ(d.getNumStructures(), 2);
  const FieldStructure& once = d.getFieldStructure(0);
  const FieldStructure& repeated = d.getFieldStructure(1);
  EXPECT_FALSE(once.IsRepeating());
  EXPECT_EQ(labels(once), (std::vector<std::string>{"NAME", "KIND"}));
  EXPECT_EQ(once.getSubfield(0).getFormatControl().dataType, '0');
  EXPECT_EQ(once.getSubfield(1).getFormatControl().dataType, '0');
  EXPECT_TRUE(repeated.IsRepeating());
  // The leading "*" adds a level whose extent is not known from the description, stored as 0. The
  // 2 after it counts the labels KEY and VALUE.
  EXPECT_EQ(repeated.getExtents(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(labels(repeated), (std::vector<std::string>{"KEY", "VALUE"}));
  EXPECT_EQ(repeated.getSubfield(0).getFormatControl().dataType, '5');
  // The control keeps a binary width in bits, while getWidth() of a b12 subfield answers in bytes,
  // 2 in the test above.
  EXPECT_EQ(repeated.getSubfield(0).getFormatControl().width, 16);
  EXPECT_EQ(repeated.getSubfield(1).getFormatControl().dataType, '0');
  // VALUE is text without a width, so the structure has no fixed length and reports 0, even though
  // KEY alone is sized.
  EXPECT_EQ(repeated.getFixedLength(), 0);
}

// An empty array descriptor yields no structure that could take the controls, so they stay with
// the field itself. The width 5 of I(5) counts characters, not bits.
TEST(FieldDescription, ElementaryFieldKeepsItsControlsAndHasNoSubfields) {
  ParsedDescription p(description("0100;&   ", "Count", "", "(I(5))"));
  const DataDescriptiveField& d = p.ddf;
  EXPECT_EQ(d.getNumStructures(), 0);
  ASSERT_EQ(d.getFormatControls().size(), 1u);
  EXPECT_EQ(d.getFormatControls()[0].dataType, '1');
  EXPECT_EQ(d.getFormatControls()[0].width, 5);
  // The field name is no label, and an empty string does not match either, since there are no
  // subfields to search.
  EXPECT_EQ(d.findSubfield("Count"), nullptr);
  EXPECT_EQ(d.findSubfield(""), nullptr);
}

// What a description cannot deliver as written is told, naming the tag and the text; the
// description is parsed as before.
TEST(FieldDescription, ProblemsNameTheTagAndTheText) {
  // `problems` lists the complete expected sentences in the order they are reported.
  struct Case {
    const char* controls;
    const char* descriptor;
    const char* formats;
    std::vector<std::string> problems;
  };
  // The first rows have too many or too few controls for their labels. A control that cannot be
  // read, such as Q9 or b99, gets its own sentence and causes no additional complaint about the
  // count. In "(A,I,R" the missing parenthesis does cost a control: only 2 are counted for the 3
  // labels. In the last row the first number of "2,3" asks for 2 controls, and "(A)" gives 1.
  const Case kCases[] = {
      {"1600;&   ",
       "A!B!C",
       "(A(3),I)",
       {"field TEST: 3 labels but 2 format controls in \"(A(3),I)\""}},
      {"1600;&   ", "X!Y", "", {"field TEST: 2 labels but 0 format controls in \"\""}},
      {"1600;&   ", "A", "(A,I,R)", {"field TEST: 1 label but 3 format controls in \"(A,I,R)\""}},
      {"3600;&   ",
       "VCID\\\\*YCOO!XCOO!ZCOO",
       "(b11,{b24})",
       {"field TEST: 4 labels but 2 format controls in \"(b11,{b24})\""}},
      {"1600;&   ", "A!B", "(A,Q9)", {"field TEST: unknown data type letter \"Q\" in \"Q9\""}},
      {"1600;&   ",
       "A!B",
       "(b99,A(2147483648))",
       {"field TEST: binary type \"9\" is not 1 to 5 in \"b99\"",
        "field TEST: width past 2147483647, wider than any field in \"A(2147483648)\""}},
      {"1600;&   ",
       "A!B!C",
       "(A,I,R",
       {"field TEST: unbalanced parentheses or braces in \"(A,I,R\"",
        "field TEST: 3 labels but 2 format controls in \"(A,I,R\""}},
      {"7600;&   ",
       "A",
       "(A)",
       {"field TEST: data structure code \"7\" is not 0 to 3 in the field controls \"7600;&   \""}},
      {"1900;&   ",
       "A",
       "(A)",
       {"field TEST: data type code \"9\" is not 0 to 6 in the field controls \"1900;&   \""}},
      {"0100;&   ",
       "",
       "(b12,b12)",
       {"field TEST: an elementary field holds one value, but 2 format controls in \"(b12,b12)\""}},
      {"2600;&   ",
       "2,3",
       "(A)",
       {"field TEST: the array descriptor takes 2 format controls but 1 is given in \"(A)\""}},
  };
  for (const auto& c : kCases) {
    ParsedDescription p(description(c.controls, "F", c.descriptor, c.formats));
    // The whole list is compared, so an unexpected extra sentence fails as well as a missing one.
    // The tag TEST is not passed here; it comes from the test support.
    EXPECT_EQ(p.problems.sentences(), c.problems) << c.formats;
  }
  // The factor 3 may stand inside the braces, directly before the control or inside parentheses.
  // Each spelling gives b11 to VCID and one b24 to each of the three remaining labels, four
  // controls for four labels.
  for (const char* formats : {"(b11,{3b24})", "(b11,3b24)", "(b11,(3b24))"}) {
    ParsedDescription p(description("3600;&   ", "F", "VCID\\\\*YCOO!XCOO!ZCOO", formats));
    // The streamed operands are evaluated only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(p.problems.empty()) << formats << ": " << p.problems.kept().front();
    EXPECT_EQ(p.ddf.getFormatText(), formats);  // kept as stored
    ASSERT_EQ(p.ddf.getNumStructures(), 2);
    EXPECT_EQ(p.ddf.getFieldStructure(1).getNumSubfields(), 3);
    // Three b24 values of 4 bytes each.
    EXPECT_EQ(p.ddf.getFieldStructure(1).getFixedLength(), 12);
  }
  // Descriptions framed from other bytes than their writer's (a damaged leader or
  // directory): empty, shorter than their field controls, without their terminator.
  const std::pair<std::string, std::string> kFramedAmiss[] = {
      {std::string(1, FT),
       "field TEST: the description has 0 bytes before its end, fewer than the 9 of its field "
       "controls"},
      {std::string("(b12)") + FT,
       "field TEST: the description has 5 bytes before its end, fewer than the 9 of its field "
       "controls"},
      {std::string("1600;&   F") + UT + "A" + UT + "(A)",
       "field TEST: the description has no field terminator within its 16 bytes"},
  };
  // The byte counts leave out the field terminator: the first entry has 0 bytes and "(b12)" has 5.
  // The last one has no terminator, so all its bytes count: 10 up to the F, then 1 + 1 + 1 + 3 =
  // 16.
  for (const auto& [bytes, problem] : kFramedAmiss) {
    ParsedDescription p(bytes);
    ASSERT_FALSE(p.problems.empty()) << bytes;
    // Only the first sentence is pinned down, because such bytes may lead to further ones.
    EXPECT_EQ(p.problems.sentences().front(), problem) << bytes;
  }
  ParsedDescription elementary(description("0100;&   ", "F", "", "(b12)"));
  ParsedDescription blankType(description("1 00;&   ", "F", "A", "(A)"));  // shorter controls
  // The length 2 passed here replaces the usual 9, so the two characters "16" are complete field
  // controls and nothing is reported.
  ParsedDescription shortControls(description("16", "", "", ""), 2);
  for (const ParsedDescription* p : {&elementary, &shortControls})
    EXPECT_TRUE(p->problems.empty());
  // A blank as the data type code is reported, and just once.
  EXPECT_EQ(blankType.problems.total(), 1u);
}

TEST(FieldDescription, LabelsBeyondTheControlsReportAFormatErrorAndReadAsText) {
  const DataDescriptiveField* d = nullptr;
  std::unique_ptr<ParsedDescription> p;
  // The description is built inside the lambda so that its parsing happens while the handler is
  // set. The unique_ptr keeps the result alive after the lambda returns.
  const std::string err = diagnosticsOf([&] {
    p = std::make_unique<ParsedDescription>(description("1600;&   ", "F", "A!B!C", "(A(3),I)"));
  });
  EXPECT_EQ(err, "format error\n");
  // Can be set only now, as `p` is null until the lambda has run. Assigning `p` again further down
  // destroys this description, so `d` and the references taken through it must not be used after
  // that.
  d = &p->ddf;
  const FieldStructure& s = d->getFieldStructure(0);
  ASSERT_EQ(s.getNumSubfields(), 3);
  EXPECT_EQ(s.getSubfield(1).getFormatControl().dataType, '1');
  // The label without a control: unit-terminated text.
  const ISO8211::FormatControl& c = s.getSubfield(2).getFormatControl();
  EXPECT_EQ(c.dataType, '0');
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.delimiter, UT);
  // One delimited subfield is enough to rule out a fixed length, whatever the width of A(3).
  EXPECT_EQ(s.getFixedLength(), 0);

  // Without any format controls every label reads as text.
  const std::string none = diagnosticsOf(
      [&] { p = std::make_unique<ParsedDescription>(description("1600;&   ", "F", "X!Y", "")); });
  // Both X and Y lack a control, yet the text appears once: the message is given per description,
  // not per label.
  EXPECT_EQ(none, "format error\n");
  EXPECT_EQ(p->ddf.getFieldStructure(0).getSubfield(1).getFormatControl().delimiter, UT);

  // Enough controls: silent.
  EXPECT_EQ(
      diagnosticsOf([&] {
        p = std::make_unique<ParsedDescription>(description("1600;&   ", "F", "A!B", "(A,I)"));
      }),
      "");
}

// A takes the first control and B the second, I. The remaining R is neither attached to a subfield
// nor kept in the field's own list, which is filled only when there are no labels to serve in the
// elementary case.
TEST(FieldDescription, SurplusControlsAreDropped) {
  ParsedDescription p(description("1600;&   ", "F", "A!B", "(A,I,R)"));
  const FieldStructure& s = p.ddf.getFieldStructure(0);
  ASSERT_EQ(s.getNumSubfields(), 2);
  EXPECT_EQ(s.getSubfield(1).getFormatControl().dataType, '1');
  EXPECT_TRUE(p.ddf.getFormatControls().empty());
}

TEST(FieldDescription, MissingUnitTerminatorsGiveEmptyPieces) {
  // `bytes` is a raw description, laid out as nine characters of field controls, then name, array
  // descriptor and formats with a unit terminator between them, then a field terminator. The other
  // members are the three pieces expected from it.
  struct Case {
    std::string bytes;
    const char* name;
    const char* descriptor;
    const char* formats;
  };
  const Case kCases[] = {
      {std::string("1600;&   Name only") + FT, "Name only", "", ""},
      {std::string("1600;&   Name") + UT + "A!B" + FT, "Name", "A!B", ""},
      {std::string("1600;&   Name") + UT + "A" + UT + "(A)" + FT, "Name", "A", "(A)"},
      // The description ends at its first field terminator.
      {std::string("1600;&   Name") + UT + "A" + FT + UT + "(I)" + FT, "Name", "A", ""},
      {std::string("1600;&   ") + UT + UT + FT, "", "", ""},
  };
  for (const Case& c : kCases) {
    ParsedDescription p(c.bytes);
    EXPECT_EQ(p.ddf.getFieldName(), c.name);
    EXPECT_EQ(p.ddf.getArrayDescriptor(), c.descriptor);
    EXPECT_EQ(p.ddf.getFormatText(), c.formats);
  }
}

TEST(FieldDescription, ArrayDescriptorGrammar) {
  struct Case {
    // The outer index is the structure, so the size of this vector is also the expected number of
    // structures.
    const char* descriptor;
    // Per structure: the extents, then its labels.
    std::vector<std::vector<std::int32_t>> extents;
    std::vector<std::vector<std::string>> labels;
  };
  // Each doubled "\\\\" is two backslashes in the text, one separator. An empty segment between
  // separators makes no structure, but a segment holding only "*" does, with extents {0} and no
  // labels. Only the last level supplies labels: "ROW!COL*A!B!C" gives {2, 3} and the labels A, B
  // and C, while ROW and COL are merely counted.
  const Case kCases[] = {
      {"", {}, {}},
      {"A!B\\\\", {{2}}, {{"A", "B"}}},                // separator at the end
      {"A\\\\\\\\B", {{1}, {1}}, {{"A"}, {"B"}}},      // empty segment between two
      {"\\\\A", {{1}}, {{"A"}}},                       // empty first segment
      {"*A!B", {{0, 2}}, {{"A", "B"}}},                // "*" at the start
      {"A!B*", {{2}}, {{"A", "B"}}},                   // "*" at the end
      {"ROW!COL*A!B!C", {{2, 3}}, {{"A", "B", "C"}}},  // dimension labels are counted
      {"**A", {{0, 0, 1}}, {{"A"}}},
      {"A!!B", {{3}}, {{"A", "", "B"}}},  // two "!" give an empty label
      {"  A! B*  C", {{2, 1}}, {{"C"}}},  // white space before a level or label
      {"A !B", {{2}}, {{"A ", "B"}}},     // and only there
      {"   ", {}, {}},
      {"X!Y\\\\*\\\\Z", {{2}, {0}, {1}}, {{"X", "Y"}, {}, {"Z"}}},
  };
  for (const Case& c : kCases) {
    // Six controls are more than any row has labels, so the grammar is tested without a shortage
    // of controls.
    ParsedDescription p(description("3600;&   ", "F", c.descriptor, "(A,A,A,A,A,A)"));
    // Has to stop the test on a mismatch, because the loop below indexes the expected vectors by
    // structure number.
    ASSERT_EQ(p.ddf.getNumStructures(), static_cast<int>(c.extents.size())) << c.descriptor;
    for (int i = 0; i < p.ddf.getNumStructures(); ++i) {
      const FieldStructure& s = p.ddf.getFieldStructure(i);
      EXPECT_EQ(s.getExtents(), c.extents[static_cast<std::size_t>(i)]) << c.descriptor;
      EXPECT_EQ(s.getNumLevels(), static_cast<int>(c.extents[static_cast<std::size_t>(i)].size()));
      EXPECT_EQ(labels(s), c.labels[static_cast<std::size_t>(i)]) << c.descriptor;
    }
  }
}

// Results are compared by address, since both structures have a KEY and equal labels would hide
// which one was found. The match is on the whole label and its exact case, and a null pointer
// finds nothing.
TEST(FieldDescription, FindSubfieldReturnsTheFirstMatchInStructureOrder) {
  ParsedDescription p(description("3600;&   ", "F", "A!KEY\\\\*KEY!B", "(A,I,R,S)"));
  const ISO8211::Subfield* key = p.ddf.findSubfield("KEY");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key, &p.ddf.getFieldStructure(0).getSubfield(1));
  EXPECT_EQ(key->getFormatControl().dataType, '1');
  EXPECT_EQ(p.ddf.findSubfield("B"), &p.ddf.getFieldStructure(1).getSubfield(1));
  EXPECT_EQ(p.ddf.findSubfield("key"), nullptr);
  EXPECT_EQ(p.ddf.findSubfield("KE"), nullptr);
  EXPECT_EQ(p.ddf.findSubfield(nullptr), nullptr);
}

TEST(FieldDescription, FindSubfieldAgreesWithASearchOfEveryLabel) {
  // Many labels, some sharing their first eight bytes, one repeated, and host labels whose
  // code units stand for their low bytes: the index finds what a search in structure order
  // finds, for every label and for near misses.
  std::string descriptor;
  std::string controls = "(";
  std::vector<std::string> all;
  for (int i = 0; i < 60; ++i) {
    const std::string prefix = i % 3 == 0 ? "LONGLABEL" : i % 3 == 1 ? "AB" : "L";
    std::string label = prefix + std::to_string(i);
    // AB10 already exists from i = 10, because 10 % 3 is 1 and selects the prefix "AB".
    if (i == 59) label = "AB10";  // again: the first one is found
    all.push_back(label);
    descriptor += (i == 0 ? "" : "!") + label;
    controls += i == 0 ? "A" : ",A";
  }
  controls += ")";
  ParsedDescription p(description("1600;&   ", "F", descriptor, controls));
  const FieldStructure& s = p.ddf.getFieldStructure(0);
  // The reference for the lookup: a plain scan that returns the first match, or null.
  auto linear = [&](const std::string& label) -> const ISO8211::Subfield* {
    for (int k = 0; k < s.getNumSubfields(); ++k)
      if (s.getSubfield(k).getLabel() == label) return &s.getSubfield(k);
    return nullptr;
  };
  std::vector<std::string> probes = all;
  // Near misses are one character longer or shorter than a label. Some of them are labels
  // themselves, as "AB10" shortened is "AB1", so the expected result is always taken from the scan
  // and never assumed to be null.
  for (const std::string& label : all) {
    probes.push_back(label + "X");
    probes.push_back(label.substr(0, label.size() - 1));
  }
  for (const std::string& label : probes) {
    const ISO8211::Subfield* expected = linear(label);
    EXPECT_EQ(p.ddf.findSubfield(label.c_str()), expected) << label;
    const std::u16string host(label.begin(), label.end());
    EXPECT_EQ(p.ddf.findSubfield(std::u16string_view(host)), expected) << label;
    // For example 'L', 0x4C, becomes 0x414C and must still match.
    std::u16string high = host;  // only the low byte of a code unit counts
    for (char16_t& unit : high)
      unit = static_cast<char16_t>(unit | 0x4100);
    EXPECT_EQ(p.ddf.findSubfield(std::u16string_view(high)), expected) << label;
    // Starts at a value that is no structure index, so the 0 expected below can only have been
    // written by the call.
    int structure = -1;
    if (expected != nullptr) {
      p.ddf.findSubfield(label.c_str(), &structure);
      EXPECT_EQ(structure, 0);
    }
  }
  // A label ends at its first NUL, as a C string does (a code unit whose low byte is 0).
  EXPECT_EQ(p.ddf.findSubfield(std::string_view("L5\0junk", 7)), linear("L5"));
  EXPECT_EQ(p.ddf.findSubfield(std::u16string_view(u"L5\u0100junk", 7)), linear("L5"));
  EXPECT_EQ(p.ddf.findSubfield(std::u16string_view(u"L5\u0100j", 4)), linear("L5"));
}

TEST(FieldDescription, EscapeSequenceMakesUnsizedTextWideOnlyWhereTheControlsHoldIt) {
  ParsedDescription wide(description("1600;&%/A", "F", "*A!B!C", "(A,A(10),I)"));
  const FieldStructure& s = wide.ddf.getFieldStructure(0);
  EXPECT_TRUE(wide.ddf.getFieldControl().isUcs2());
  EXPECT_TRUE(s.getSubfield(0).getFormatControl().wide);
  EXPECT_FALSE(s.getSubfield(1).getFormatControl().wide);
  EXPECT_FALSE(s.getSubfield(2).getFormatControl().wide);

  // Other escape sequences are narrow text.
  for (const char* controls : {"1600;&-A ", "1600;&   ", "1600;&%/G", "1600;&%/B"}) {
    ParsedDescription narrow(description(controls, "F", "*A", "(A)"));
    EXPECT_FALSE(narrow.ddf.getFieldStructure(0).getSubfield(0).getFormatControl().wide)
        << controls;
  }

  // Field controls shorter than nine: the name that follows is not read as an escape
  // sequence, and the positions the controls lack read as blanks.
  for (int length : {6, 7, 8}) {
    // The bytes stay the same in all three passes and only the border moves. With length 7 the
    // controls are "1600;&%" and the name is "/AName", so "%/A" still stands at bytes 7 to 9, but
    // partly outside the controls.
    ParsedDescription shortControls(
        description(std::string("1600;&%/A").substr(0, static_cast<std::size_t>(length)),
                    std::string("%/A").substr(static_cast<std::size_t>(length - 6)) + "Name", "*A",
                    "(A)"),
        length);
    const ISO8211::FieldControl& fc = shortControls.ddf.getFieldControl();
    EXPECT_EQ(fc.length(), length);
    EXPECT_FALSE(fc.isUcs2()) << length;
    EXPECT_EQ(fc.at(9), ' ');
    // The name begins with whatever part of "%/A" the controls did not take, so only its last four
    // characters are constant.
    EXPECT_EQ(shortControls.ddf.getFieldName().substr(shortControls.ddf.getFieldName().size() - 4),
              "Name");
    EXPECT_FALSE(shortControls.ddf.getFieldStructure(0).getSubfield(0).getFormatControl().wide);
  }
}

// The first number of "2,3,4" is the count of controls the numeric segment takes, here the two A.
// I(2) then goes to X and b14 to Y, which gives widths 2 and 4 and the fixed length 6. The segment
// itself makes no structure.
TEST(FieldDescription, NumericDescriptorTakesControlsAndGivesNoSubfields) {
  ParsedDescription p(description("2600;&   ", "Grid", "2,3,4\\\\*X!Y", "(A,A,I(2),b14)"));
  EXPECT_TRUE(p.ddf.hasNumericDescriptor());
  ASSERT_EQ(p.ddf.getNumStructures(), 1);
  const FieldStructure& s = p.ddf.getFieldStructure(0);
  EXPECT_EQ(labels(s), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(s.getSubfield(0).getWidth(), 2);
  EXPECT_EQ(s.getSubfield(1).getWidth(), 4);
  EXPECT_EQ(s.getFixedLength(), 6);

  // The number takes all twelve controls, and its digits do not turn into a label.
  ParsedDescription only(description("2600;&   ", "Grid", "12", "(12I(3))"));
  EXPECT_TRUE(only.ddf.hasNumericDescriptor());
  EXPECT_EQ(only.ddf.getNumStructures(), 0);
  EXPECT_EQ(only.ddf.findSubfield("12"), nullptr);

  // A number beyond every control takes all of them, quietly.
  EXPECT_EQ(
      diagnosticsOf([] {
        // Twenty digits do not fit a 64-bit integer, so the value cannot simply be converted and
        // used as a count.
        ParsedDescription huge(description("2600;&   ", "G", "99999999999999999999", "(A,I)"));
      }),
      "");
}

// Written out, 999999999(A,I) would be almost two thousand million controls. Two labels need only
// the first A and the first I, so expansion has to stop there.
TEST(FieldDescription, HugeRepetitionFactorsCostOnlyWhatTheLabelsUse) {
  ParsedDescription p(description("1600;&   ", "F", "*A!B", "(999999999(A,I),999999999R)"));
  const FieldStructure& s = p.ddf.getFieldStructure(0);
  ASSERT_EQ(s.getNumSubfields(), 2);
  EXPECT_EQ(s.getSubfield(0).getFormatControl().dataType, '0');
  EXPECT_EQ(s.getSubfield(1).getFormatControl().dataType, '1');

  ParsedDescription numeric(description("2600;&   ", "F", "999999999", "(999999999I)"));
  EXPECT_EQ(numeric.ddf.getNumStructures(), 0);
  ParsedDescription elementary(description("0100;&   ", "F", "", "(999999999I)"));
  // An elementary field has no labels to limit the expansion. The test accepts any small number of
  // controls from 1 to 64 instead of fixing the exact cut.
  EXPECT_GE(elementary.ddf.getFormatControls().size(), 1u);
  EXPECT_LE(elementary.ddf.getFormatControls().size(), 64u);
}

TEST(FieldDescription, ShortAndDamagedDescriptionsStayInsideTheirBytes) {
  struct Case {
    std::string bytes;
    int fieldControlLength;
  };
  // The literal with the NUL is split in two because "\0" followed directly by "0" would be read
  // as one octal escape. Its length 10 is given explicitly, as construction from a C string would
  // stop at the NUL. The last rows pass field control lengths that are zero, negative or larger
  // than the description.
  const Case kCases[] = {
      {"", 9},
      {std::string(1, FT), 9},
      {"16", 9},  // shorter than the field controls, no terminator
      {std::string("16") + FT, 9},
      {"1600;&   Name", 9},  // no terminator at all
      {std::string("1600;&   N") + UT + "A!B" + UT + "(A,I", 9},
      {std::string("1600;&   N") + UT + "A!B" + UT + "(A(12", 9},
      {std::string("1600;&   N") + UT + "*" + UT + "((((((", 9},
      {std::string("16\0"
                   "0;&   N",
                   10) +
           UT + "A" + FT,
       9},  // a NUL ends the text
      {std::string("1600;&   N") + UT + "A" + FT, 0},
      {std::string("1600;&   N") + UT + "A" + FT, -5},
      {std::string("1600;&   N") + UT + "A" + FT, 99},
  };
  for (const Case& c : kCases) {
    ParsedDescription p(c.bytes, c.fieldControlLength);
    // A negative length counts as 0, so for -5 the field controls must be empty.
    EXPECT_LE(p.ddf.getFieldControl().length(), std::max(c.fieldControlLength, 0));
    for (int i = 0; i < p.ddf.getNumStructures(); ++i) {
      const FieldStructure& s = p.ddf.getFieldStructure(i);
      // Holds for any structure, however damaged its description: the last extent is the number of
      // subfields. For the descriptor "*" both are 0.
      EXPECT_EQ(s.getExtents().back(), s.getNumSubfields());
    }
  }
  ParsedDescription shortOne("16", 9);
  EXPECT_EQ(shortOne.ddf.getFieldControl().text(), "16");
  // A position past the end of the controls reads as a blank instead of reaching beyond the two
  // bytes.
  EXPECT_EQ(shortOne.ddf.getFieldControl().at(3), ' ');
  EXPECT_TRUE(shortOne.ddf.getFieldName().empty());
  EXPECT_EQ(shortOne.ddf.getNumStructures(), 0);

  ParsedDescription withNul(std::string("16\0"
                                        "0;&   N",
                                        10) +
                                UT + "A" + FT,
                            9);
  EXPECT_EQ(withNul.ddf.getFieldControl().text(), "16");

  // A description without data at all.
  DataDescriptiveField empty;
  // Parsing before any bytes were supplied must leave an empty field with no structures.
  empty.parseDescription(9);
  EXPECT_EQ(empty.getNumStructures(), 0);
  EXPECT_TRUE(empty.getFieldName().empty());
}

TEST(FieldControl, Utf8IsTheEscapeSequenceAtPositionsSevenToNine) {
  // The sequence counts only at its exact place: "%/G" at the start of the text is ignored, and so
  // is one cut off after "%/". Characters after the ninth do not matter.
  const struct {
    const char* text;
    bool utf8;
  } cases[] = {{"1600;&%/G", true},  {"1600;&%/GX", true}, {"1600;&%/A", false},
               {"1600;& /G", false}, {"1600;&%/", false},  {"1600;&", false},
               {"", false},          {"%/G", false}};
  for (const auto& c : cases)
    EXPECT_EQ(ISO8211::FieldControl(c.text).isUtf8(), c.utf8) << '"' << c.text << '"';
}

}  // namespace
