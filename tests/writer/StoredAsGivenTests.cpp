// Values the writer would store as other values: a number outside what its form holds, a
// double an integer form would clamp, a float32 that would become infinity, a text a reader
// would end early. The set... call returns 0 naming the subfield, the field and why, and
// the record is not written; the values at the edges of each form are still stored and
// read back exactly. Every subfield value is put twice: under a label of four characters
// that the description has next (the writer's short cuts) and under a label of one (the
// general path).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "WriterSupport.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"
#include "support/Codec.h"

namespace {

using fixtures::TempFile;
using ISO8211::ISO8211Writer;
using ISO8211::Tamsel;

// NaN is unequal even to itself, so a plain equality check would fail on it; expectReadBack tests
// for it with isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The order matters: elementary compares against kIntField, so the setters for subfields must stay
// before it and those for whole fields from it onwards.
enum class Setter {
  kInt,
  kFloat,
  kString,
  kStringW,
  kBinary,
  kIntField,  // the elementary setters, into field ELEM
  kFloatField,
  kStringField,
  kStringFieldW,
};

// One call to a setter, kept as data so that a table row can be applied to several labels. Only
// the member that belongs to setter is passed on by apply; the others keep empty or zero values.
struct Put {
  Setter setter;
  std::int32_t integer = 0;
  double real = 0;
  std::u16string text;
  std::vector<std::uint8_t> bytes;
};

// The default setter writes a subfield; passing Setter::kIntField sends the same number to the
// elementary field instead. The two helpers below work likewise.
Put integer(std::int32_t v, Setter s = Setter::kInt) {
  return {s, v, 0, {}, {}};
}
Put real(double v, Setter s = Setter::kFloat) {
  return {s, 0, v, {}, {}};
}
Put text(std::u16string v, Setter s = Setter::kString) {
  return {s, 0, 0, std::move(v), {}};
}

// Tells whether the put takes no label. Both tests use it to choose between the single run on ELEM
// and the two runs on VALU and V.
bool elementary(const Put& p) {
  return p.setter >= Setter::kIntField;
}

// The four field setters ignore label, which is why the tests may pass nullptr for them. The
// subfield setters use index 0, since no structure here repeats.
std::int32_t apply(ISO8211Writer& w, const char16_t* label, const Put& p) {
  switch (p.setter) {
    case Setter::kInt:
      return w.setIntSubfield(label, 0, p.integer);
    case Setter::kFloat:
      return w.setFloatSubfield(label, 0, p.real);
    case Setter::kString:
      return w.setStringSubfield(label, 0, p.text);
    case Setter::kStringW:
      return w.setStringSubfieldW(label, 0, p.text);
    case Setter::kBinary:
      return w.setBinarySubfield(label, 0, p.bytes);
    case Setter::kIntField:
      return w.setIntField(p.integer);
    case Setter::kFloatField:
      return w.setFloatField(p.real);
    case Setter::kStringField:
      return w.setStringField(p.text);
    case Setter::kStringFieldW:
      return w.setStringFieldW(p.text);
  }
  // Reached only with a value outside the enumeration. The result -1 matches neither the 0 of a
  // refusal nor the 1 of a success, so both tests would fail on it.
  return -1;
}

// FOUR (subfields VALU of `format`, then NEXT of I), ONEC (V of `format`) and the elementary
// ELEM of `format`, each with the escape sequence `escape`.
void define(ISO8211Writer& w, const std::string& format, const char16_t* escape) {
  const std::u16string f = writertests::u16(format);
  // The three fields carry the same format and escape, so one table row can be tried by each route
  // and must give the same outcome.
  w.createField(u"FOUR", u"Four", u"", u"vector", u"mixed_data", escape, u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"VALU", f);
  // NEXT stands behind the value under test. If VALU took up a wrong number of bytes, NEXT would
  // no longer read back as put.
  w.createSubfield(u"NEXT", u"I");
  w.createField(u"ONEC", u"One", u"", u"vector", u"mixed_data", escape, u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"V", f);
  // The elementary field takes its layout as a parenthesised list, so b11 becomes (b11) and I(5)
  // becomes (I(5)).
  w.createField(u"ELEM", u"Elementary", u"", u"elementary", u"mixed_data", escape, u"(" + f + u")");
}

// Makes messages comparable with plain string literals. Each code unit gives one character, with ?
// for those from 0x80 up, so a non-ASCII character in a message would show as a mismatch instead
// of vanishing.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s)
    out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// why is compared in full with getLastRefusal and also looked up inside the longer text of
// getLastError, so a change of wording in the writer has to be repeated in these rows.
struct Refused {
  const char* format;
  const char16_t* escape;
  Put put;
  const char* why;  // what getLastRefusal says, whole
};

TEST(StoredAsGiven, ValuesThatWouldBeStoredAsOthersAreRefusedAndTheirRecordIsNotWritten) {
  // U+0100 has the low byte 0. A field without an escape sequence stores the low byte of each
  // unit, so this text would get a zero byte in its middle.
  const std::u16string kLowZero = u"ab\u0100cd";
  // The length 5 is needed: built from the pointer alone, the string would stop at the zero and
  // hold just ab.
  const std::u16string kNulInside(u"ab\0cd", 5);
  // For doubles the limits belong to the form after truncation: 256.0 is beyond b11, though 255.9
  // is kept as 255 in the test below. The forms b14 and b18 take doubles from -2147483648 to
  // 4294967295, the signed and unsigned 32-bit ranges joined. The fixed-point b34 has 16 bits for
  // its integer half, so 40000 is too large. In texts, the code unit named is the first that
  // becomes zero: in U+0200 U+0100 c it is unit 0. A wide text is said to end at a zero unit,
  // others at a zero byte.
  const Refused kCases[] = {
      // Integers beyond a binary integer of fewer than 4 bytes, as the short cut puts them.
      {"b11", u"", integer(300),
       "is 300, which a 1-byte unsigned integer (b11) cannot hold: "
       "it takes 0 to 255"},
      {"b11", u"", integer(-1),
       "is -1, which a 1-byte unsigned integer (b11) cannot hold: it "
       "takes 0 to 255"},
      {"b12", u"", integer(70000),
       "is 70000, which a 2-byte unsigned integer (b12) cannot "
       "hold: it takes 0 to 65535"},
      {"B12", u"", integer(65536),
       "is 65536, which a 2-byte unsigned integer (B12) cannot "
       "hold: it takes 0 to 65535"},
      {"b13", u"", integer(16777216),
       "is 16777216, which a 3-byte unsigned integer (b13) "
       "cannot hold: it takes 0 to 16777215"},
      {"b21", u"", integer(128),
       "is 128, which a 1-byte signed integer (b21) cannot hold: it "
       "takes -128 to 127"},
      {"b21", u"", integer(-129),
       "is -129, which a 1-byte signed integer (b21) cannot hold: "
       "it takes -128 to 127"},
      {"b22", u"", integer(32768),
       "is 32768, which a 2-byte signed integer (b22) cannot hold: "
       "it takes -32768 to 32767"},
      {"b34", u"", integer(40000),
       "is 40000, which the integer half of a 4-byte fixed-point "
       "real (b34) cannot hold: it takes -32768 to 32767"},
      {"b11", u"", integer(256, Setter::kIntField),
       "is 256, which a 1-byte unsigned integer "
       "(b11) cannot hold: it takes 0 to 255"},
      // Doubles an integer form would narrow: the same ranges below 4 bytes, else those
      // the 32 bits the writer stores hold; NaN and the infinities.
      {"b11", u"", real(256.0),
       "is 256, which a 1-byte unsigned integer (b11) cannot hold: "
       "it takes 0 to 255"},
      {"b21", u"", real(-129.5),
       "is -129.5, which a 1-byte signed integer (b21) cannot hold: "
       "it takes -128 to 127"},
      {"b24", u"", real(kNaN),
       "is NaN, which a 4-byte signed integer (b24) cannot hold: it "
       "takes -2147483648 to 2147483647"},
      {"b24", u"", real(-kInf),
       "is -infinity, which a 4-byte signed integer (b24) cannot "
       "hold: it takes -2147483648 to 2147483647"},
      {"b24", u"", real(2147483648.0),
       "is 2147483648, which a 4-byte signed integer (b24) "
       "cannot hold: it takes -2147483648 to 2147483647"},
      {"b14", u"", real(1e10),
       "is 1e+10, which a 4-byte unsigned integer (b14) cannot hold: "
       "it takes -2147483648 to 4294967295"},
      {"b14", u"", real(kNaN),
       "is NaN, which a 4-byte unsigned integer (b14) cannot hold: it "
       "takes -2147483648 to 4294967295"},
      {"b18", u"", real(1e10),
       "is 1e+10, which an 8-byte unsigned integer (b18) cannot hold: "
       "it takes -2147483648 to 4294967295"},
      {"b28", u"", real(-1e10),
       "is -1e+10, which an 8-byte signed integer (b28) cannot hold: "
       "it takes -2147483648 to 2147483647"},
      {"I(5)", u"", real(kNaN),
       "is NaN, which an integer text (I(5)) cannot hold: it takes "
       "-2147483648 to 2147483647"},
      {"I", u"", real(3e9),
       "is 3e+09, which an integer text (I) cannot hold: it takes "
       "-2147483648 to 2147483647"},
      {"b34", u"", real(kInf),
       "is infinity, which the integer half of a 4-byte fixed-point "
       "real (b34) cannot hold: it takes -32768 to 32767"},
      {"b38", u"", real(3e9),
       "is 3e+09, which the integer half of an 8-byte fixed-point real "
       "(b38) cannot hold: it takes -2147483648 to 2147483647"},
      {"b24", u"", real(kNaN, Setter::kFloatField),
       "is NaN, which a 4-byte signed integer "
       "(b24) cannot hold: it takes -2147483648 "
       "to 2147483647"},
      // A finite double beyond single precision.
      {"b44", u"", real(1e300),
       "is 1e+300, which a 4-byte real (b44) cannot hold: it would "
       "store infinity"},
      {"B44", u"", real(-3.5e38),
       "is -3.5e+38, which a 4-byte real (B44) cannot hold: it "
       "would store infinity"},
      {"b54", u"", real(1e39),
       "is 1e+39, which a complex value of 4-byte real parts (b54) "
       "cannot hold: it would store infinity"},
      {"b44", u"", real(1e300, Setter::kFloatField),
       "is 1e+300, which a 4-byte real (b44) "
       "cannot hold: it would store infinity"},
      // Texts with more after what a reader takes as their end.
      {"A", u"", text(kLowZero),
       "holds U+0100 at code unit 2, stored as its low byte 0, and "
       "more text after it, which a reader would lose: it ends the "
       "text at a zero byte"},
      {"A(6)", u"", text(kLowZero),
       "holds U+0100 at code unit 2, stored as its low byte 0, "
       "and more text after it, which a reader would lose: it "
       "ends the text at a zero byte"},
      {"A", u"", text(u"\u0200\u0100c"),
       "holds U+0200 at code unit 0, stored as its low byte "
       "0, and more text after it, which a reader would "
       "lose: it ends the text at a zero byte"},
      {"A", u"", text(kNulInside),
       "holds U+0000 at code unit 2 and more text after it, which "
       "a reader would lose: it ends the text at a zero byte"},
      {"A", u"%/A", text(kNulInside, Setter::kStringW),
       "holds U+0000 at code unit 2 and more "
       "text after it, which a reader would "
       "lose: it ends the text at a zero unit"},
      {"A", u"%/G", text(kNulInside),
       "holds U+0000 at code unit 2 and more text after it, "
       "which a reader would lose: it ends the text at a zero "
       "byte"},
      {"A", u"%/G", text(kNulInside, Setter::kStringW),
       "holds U+0000 at code unit 2 and more "
       "text after it, which a reader would "
       "lose: it ends the text at a zero byte"},
      {"b14", u"", text(kNulInside),
       "holds U+0000 at code unit 2 and more text after it, "
       "which a reader would lose: it ends the text at a zero "
       "byte"},
      {"A", u"", text(kLowZero, Setter::kStringField),
       "holds U+0100 at code unit 2, stored as "
       "its low byte 0, and more text after "
       "it, which a reader would lose: it "
       "ends the text at a zero byte"},
      {"A", u"", text(kNulInside, Setter::kStringFieldW),
       "holds U+0000 at code unit 2 and "
       "more text after it, which a reader "
       "would lose: it ends the text at a "
       "zero unit"},
  };
  for (const Refused& c : kCases) {
    // A single nullptr stands for the elementary field, so the loop runs once for it and twice for
    // a subfield value, once per label length.
    const std::vector<const char16_t*> labels = elementary(c.put)
                                                    ? std::vector<const char16_t*>{nullptr}
                                                    : std::vector<const char16_t*>{u"VALU", u"V"};
    for (const char16_t* label : labels) {
      // what names the row and the route in each failure message, since all the cases run inside
      // one test.
      const std::string what = std::string(c.format) + " " + c.why + " under " +
                               (label ? narrow(label) : std::string("ELEM"));
      // Each run gets its own file and writer, so no refusal or record carries over from the
      // previous one.
      TempFile file;
      ISO8211Writer w;
      define(w, c.format, c.escape);
      ASSERT_EQ(w.create(file.path16()), 1) << what;
      w.addRecord();
      // The comparison with nullptr comes first because building a string from a null pointer is
      // undefined.
      const std::u16string tag = label == nullptr                ? u"ELEM"
                                 : std::u16string(label) == u"V" ? u"ONEC"
                                                                 : u"FOUR";
      w.addField(tag);
      EXPECT_EQ(apply(w, label, c.put), 0) << what;
      // getLastRefusal holds only the reason, while getLastError puts the subfield and field
      // before it and "it is not stored" after it. The two checks together fix the whole message.
      EXPECT_EQ(narrow(w.getLastRefusal()), c.why) << what;
      const std::string error = narrow(w.getLastError());
      // An elementary value is described by its field alone, as it has no subfield to name.
      const std::string value = label
                                    ? "the value of subfield \"" + narrow(label) + "\" of field \""
                                    : std::string("the value of field \"");
      EXPECT_NE(error.find(value + narrow(tag) + "\" " + c.why + "; it is not stored"),
                std::string::npos)
          << what << ": " << error;
      EXPECT_EQ(w.writeRecord(), 0) << what;
      // The failed writeRecord replaces or extends the error text, so the refusal has to be
      // checked before this call.
      EXPECT_NE(narrow(w.getLastError()).find("not written"), std::string::npos) << what;
      w.close();
      // The file was created and closed normally, so it can be read, but it must hold no data
      // record, not even one with the value left out.
      EXPECT_TRUE(writertests::dataRecords(file.path()).empty()) << what;
    }
  }
}

// What a value reads back as through Tamsel.
enum class Read { kInt, kInt64, kFloat, kText, kTextW };

// Rows are filled by position, so the expected value must follow the right number of zeros: an
// integer comes directly after read, a real after one 0 and a text after two.
struct Kept {
  const char* format;
  const char16_t* escape;
  Put put;
  Read read;
  std::int64_t integer = 0;  // kInt, kInt64
  double real = 0;           // kFloat: the same double, or NaN for NaN
  std::u16string text = {};  // kText, kTextW (UCS-2)
};

// Reads the current subfield, so getSubField must have succeeded before. The choice of getter
// matters: the bits stored for -1 in b14 read as -1 through getIntData but as 4294967295 through
// getInt64Data.
void expectReadBack(Tamsel& t, const Kept& c, const std::string& what) {
  switch (c.read) {
    case Read::kInt:
      EXPECT_EQ(t.getIntData(), c.integer) << what;
      break;
    case Read::kInt64:
      EXPECT_EQ(t.getInt64Data(), c.integer) << what;
      break;
    case Read::kFloat: {
      const double v = t.getFloatData();
      // NaN needs its own check because it equals nothing; other values must match to the last
      // bit, infinities included.
      if (std::isnan(c.real)) {
        EXPECT_TRUE(std::isnan(v)) << what << ": " << v;
      } else {
        EXPECT_EQ(v, c.real) << what;
      }
      break;
    }
    case Read::kText:
      EXPECT_EQ(t.getStringData(), c.text) << what;
      break;
    case Read::kTextW:
      EXPECT_EQ(t.getStringDataW(), c.text) << what;
      break;
  }
}

// The same for the value of an elementary field, which has no subfields: from its bytes.
void expectElementaryReadBack(Tamsel& t, const Kept& c, const std::string& what) {
  std::vector<std::uint8_t> bytes = t.getFieldData();
  // An elementary field has one format here, so the first control describes the entire value.
  const ISO8211::FormatControl control = t.getCurrentDescription()->getFormatControls().front();
  // getFieldData leaves the field terminator off; it is put back so that the decoder sees the
  // bytes ended as they are in the file.
  bytes.push_back(0x1E);
  // The pointer is taken after push_back, which may move the bytes and would leave an earlier
  // pointer dangling.
  const std::uint8_t* p = bytes.data();
  support::Decoder data;
  if (c.read == Read::kText) {
    // The text ends before its unit terminator. Without one, the search would run to the end and
    // take in the 0x1E added above, and the comparison would fail.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1F});
    EXPECT_EQ(writertests::u16(std::string(bytes.begin(), end)), c.text) << what;
  } else if (c.read == Read::kFloat) {
    double value = 0;
    data.GetTypedData(control, p, bytes.data() + bytes.size(), value);
    EXPECT_EQ(value, c.real) << what;
  } else {
    std::int32_t value = 0;
    data.GetTypedData(control, p, bytes.data() + bytes.size(), value);
    EXPECT_EQ(value, c.integer) << what;
  }
}

TEST(StoredAsGiven, ValuesAtTheEdgesOfEachFormAreStoredAndReadBackExactly) {
  // These rows stand just inside the limits refused above: 255 against 256 for b11, and
  // 2147483647.9, truncated to INT32_MAX, against 2147483648.0 for b24. For b44, 3.4e38 is below
  // the largest float and is rounded to the nearest one, so the expected value passes through a
  // float literal first. Zero units at the end of a text are accepted because cutting there loses
  // nothing. The bytes 00 01 in b12 give 0 + 1 * 256 = 256, low byte first.
  const Kept kCases[] = {
      {"b11", u"", integer(255), Read::kInt, 255},
      {"b11", u"", integer(0), Read::kInt, 0},
      {"B12", u"", integer(65535), Read::kInt, 65535},
      {"b13", u"", integer(16777215), Read::kInt, 16777215},
      {"b21", u"", integer(-128), Read::kInt, -128},
      {"b21", u"", integer(127), Read::kInt, 127},
      {"b22", u"", integer(-32768), Read::kInt, -32768},
      {"b34", u"", integer(-32768), Read::kInt, -32768},
      // Four bytes and more keep every int32: -1 stores all ones in an unsigned one.
      {"b14", u"", integer(-1), Read::kInt, -1},
      {"b14", u"", integer(-1), Read::kInt64, 4294967295},
      {"b14", u"", integer(INT32_MIN), Read::kInt, INT32_MIN},
      {"b18", u"", integer(-1), Read::kInt, -1},
      {"b11", u"", integer(255, Setter::kIntField), Read::kInt, 255},
      // Doubles are truncated toward zero, within the range of the form.
      {"b24", u"", real(2.7), Read::kInt, 2},
      {"b24", u"", real(-2.7), Read::kInt, -2},
      {"b24", u"", real(2147483647.9), Read::kInt, INT32_MAX},
      {"b11", u"", real(255.9), Read::kInt, 255},
      {"b11", u"", real(-0.5), Read::kInt, 0},
      {"b14", u"", real(-1.0), Read::kInt, -1},
      {"b14", u"", real(4294967295.0), Read::kInt64, 4294967295},
      {"I(5)", u"", real(-2.7), Read::kInt, -2},
      {"I", u"", real(-2147483648.0), Read::kInt, INT32_MIN},
      {"b24", u"", real(2.7, Setter::kFloatField), Read::kInt, 2},
      // Single precision: rounded to the nearest float, infinities and NaN as given.
      {"b44", u"", real(3.4e38), Read::kFloat, 0, static_cast<double>(3.4e38f)},
      {"b44", u"", real(1.1), Read::kFloat, 0, static_cast<double>(1.1f)},
      {"b44", u"", real(-kInf), Read::kFloat, 0, -kInf},
      {"b44", u"", real(kNaN), Read::kFloat, 0, kNaN},
      {"b48", u"", real(kNaN), Read::kFloat, 0, kNaN},
      {"b48", u"", real(1e300), Read::kFloat, 0, 1e300},
      // Zero units at the end alone: the text is cut there, and reads back the same.
      {"A", u"", text(std::u16string(u"ab\0\0", 4)), Read::kText, 0, 0, u"ab"},
      {"A", u"", text(u"ab\u0100\u0200"), Read::kText, 0, 0, u"ab"},
      {"A", u"%/A", text(std::u16string(u"ab\0", 3), Setter::kStringW), Read::kTextW, 0, 0, u"ab"},
      {"A", u"%/G", text(std::u16string(u"\u00e9\0", 2)), Read::kText, 0, 0, u"\u00e9"},
      {"A", u"", text(std::u16string(u"ab\0", 3), Setter::kStringField), Read::kText, 0, 0, u"ab"},
      // Bytes as given, zero bytes included.
      {"b12", u"", Put{Setter::kBinary, 0, 0, {}, {0x00, 0x01}}, Read::kInt, 256},
  };
  for (const Kept& c : kCases) {
    const std::vector<const char16_t*> labels = elementary(c.put)
                                                    ? std::vector<const char16_t*>{nullptr}
                                                    : std::vector<const char16_t*>{u"VALU", u"V"};
    for (const char16_t* label : labels) {
      // The row number comes from the address of c, which works because c is a reference into
      // kCases and not a copy. It tells apart rows with the same format.
      const std::string what = std::string(c.format) + " #" + std::to_string(&c - kCases) +
                               " under " + (label ? narrow(label) : std::string("ELEM"));
      TempFile file;
      {
        // The inner block ends the writer before the reader opens the file.
        ISO8211Writer w;
        define(w, c.format, c.escape);
        ASSERT_EQ(w.create(file.path16()), 1) << what;
        w.addRecord();
        if (label == nullptr) {
          w.addField(u"ELEM");
          EXPECT_EQ(apply(w, label, c.put), 1) << what << ": " << narrow(w.getLastError());
        } else {
          w.addField(std::u16string(label) == u"V" ? u"ONEC" : u"FOUR");
          EXPECT_EQ(apply(w, label, c.put), 1) << what << ": " << narrow(w.getLastError());
          // ONEC has V as its sole subfield, so NEXT is put only when the record holds FOUR.
          if (std::u16string(label) == u"VALU") {
            EXPECT_EQ(w.setIntSubfield(u"NEXT", 0, 7), 1);
          }
        }
        ASSERT_EQ(w.writeRecord(), 1) << what << ": " << narrow(w.getLastError());
        w.close();
      }
      Tamsel t;
      ASSERT_EQ(t.open(file.path16()), 1) << what;
      ASSERT_TRUE(t.getRecord() && t.getField()) << what;
      if (label == nullptr) {
        // The elementary field is checked from its raw bytes, and the steps below need a subfield
        // to stand on.
        expectElementaryReadBack(t, c, what);
        continue;
      }
      ASSERT_TRUE(t.getSubField()) << what;
      expectReadBack(t, c, what);
      if (label != nullptr && std::u16string(label) == u"VALU") {
        ASSERT_TRUE(t.getSubField()) << what;
        // A value can read back correctly and still occupy the wrong length; the 7 behind it shows
        // that the reader finished VALU where the writer did.
        EXPECT_EQ(t.getIntData(), 7) << what << ": the value after it in place";
      }
    }
  }
}

}  // namespace
