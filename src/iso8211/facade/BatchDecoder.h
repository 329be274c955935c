#pragma once
// Batch decoding: the values of a field, or of every field with a given tag over a file,
// decoded into columns the caller owns, in one call and with no call per value. The values
// are those the reader (Tamsel) delivers, value for value, and those of an elementary field
// (such as the record identifier 0001), which has no subfields for the reader to deliver,
// those ElementaryValues decodes from its format controls:
//   Integer  int64: I text and binary integers of 1 to 8 whole bytes, as getInt64Data,
//            save that an unsigned one of 8 bytes keeps its 64 bits (Column::unsigned64)
//   Real     double: R and S text and 32- and 64-bit binary reals, as getFloatData
//   Text     A text: the value's bytes in place in the mapped file, in the column's form
//            (narrow, UCS-2, UTF-8); toHostString gives the string getStringData gives
//            (getStringDataW for UCS-2)
//   Bytes    everything else (bit strings, C, fixed-point and complex binary forms, binary
//            integers of other widths): the bytes getBinaryStringData gives
//   None     X: no value
// An I, R or S text that is not a number (blank, other characters, an integer past int64)
// gives what the getters make of it (0 for a blank, as atoi and atof): the column's
// `numberTexts` say of each row whether its text is a number, and its `bytes` keep the
// text.
//
// Rows: one per repetition of the field's repeating structure, or one per field when no
// structure repeats (an elementary field's). The values of a structure stored once repeat
// along the rows of its field. A field with values stored once whose repeating structure holds
// no repetition gives one row, of repetition index -1, in which the repeating structure's
// columns (Column::repeating) hold no value: 0, NaN, an empty view, and an I, R or S text
// Blank. A field whose only structure repeats gives no row when it holds no repetition, as it
// then holds no value. The columns are the labels of the structures the reader walks (those up
// to and including the first repeating one, which ends the field), in the description's order;
// an elementary field's are its format controls in order, each labelled "" as the Python
// layer's read labels its values; a field whose description gives no values (no format
// controls, or a numeric array descriptor) has none. Each row also has its record number (the
// DDR is record 1), its field's index in the record (from 0) and its repetition index (from 0;
// 0 when no structure repeats, -1 when the repeating one holds none).
//
//   ISO8211::Tamsel reader;
//   if (reader.open(u"US5MD11M.000") == 1) {
//     ISO8211::BatchDecoder::Columns soundings;
//     ISO8211::BatchDecoder::decodeFile(reader, "SG3D", soundings);
//     // soundings.columns[0].label == "YCOO", soundings.columns[0].integers[row] ...
//   }
//
// Text and byte views point into the reader's mapped file (or into Columns::copies): they
// are valid while the reader keeps the file open and the columns exist.
//
// The bounds of the reader hold on any input: time linear in the file, and memory in
// proportion to the values the columns receive (a field of n bytes gives at most 8n; an
// elementary field without its terminator, whose values are read with one added, 8n + 8).
// What cannot be decoded as a row is left out and said in Columns::problems, naming the
// record and field: a field whose description differs from the one the columns were made
// from (a later DDR), a field cut short where the reader would deliver part of a row (an
// elementary field too short to hold a value for each of its format controls), and
// a field whose values stored once would be copied along its rows more than 64 times as
// often as it holds values (and 4096 more): a hostile description of many subfields stored
// once before a repeating one cannot make a small field fill memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/facade/Tamsel.h"
#include "iso8211/values/ValuePlan.h"

namespace ISO8211 {

class DataDescriptiveField;

class BatchDecoder {
 public:
  BatchDecoder() = delete;

  enum class ColumnType : std::uint8_t { Integer, Real, Text, Bytes, None };

  // What an I, R or S text holds, taken as the getters give it (up to the first NUL):
  //   Number     spaces around a number: an optional sign and digits (an I text), or an
  //              optional sign and what std::from_chars reads whole, starting with a digit
  //              or a point (an R or S text); in an Integer column, also within int64;
  //   Blank      nothing or spaces: no number, although the getters give 0;
  //   NotNumber  anything else: the getters give what atoi or atof make of it.
  enum class NumberText : std::uint8_t { Number, Blank, NotNumber };

  // A value's bytes: a plain value struct.
  struct ByteView {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
  };

  // One subfield's values, one per row: `integers` of an Integer column, `reals` of a Real
  // one, `bytes` of a Text or Bytes one, and of an I, R or S one (numberText) too: the
  // text of each row; a None column holds none. A plain value struct.
  struct Column {
    std::string label;
    std::string format;  // the format control, such as b24
    ColumnType type = ColumnType::None;
    TextForm form = TextForm::Narrow;  // of a Text column
    // Of the field's repeating structure: no value in a row of repetition index -1.
    bool repeating = false;
    // Of an unsigned binary integer of 8 bytes (b18, B18): `integers` hold each value's 64
    // bits, exact as std::uint64_t, so that one above 2^63 - 1 is negative as int64 (where
    // getInt64Data clamps it).
    bool unsigned64 = false;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<ByteView> bytes;
    // Of an I, R or S subfield (numberText), whether each row's text is a number, which is
    // then the row's value exactly.
    bool numberText = false;
    std::vector<NumberText> numberTexts;
  };

  // The rows of one tag. A plain value struct; clear() makes it new.
  struct Columns {
    std::string tag;
    std::vector<std::int64_t> records;
    std::vector<std::int64_t> fields;
    std::vector<std::int64_t> repetitions;
    // Made from the first field of the tag decoded; after a decodeFile that read to the end
    // of the file and met none, from the description of the tag in the DDR in force there,
    // when there is one.
    std::vector<Column> columns;
    bool described = false;  // columns made
    // Bytes of values that do not lie in the file as delivered (C values, packed bit
    // strings, values cut by the end of their field): views point into them.
    std::vector<std::vector<std::uint8_t>> copies;
    // One sentence per field left out, at most 100, then one with the count of the rest.
    std::vector<std::string> problems;
    std::uint64_t numProblems = 0;
    // Of the fields given as rows, one sentence per problem of one whose bytes do not match
    // its description, as the reader's warnings have them (Tamsel::getWarnings): no field
    // terminator, bytes after its values, values that run into its terminator; and one for
    // a field with a text value that holds more after a NUL, or bytes that are not UTF-8,
    // which toHostString leaves out or gives as U+FFFD (the views hold the bytes whole).
    // At most 100, then one with the count of the rest.
    std::vector<std::string> warnings;
    std::uint64_t numWarnings = 0;
    // The description the columns were last found to match, and the read count of its DDR.
    const DataDescriptiveField* matched = nullptr;
    std::uint64_t matchedRead = 0;

    std::size_t numRows() const { return records.size(); }
    void clear();
    // Room for n rows in every column, those made later included (as much as `records`
    // has room for), so that decoding that many rows reallocates nothing.
    void reserveRows(std::size_t n);
    // Empties the rows and values but keeps their buffers, so that decoding a file of the
    // same descriptions again into these columns allocates nothing.
    void clearValues();
    // Empties the rows and values (and the copies their views point into) but keeps the
    // columns as they were made, and the problems: for the next slice of the same file.
    void clearRows();
  };

  // The type of a column of values of that plan.
  static ColumnType columnTypeOf(const ValuePlan& plan);

  // Appends the rows of the reader's current field (after getField) to `columns`. The
  // reader's subfield cursor does not move. False, appending nothing, without a current
  // field and for a field left out (see problems).
  static bool decodeField(Tamsel& reader, Columns& columns);
  // Reads the rest of the file from the reader's position and appends the rows of every
  // field tagged `tag`; the reader is at the end of the file afterwards. False when reading
  // ended on a damaged record (reader.getLastError() says where): the rows of the records
  // before it are kept.
  static bool decodeFile(Tamsel& reader, std::string_view tag, Columns& columns);
  // decodeFile for several tags in one pass: columns[i] receives the rows of tags[i].
  // With a rowLimit, reading stops after the record at which the call's rows of all tags
  // together come to rowLimit or more, and the next call goes on from the record after it:
  // a file is then decoded a slice at a time into columns small enough to stay in the
  // cache (clear the rows and values between calls, not the columns: clearValues would
  // make the columns again from the next field). A call that gives fewer rows than
  // rowLimit has read to the end of the file.
  static bool decodeFile(Tamsel& reader, const std::vector<std::string>& tags,
                         std::vector<Columns>& columns, std::size_t rowLimit = 0);

  // The rows decodeFile would give for each tag from the reader's position (the fields it
  // would leave out for a description other than the first are counted too), for
  // Columns::reserveRows; the reader is at the end of the file afterwards. False when
  // reading ended on a damaged record.
  static bool countRows(Tamsel& reader, const std::vector<std::string>& tags,
                        std::vector<std::size_t>& rows);

  // A Text column's value as the reader's getStringData gives it (getStringDataW in UCS-2).
  static std::u16string toHostString(ByteView text, TextForm form);
  // What the text of an I (integer) or R and S subfield holds, by the rule of NumberText;
  // a number of any size is one here.
  static NumberText numberTextOf(std::u16string_view text, bool integer);

 private:
  struct Access;
};

}  // namespace ISO8211
