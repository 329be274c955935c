// Format-controls text: splitting, the list grammar, single controls and printing back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/description/StringTokenizer.h"
#include "iso8211/values/ValuePlan.h"

namespace {

using ISO8211::FieldControl;
using ISO8211::FormatControl;
using ISO8211::FormatControls;
using ISO8211::StringTokenizer;

// Exercises the format-controls code from the smallest piece outwards: the tokenizer alone, then
// whole lists, single controls and printing. Small helpers turn each result into plain strings or
// controls, so most tests are tables of a text and what it must give. Two views of a text are
// checked side by side: parsing is lenient and gives a list even for malformed text, while
// CheckText names the problems and counts the controls. A parse takes a bound on the controls it
// expands; kNoBound lies far above what the tests that use it expand.
constexpr std::size_t kNoBound = 1000000;

// Copies each item into a std::string because the tokenizer ends with this call. The loop stays
// below the count from Tokenize: getToken gives null from there on, and a std::string must not be
// built from null. closers may be null when openers is empty.
std::vector<std::string> split(const char* delimiters, const char* openers, const char* closers,
                               const char* terminators, const std::string& text) {
  StringTokenizer t(delimiters, openers, closers, terminators, text);
  const int n = t.Tokenize();
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i)
    items.emplace_back(t.getToken(i));
  return items;
}

// Returns the list by value, since controls is local. A null fc means no field controls, so no
// control comes out wide.
std::vector<FormatControl> parse(const std::string& text, const FieldControl* fc = nullptr,
                                 std::size_t bound = kNoBound) {
  FormatControls controls;
  controls.Parse(fc, text, bound);
  return controls.getControls();
}

// Joins the controls with commas, which makes order and repetition readable in one comparison. The
// text leaves out the delimiter and the wide flag, so tests that care about those compare the
// fields themselves.
std::string printed(const std::vector<FormatControl>& list) {
  std::string s;
  for (const auto& c : list)
    s += (s.empty() ? "" : ",") + FormatControls::FormatToString(c);
  return s;
}

// A comma splits only outside brackets. Brackets that follow other characters stay in the item, as
// in "I(5)", while a bracket that opens the item is taken off.
TEST(StringTokenizer, SplitsOutsideBracketsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  // Empty items count at the start and in the middle but not at the end: ",A" gives two items and
  // "A," gives one. Blanks and tabs are skipped before an item and kept after it, so "A ,I" gives
  // "A " with its blank.
  const Case kCases[] = {
      {"A,I(5),B", {"A", "I(5)", "B"}},
      {"A(,),A", {"A(,)", "A"}},
      {"2(b14,B(12)),R", {"2(b14,B(12))", "R"}},
      {"(A,I),R", {"A,I", "R"}},  // a group at the start: its inside, closer dropped
      {"(A)xyz,R", {"A", "R"}},   // characters after the closer are discarded
      {"A,,I", {"A", "", "I"}},
      {",A", {"", "A"}},
      {"A,", {"A"}},
      {"  A, \tI", {"A", "I"}},
      {"A ,I", {"A ", "I"}},
      {"", {}},
      {"   ", {}},
      {"2(A,I", {"2(A,I"}},  // an opener without its closer runs to the end
      {"(A,I", {"A,I"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(split(",", "(", ")", "", c.text), c.items) << c.text;
  }
}

TEST(StringTokenizer, TerminatorEndsTheSplitAndTextEndsAtNul) {
  EXPECT_EQ(split("!", "", nullptr, ";", "A!B;C!D"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(split("!", "", nullptr, ";", ";A"), std::vector<std::string>{});
  // The explicit length 6 puts the NUL and the two characters behind it into the string. From the
  // bare literal the std::string would already end at the NUL, and the test would not reach the
  // tokenizer's own stop.
  EXPECT_EQ(split("!", "", nullptr, "", std::string("A!B\0!C", 6)),
            (std::vector<std::string>{"A", "B"}));
}

TEST(StringTokenizer, KeepsAtMostFiveHundredTwelveItems) {
  // Each item is its own index, so reading "511" at index 511 shows that the first 512 items are
  // the ones kept and that none was skipped on the way.
  std::string text;
  for (int i = 0; i < 600; ++i)
    text += std::to_string(i) + "!";
  StringTokenizer t("!", "", nullptr, "", text);
  EXPECT_EQ(t.Tokenize(), 512);
  EXPECT_STREQ(t.getToken(511), "511");
  // Item 512 does exist in the text, yet it is past the limit and reads as null, just as a
  // negative index does.
  EXPECT_EQ(t.getToken(512), nullptr);
  EXPECT_EQ(t.getToken(-1), nullptr);
}

TEST(StringTokenizer, TellsGroupsAndLeftOverText) {
  StringTokenizer t(",", "({", ")}", "", "{A,I},(R)x,2(B),{S} ");
  ASSERT_EQ(t.Tokenize(), 4);
  EXPECT_STREQ(t.getToken(0), "A,I");
  EXPECT_EQ(t.getShape(0), StringTokenizer::kGroup);
  // The shape is a set of flags: "(R)x" opens with a group and has text after it, so both bits are
  // set. An index past the last item gives 0, the same as a plain item.
  EXPECT_EQ(t.getShape(1), StringTokenizer::kGroup | StringTokenizer::kTextAfterGroup);
  EXPECT_EQ(t.getShape(2), 0u);                       // a group after a factor is part of the item
  EXPECT_EQ(t.getShape(3), StringTokenizer::kGroup);  // blanks after the closer are no text
  EXPECT_EQ(t.getShape(4), 0u);
  EXPECT_FALSE(t.hasMore());
  // 513 items are one more than the tokenizer holds, so hasMore must tell that something was left
  // unread.
  std::string text;
  for (int i = 0; i < 513; ++i)
    text += "A,";
  StringTokenizer full(",", "", nullptr, "", text);
  EXPECT_EQ(full.Tokenize(), 512);
  EXPECT_TRUE(full.hasMore());
  // Cuts the text to 512 pairs of "A,". The comma at its end must not count as a further item, or
  // a list that just fits would be reported as cut.
  StringTokenizer exact(",", "", nullptr, "", text.substr(0, 2 * 512));
  EXPECT_EQ(exact.Tokenize(), 512);
  EXPECT_FALSE(exact.hasMore());
}

TEST(StringTokenizer, ItemsBeyondTheCountAreNull) {
  StringTokenizer t(",", "", nullptr, "", "A,B");
  EXPECT_EQ(t.getToken(0), nullptr);  // before Tokenize
  EXPECT_EQ(t.Tokenize(), 2);
  EXPECT_EQ(t.getToken(2), nullptr);
}

// A repeated group is written out as a whole each time: 2(b14,B(12)) gives b14,B(12),b14,B(12) and
// not two b14 followed by two B(12). The nine controls are 1 + 1 + 3 + 4.
TEST(FormatControls, ExpandsRepetitionsAndGroupsInOrder) {
  const auto list = parse("(A(2),I(5),3R,2(b14,B(12)))");
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(printed(list), "A(2),I(5),R,R,R,b14,B(12),b14,B(12)");
  EXPECT_EQ(list[0].dataType, '0');
  EXPECT_EQ(list[0].width, 2);
  EXPECT_EQ(list[0].delimiter, 0);
  EXPECT_EQ(list[1].dataType, '1');
  EXPECT_EQ(list[1].width, 5);
  // The three R come from 3R. Each is a control of its own with repeatCount 1, because the factor
  // is used up by the expansion. Without a width they end at the unit terminator 0x1F.
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(list[i].dataType, '2');
    EXPECT_EQ(list[i].width, 0);
    EXPECT_EQ(list[i].delimiter, 0x1F);
    EXPECT_EQ(list[i].repeatCount, 1);
  }
  EXPECT_EQ(list[5].binaryType, ISO8211::UInt);
  // Widths of binary controls are held in bits: the 4 in b14 is a count of bytes and becomes 32,
  // while the 12 in B(12) is already in bits.
  EXPECT_EQ(list[5].width, 32);
  EXPECT_EQ(list[6].binaryType, ISO8211::MSOF);
  EXPECT_EQ(list[6].width, 12);
  EXPECT_EQ(printed(parse("2(3(A),I)")), "A,A,A,I,A,A,A,I");
  EXPECT_EQ(printed(parse("(3A(2),2(2(I)))")), "A(2),A(2),A(2),I,I,I,I");
}

// S-100 encoders write the repeating group of a concatenated field in braces.
TEST(FormatControls, BracesGroupAsParenthesesDo) {
  struct Case {
    const char* braces;
    const char* parentheses;
    const char* expanded;
  };
  const Case kCases[] = {
      {"(b11,{3b24})", "(b11,(3b24))", "b11,b24,b24,b24"},  // C3IL
      {"(b11,b14,2b12,b11,{3b12,b11,A})", "(b11,b14,2b12,b11,(3b12,b11,A))",
       "b11,b14,b12,b12,b11,b12,b12,b12,b11,A"},  // INAS
      {"(b11,b14,7A,A(8),3A,{b11})", "(b11,b14,7A,A(8),3A,(b11))",
       "b11,b14,A,A,A,A,A,A,A,A(8),A,A,A,b11"},  // DSID
      {"(3{b11})", "(3(b11))", "b11,b11,b11"},
      {"{A,I}", "(A,I)", "A,I"},
      {"(2{A,2(I,{R})})", "(2(A,2(I,(R))))", "A,I,R,I,R,A,I,R,I,R"},
      {"({{A}},{2{I}})", "(((A)),(2(I)))", "A,I,I"},
  };
  // Compares the fields one by one, since two controls can print alike and still differ in
  // delimiter or wide.
  auto same = [](const FormatControl& a, const FormatControl& b) {
    return a.repeatCount == b.repeatCount && a.width == b.width && a.delimiter == b.delimiter &&
           a.binaryType == b.binaryType && a.dataType == b.dataType && a.wide == b.wide;
  };
  for (const auto& c : kCases) {
    const auto braces = parse(c.braces);
    const auto parentheses = parse(c.parentheses);
    EXPECT_EQ(printed(braces), c.expanded) << c.braces;
    ASSERT_EQ(braces.size(), parentheses.size()) << c.braces;
    for (std::size_t i = 0; i < braces.size(); ++i)
      EXPECT_TRUE(same(braces[i], parentheses[i])) << c.braces << " control " << i;
    for (const char* text : {c.braces, c.parentheses}) {
      const ISO8211::FormatReport report = FormatControls::CheckText(text);
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(report.problems.empty()) << text << ": " << report.problems.kept().front();
      // The count in the report is worked out from the text, and must equal the length of the list
      // that parsing expands.
      EXPECT_EQ(report.controls, braces.size()) << text;
    }
  }
}

TEST(FormatControls, BracesKeepTheBoundsOfParentheses) {
  // Alternates braces and parentheses, and closes them from the inside out so that each closer
  // matches its opener: depth 2 gives "(1{1(A)})". The outer pair comes on top of depth and does
  // not count against kMaxNesting.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
      s += i % 2 == 0 ? "1{" : "1(";
    s += "A";
    for (int i = depth - 1; i >= 0; --i)
      s += i % 2 == 0 ? "}" : ")";
    return "(" + s + ")";
  };
  EXPECT_EQ(parse(nested(FormatControls::kMaxNesting)).size(), 1u);
  // One level too many empties the whole list; it is not cut down to the levels that fit.
  EXPECT_TRUE(parse(nested(FormatControls::kMaxNesting + 1)).empty());
  EXPECT_EQ(parse("(999999999{A})", nullptr, 10).size(), 10u);
  // An unclosed brace reads as an unclosed parenthesis does.
  for (const auto& [braces, parentheses] :
       {std::pair{"(A,{I,R)", "(A,(I,R)"}, {"(A,2{I,R", "(A,2(I,R"}, {"{A,I", "(A,I"}}) {
    EXPECT_EQ(printed(parse(braces)), printed(parse(parentheses))) << braces;
  }
}

// Every malformed text names its fault and the text at fault; decoding is unchanged.
TEST(FormatControls, ProblemsNameTheFaultAndTheText) {
  // Makes 601 items in one group, 600 times A and a last I, which is past the 512 that a group can
  // hold.
  std::string tooMany = "(";
  for (int i = 0; i < 600; ++i)
    tooMany += "A,";
  tooMany += "I)";
  struct Case {
    std::string text;
    std::string problem;
  };
  // The quoted text depends on the fault. A bad control is quoted alone, as in "Q9"; an empty item
  // quotes the inside of its group, so "(A,,I)" gives "A,,I"; unbalanced brackets quote the whole
  // text.
  const Case kCases[] = {
      {"(A,Q9)", "unknown data type letter \"Q\" in \"Q9\""},
      {"(b99)", "binary type \"9\" is not 1 to 5 in \"b99\""},
      {"(b19)", "binary width \"9\" is not 1 to 8 bytes in \"b19\""},
      {"(b10)", "binary width \"0\" is not 1 to 8 bytes in \"b10\""},
      {"(b1)", "binary form without a width in \"b1\""},
      {"(b43)", "floating-point width 3 is not 4 or 8 bytes in \"b43\""},
      {"(b14x)", "text after the binary form in \"b14x\""},
      {"(b(12))", "b without its binary type and width in \"b(12)\""},
      {"(A(2147483648))", "width past 2147483647, wider than any field in \"A(2147483648)\""},
      {"(I(0))", "width 0 in \"I(0)\""},
      {"(A(12)x)", "text after the width in \"A(12)x\""},
      {"(A(12,I)", "unbalanced parentheses or braces in \"(A(12,I)\""},
      {"(A(,,))", "more than one delimiter character in \"A(,,)\""},
      {"(A ,I)", "text after the data type letter in \"A \""},
      {"(A,,I)", "empty format control in \"A,,I\""},
      {"(A,())", "empty group in \"A,()\""},
      {"(A,2{})", "empty group in \"{}\""},
      {"(A,(I)", "unbalanced parentheses or braces in \"(A,(I)\""},
      {"(A,{I)}", "unbalanced parentheses or braces in \"(A,{I)}\""},
      {"(A,3)", "repetition factor without a format control in \"3\""},
      {"((A)x,I)", "text after a group is dropped in \"(A)x,I\""},
      {tooMany, "format controls past the 512th of one group are dropped in \"A,A,A,"},
      {std::string("(A,\x01)"), "unknown data type letter \"\\x01\" in \"\\x01\""},
  };
  for (const auto& c : kCases) {
    const ISO8211::FormatReport report = FormatControls::CheckText(c.text);
    ASSERT_FALSE(report.problems.empty()) << c.text;
    // Compares only the first problem, and only over the length of the expected text, so that a
    // case may leave off the tail of a long quote as the one for tooMany does.
    EXPECT_EQ(report.problems.kept().front().substr(0, c.problem.size()), c.problem) << c.text;
  }
  // One control's text, as a writer checks it.
  EXPECT_EQ(FormatControls::ControlProblem("Q9"), "unknown data type letter \"Q\" in \"Q9\"");
  EXPECT_EQ(FormatControls::ControlProblem("b24"), "");
  EXPECT_NE(FormatControls::ControlProblem("3b24"), "");  // a factor is not one control
  // Empty text is a problem where one control is asked for, although CheckText accepts it as a
  // list with nothing in it.
  EXPECT_NE(FormatControls::ControlProblem(""), "");
}

// Guards against reporting too much. The rows hold the odd but valid forms: a blank after a comma,
// a blank as delimiter, empty brackets after the letter, an empty list and a factor of 0.
TEST(FormatControls, SoundTextsHaveNoProblems) {
  for (const char* text :
       {"(A(2),I(5),3R,2(b14,B(12)))", "(b12)", "(A(,),A( ),A(),B,B(40),C,C(8),X,X(3),S(12))",
        "(b11,b12,b13,b14,b15,b18,b21,b24,b28,b31,b34,b44,b48,b54,b58,B14,B24,B48)", "(A, I)", "",
        "()", "(A,{I,R},2{b11})", "(0A,I)"}) {
    const ISO8211::FormatReport report = FormatControls::CheckText(text);
    EXPECT_TRUE(report.problems.empty()) << text << ": " << report.problems.kept().front();
  }
  // 2147483647 is the largest width that passes; one more is reported as a problem.
  for (const char* control : {"A", "A(1)", "A(2147483647)", "B(12)", "b14", "B48", "C(8)", "X"}) {
    EXPECT_EQ(FormatControls::ControlProblem(control), "") << control;
  }
}

// The counts have to come from multiplying, as lists of this size could not be built. For the
// nested text the inner list is 1 + 999999999 = 1000000000 controls, taken 999999999 times. That
// is about 10^18 and still below the cap of 2^62, where the longer factor on the next lines
// saturates.
TEST(FormatControls, ChecksCountWithoutExpanding) {
  EXPECT_EQ(FormatControls::CheckText("(999999999A)").controls, 999999999u);
  EXPECT_EQ(FormatControls::CheckText("(999999999(A,999999999I))").controls,
            999999999ull * 1000000000ull);
  EXPECT_EQ(FormatControls::CheckText("(99999999999999999999999A)").controls, 1ull << 62);
  EXPECT_EQ(FormatControls::CheckText("(b11,{3b24})").controls, 4u);
  // Past the bound the report still counts and checks.
  FormatControls controls;
  ISO8211::FormatReport report;
  // The bound of 1 leaves only A in the list, but the report still counts all three controls and
  // finds the Q behind the bound.
  EXPECT_EQ(controls.ParseList("(A,I,Q)", 1, &report).size(), 1u);
  EXPECT_EQ(report.controls, 3u);
  EXPECT_EQ(report.problems.total(), 1u);
}

TEST(FormatControls, ProblemsStayBoundedWhateverTheText) {
  // The 500 groups and the long control make 501 items, under the limit of 512, so no problem
  // about dropped controls joins the total.
  std::string text = "(";
  for (int i = 0; i < 500; ++i)
    text += "{Q,Q},";
  text += std::string(100000, 'A') + ")";
  const ISO8211::FormatReport report = FormatControls::CheckText(text);
  EXPECT_EQ(report.problems.total(), 1001u);  // 1000 letters Q, one long control
  ASSERT_EQ(report.problems.kept().size(), ISO8211::ProblemList::kMaxKept);
  const auto sentences = report.problems.sentences();
  ASSERT_EQ(sentences.size(), ISO8211::ProblemList::kMaxKept + 1);
  // The closing sentence accounts for what was not kept: 1001 problems less the 100 kept leaves
  // 901.
  EXPECT_EQ(sentences.back(), "and 901 more problems not listed");
  FormatControls controls;
  ISO8211::FormatReport bounded;
  controls.ParseList(text, 5000, &bounded);
  // With both the number of kept problems and the length of each sentence limited, a report cannot
  // grow along with the text.
  for (const std::string& s : bounded.problems.kept())
    EXPECT_LT(s.size(), 200u) << s;
}

TEST(FormatControls, TextsThatGiveNoControls) {
  // An empty list is not by itself a sign of a fault: "" and "()" are sound texts to CheckText. A
  // factor of 0 removes its control or its whole group, and a factor with nothing behind it gives
  // nothing.
  for (const char* text : {"", "()", "   ", "0A", "3", "(0(A,I))", "(", "(A"}) {
    EXPECT_TRUE(parse(text).empty()) << text;
  }
}

TEST(FormatControls, SpacesBeforeItemsAreSkipped) {
  EXPECT_EQ(printed(parse("(A, I)")), "A,I");
  // A space after the letter makes the item malformed: an A with width and delimiter 0.
  const auto list = parse("(A ,I)");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dataType, '0');
  EXPECT_EQ(list[0].width, 0);
  EXPECT_EQ(list[0].delimiter, 0);
}

TEST(FormatControls, ParenthesisedDelimiter) {
  const auto list = parse("(A(,),A)");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].delimiter, ',');
  EXPECT_EQ(list[0].width, 0);
  EXPECT_EQ(list[1].delimiter, 0x1F);
  // Printing drops the delimiter, so "A(,)" comes back as "A" and would parse again with 0x1F
  // instead of the comma.
  EXPECT_EQ(FormatControls::FormatToString(list[0]), "A");
  EXPECT_EQ(FormatControls::ParseControl("A( )", nullptr).delimiter, ' ');
  // Empty brackets name neither a width nor a delimiter, so the default 0x1F stays.
  EXPECT_EQ(FormatControls::ParseControl("A()", nullptr).delimiter, 0x1F);
}

TEST(FormatControls, SingleControls) {
  struct Case {
    const char* text;
    char dataType;
    int binaryType, width;
    char delimiter;
  };
  // A width sets the delimiter to 0, since the value then ends by its length. In the binary type,
  // 0x80 marks the capital B forms and C, and the low bits hold the type digit: B24 is 0x80 + 2
  // with 4 * 8 = 32 bits. Parsing passes over a tail or a missing closer, so "b11xyz" reads as b11
  // and "A(12" as width 12.
  const Case kCases[] = {
      {"A", '0', 0, 0, 0x1F},    {"I(5)", '1', 0, 5, 0},    {"R", '2', 0, 0, 0x1F},
      {"S(12)", '3', 0, 12, 0},  {"C(8)", '4', 0x80, 8, 0}, {"C", '4', 0x80, 0, 0x1F},
      {"b14", '5', 1, 32, 0},    {"B24", '5', 0x82, 32, 0}, {"B(12)", '5', 0x80, 12, 0},
      {"b48", '5', 4, 64, 0},    {"b58", '5', 5, 64, 0},    {"b34", '5', 3, 32, 0},
      {"B", '5', 0x80, 0, 0x1F}, {"A(005)", '0', 0, 5, 0},  {"X", 0, 0, 0, 0x1F},
      {"X(3)", 0, 0, 3, 0},      {"b11xyz", '5', 1, 8, 0},  {"A(12", '0', 0, 12, 0},
  };
  for (const auto& c : kCases) {
    const FormatControl f = FormatControls::ParseControl(c.text, nullptr);
    EXPECT_EQ(f.dataType, c.dataType) << c.text;
    EXPECT_EQ(f.binaryType, c.binaryType) << c.text;
    EXPECT_EQ(f.width, c.width) << c.text;
    EXPECT_EQ(f.delimiter, c.delimiter) << c.text;
    EXPECT_EQ(f.repeatCount, 1) << c.text;
    EXPECT_FALSE(f.wide) << c.text;
  }
}

TEST(FormatControls, WholeByteIntegersAreMarkedInTheirPlan) {
  struct Case {
    const char* text;
    int bytes;  // 0: no whole-byte integer
    bool isSigned;
    bool msof;
  };
  // Only widths of 1 to 4 bytes count here. b15 and b18 are valid integer controls, yet they give
  // 0 and must be handled by another path than the whole-byte one.
  const Case kCases[] = {
      {"b11", 1, false, false},  {"b12", 2, false, false},  {"b13", 3, false, false},
      {"b14", 4, false, false},  {"b21", 1, true, false},   {"b24", 4, true, false},
      {"B13", 3, false, true},   {"B22", 2, true, true},    {"b10", 0, false, false},
      {"b15", 0, false, false},  {"b18", 0, false, false},  {"b34", 0, false, false},
      {"b44", 0, false, false},  {"b1", 0, false, false},   {"B(16)", 0, false, false},
      {"B", 0, false, false},    {"A(2)", 0, false, false}, {"I(4)", 0, false, false},
      {"C(8)", 0, false, false}, {"X", 0, false, false},
  };
  for (const auto& c : kCases) {
    const ISO8211::ValuePlan plan(FormatControls::ParseControl(c.text, nullptr), false);
    EXPECT_EQ(plan.getIntegerBytes(), c.bytes) << c.text;
    // For a control that is no whole-byte integer the last two columns carry no expectation, so
    // they are not compared.
    if (c.bytes == 0) continue;
    EXPECT_EQ(plan.getKind() == ISO8211::ValueKind::SignedInteger, c.isSigned) << c.text;
    EXPECT_EQ(plan.isMsof(), c.msof) << c.text;
  }
}

TEST(FormatControls, MalformedControlsLeaveTheirUnsetFieldsZero) {
  struct Case {
    const char* text;
    char dataType;
    int binaryType, width;
    char delimiter;
  };
  // Parsing has no failure result, so these rows fix what a caller gets instead. The delimiter
  // stays 0x1F only if nothing follows the letter; any other text there clears it. In "bx4" the
  // type falls to 0 while the width is still read as 4 * 8 = 32, and a width too large for the
  // field stops at INT32_MAX.
  const Case kCases[] = {
      {"Q", 0, 0, 0, 0x1F},     // unknown letter: no data type
      {"Q(4)", 0, 0, 4, 0},     //
      {"A5", '0', 0, 0, 0},     // neither '(' nor the end after the letter
      {"A ", '0', 0, 0, 0},     //
      {"b1", '5', 1, 0, 0},     // one digit: width 0
      {"B1", '5', 0x81, 0, 0},  //
      {"bx4", '5', 0, 32, 0},   // a type that is not a digit: 0
      {"b1(", '5', 1, 0, 0},    //
      {"A(", '0', 0, 0, 0},     // '(' at the end: delimiter NUL
      {"", 0, 0, 0, 0x1F},      // empty item
      {"A,I", '0', 0, 0, 0},    // a list is not one control
      {"A(99999999999)", '0', 0, INT32_MAX, 0},
  };
  for (const auto& c : kCases) {
    const FormatControl f = FormatControls::ParseControl(c.text, nullptr);
    EXPECT_EQ(f.dataType, c.dataType) << c.text;
    EXPECT_EQ(f.binaryType, c.binaryType) << c.text;
    EXPECT_EQ(f.width, c.width) << c.text;
    EXPECT_EQ(f.delimiter, c.delimiter) << c.text;
  }
}

TEST(FormatControls, WideOnlyForUnsizedTextInUcs2Fields) {
  // "%/A" after the six leading characters is what marks the field as UCS-2 here.
  const FieldControl ucs2("1600;&%/A");
  const auto list = parse("(A,A(10),I,A(,))", &ucs2);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].wide);
  EXPECT_FALSE(list[1].wide);
  EXPECT_FALSE(list[2].wide);
  EXPECT_TRUE(list[3].wide);
  // Another final letter, a sequence cut short, or "%/A" at the start instead of after six
  // characters must all leave the control narrow.
  for (const char* controls : {"1600;&   ", "1600;&%/G", "1600;&", "1600;&%/", "", "%/A"}) {
    const FieldControl other(controls);
    EXPECT_FALSE(FormatControls::ParseControl("A", &other).wide) << controls;
  }
}

TEST(FormatControls, ParseReplacesTheListAndKeepsTheFieldControls) {
  const FieldControl ucs2("1600;&%/A");
  FormatControls controls;
  controls.Parse(&ucs2, "(A,I,R)", kNoBound);
  // The same pointer comes back, not one to a copy, so the field controls must stay alive for as
  // long as they are reached through controls.
  EXPECT_EQ(controls.getFieldControl(), &ucs2);
  ASSERT_EQ(controls.getControls().size(), 3u);
  EXPECT_TRUE(controls.getControls()[0].wide);
  // The second call has to drop both the three old controls and the old pointer. If either stayed,
  // the new list would be mixed with another field's description.
  controls.Parse(nullptr, "(b12)", kNoBound);
  ASSERT_EQ(controls.getControls().size(), 1u);
  EXPECT_EQ(controls.getFieldControl(), nullptr);
}

TEST(FormatControls, PrintsControlsBack) {
  // Builds controls by hand because parsed ones carry a repeatCount of 1, which would leave the
  // printing of factors untested.
  auto make = [](int repeat, char type, int width, std::uint8_t binaryType = 0) {
    FormatControl c;
    c.repeatCount = repeat;
    c.dataType = type;
    c.width = width;
    c.binaryType = binaryType;
    return c;
  };
  struct Case {
    FormatControl control;
    const char* text;
  };
  // Whole-byte widths with a type digit print as bytes, so 32 bits of UInt give "b14", while 12
  // bits without a type digit give "B(12)". Factors 0 and 1 are not printed. An unknown letter
  // such as 'Z' prints its factor alone and loses its width.
  const Case kCases[] = {
      {make(3, '0', 5), "3A(5)"},
      {make(1, '0', 0), "A"},
      {make(1, '5', 32, ISO8211::UInt), "b14"},
      {make(1, '5', 16, ISO8211::SInt | ISO8211::MSOF), "B22"},
      {make(1, '5', 12, ISO8211::MSOF), "B(12)"},
      {make(1, '5', 0, ISO8211::MSOF), "B"},
      {make(1, '5', 64, ISO8211::FloatingPointReal), "b48"},
      {make(12, '1', 3), "12I(3)"},
      {make(1, 0, 0), "X"},
      {make(1, 0, 4), "X(4)"},
      {make(2, '4', 8, ISO8211::MSOF), "2C(8)"},
      {make(0, '3', 0), "S"},
      {make(4, 'Z', 9), "4"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FormatControls::FormatToString(c.control), c.text);
  // These texts survive the round trip because they use neither a factor nor a delimiter of their
  // own.
  for (const char* text : {"A(2)", "I(5)", "R", "b14", "B24", "B(12)", "b48", "C(8)", "X"}) {
    EXPECT_EQ(FormatControls::FormatToString(FormatControls::ParseControl(text, nullptr)), text);
  }
}

TEST(FormatControls, RepetitionStopsAtTheBound) {
  EXPECT_EQ(parse("(999999999A)", nullptr, 10).size(), 10u);
  EXPECT_EQ(parse("(99999999999999999999999A)", nullptr, 7).size(), 7u);
  // The bound can fall in the middle of a group: A,I,A ends inside the second round of 2(A,I), and
  // R is not reached.
  EXPECT_EQ(printed(parse("(2(A,I),R)", nullptr, 3)), "A,I,A");
  EXPECT_EQ(printed(parse("(A,999999999(B(1),999999999I),R)", nullptr, 4)), "A,B(1),I,I");
  EXPECT_TRUE(parse("(A)", nullptr, 0).empty());
  // A large bound must be met in full, which shows that no smaller limit is hidden behind it.
  EXPECT_EQ(parse("(999999999A)", nullptr, 100000).size(), 100000u);
}

TEST(FormatControls, NestingHasAFixedLimit) {
  // Depth 2 gives "(1(1(A)))"; as before, the outer pair is not counted in depth.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
      s += "1(";
    s += "A";
    for (int i = 0; i < depth; ++i)
      s += ")";
    return "(" + s + ")";
  };
  EXPECT_EQ(parse(nested(FormatControls::kMaxNesting)).size(), 1u);
  EXPECT_TRUE(parse(nested(FormatControls::kMaxNesting + 1)).empty());
  // A parser that went one call deeper for each level could run out of stack here, so the limit
  // has to take hold during the descent.
  EXPECT_TRUE(parse(nested(100000)).empty());
}

TEST(FormatControls, HostileTextsEndCleanly) {
  const std::string kTexts[] = {
      std::string(1000, '('),
      std::string(1000, ')'),
      "(" + std::string(1000, '(') + "A" + std::string(1000, ')') + ")",
      "(" + std::string(5000, ',') + ")",
      std::string(100000, '9') + "A",
      "(2(3(4(5(6(7(8(9(9(9(9(9(A,B(12),b14))))))))))))",
      "(A(,",
      "(b",
      "(B(",
      std::string("(A\0I)", 5),
  };
  for (const auto& text : kTexts) {
    const auto list = parse(text, nullptr, 5000);
    EXPECT_LE(list.size(), 5000u);
    // Each is malformed but the factor of 100000 nines, which saturates.
    const ISO8211::FormatReport report = FormatControls::CheckText(text);
    // Both sides are bools, so this ties them together: a text without problems must have reached
    // the cap of 2^62, and a text with problems must not have.
    EXPECT_EQ(report.problems.empty(), report.controls == 1ull << 62) << text.substr(0, 40);
    EXPECT_LE(report.problems.kept().size(), ISO8211::ProblemList::kMaxKept);
  }
}

}  // namespace
