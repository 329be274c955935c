// Writes a small S-57-like file through ISO8211Writer: a data set record, a vector record
// with a repeating coordinate structure, and a feature record with attributes and a note in
// UTF-8 text.
//
//   write_sample FILE

#include <iso8211/facade/HostText.h>
#include <iso8211/facade/ISO8211Writer.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using ISO8211::HostText;
using ISO8211::ISO8211Writer;

// A failed call ends the program with the writer's reason.
void check(ISO8211Writer& w, std::int32_t result, const char* what) {
  // Only 1 counts as success; any other result throws, and the catch in main turns that into exit
  // code 1. The text in what tells which subfield or step failed.
  if (result == 1) return;
  const std::u16string why = w.getLastError();
  throw std::runtime_error(std::string(what) + ": " +
                           HostText::toUtf8(why.empty() ? u"failed" : why));
}

// Describes the fields that writeRecords fills later; the names and formats here must agree with
// the setters used there. createStructure, setNumDimensions, setExtent and createSubfield take no
// field name, so they belong to the createField before them and must stay in that order.
void defineFields(ISO8211Writer& w) {
  // This field has a format of its own and no subfields, which is why writeRecords fills it with
  // setIntField and not with setIntSubfield.
  w.createField(u"0001", u"ISO 8211 Record Identifier", u"", u"elementary", u"bit_string", u"",
                u"(b12)");

  w.createField(u"DSPM", u"Data Set Parameter Field", u"", u"vector", u"mixed_data", u"", u"");
  w.createStructure();
  // Zero dimensions means a single row of subfields, so the setters for this field pass index 0.
  w.setNumDimensions(0);
  w.createSubfield(u"RCNM", u"b11");
  w.createSubfield(u"RCID", u"b14");
  w.createSubfield(u"HDAT", u"b11");
  w.createSubfield(u"CSCL", u"b14");
  w.createSubfield(u"COMF", u"b14");
  w.createSubfield(u"COMT", u"A");

  w.createField(u"VRID", u"Vector Record Identifier Field", u"", u"vector", u"mixed_data", u"",
                u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"RCNM", u"b11");
  w.createSubfield(u"RCID", u"b14");
  w.createSubfield(u"RVER", u"b12");
  w.createSubfield(u"RUIN", u"b11");

  w.createField(u"SG2D", u"2-D Coordinate Field", u"", u"array", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(1);
  // The extent * leaves the number of rows open: the record decides how many YCOO and XCOO pairs
  // there are, four in this sample.
  w.setExtent(0, u"*");
  // b24 is a signed four-byte integer, needed because western longitudes are negative; the b1x
  // formats hold unsigned values.
  w.createSubfield(u"YCOO", u"b24");
  w.createSubfield(u"XCOO", u"b24");

  w.createField(u"FRID", u"Feature Record Identifier Field", u"", u"vector", u"mixed_data", u"",
                u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"RCNM", u"b11");
  w.createSubfield(u"RCID", u"b14");
  w.createSubfield(u"PRIM", u"b11");
  w.createSubfield(u"GRUP", u"b11");
  w.createSubfield(u"OBJL", u"b12");
  w.createSubfield(u"RVER", u"b12");
  w.createSubfield(u"RUIN", u"b11");

  w.createField(u"ATTF", u"Feature Record Attribute Field", u"", u"array", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(1);
  w.setExtent(0, u"*");
  w.createSubfield(u"ATTL", u"b12");
  w.createSubfield(u"ATVL", u"A");

  w.createField(u"SOUN", u"Sounding Field", u"", u"vector", u"mixed_data", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  // This field mixes number forms: R(8) and I(2) are numbers written as text, 8 and 2 characters
  // wide, while b48 is an eight-byte binary real.
  w.createSubfield(u"DEPT", u"R(8)");
  w.createSubfield(u"QUAL", u"I(2)");
  w.createSubfield(u"ACCU", u"b48");

  // Unlike the other fields, this one passes an escape sequence, %/G, which announces UTF-8. The
  // text stored here needs it: it contains U+2014, which Latin-1 lacks.
  w.createField(u"NOTE", u"Note in UTF-8", u"", u"vector", u"char_string", u"%/G", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"TEXT", u"A");
}

// Builds three records, each by the same path: addRecord, then addField followed by the setters
// for that field, then writeRecord. Setters name a subfield but no field, so they must follow the
// addField they belong to.
void writeRecords(ISO8211Writer& w) {
  // The data set parameters.
  w.addRecord();
  w.addField(u"0001");
  check(w, w.setIntField(1), "0001");
  w.addField(u"DSPM");
  check(w, w.setIntSubfield(u"RCNM", 0, 20), "RCNM");
  check(w, w.setIntSubfield(u"RCID", 0, 1), "RCID");
  check(w, w.setIntSubfield(u"HDAT", 0, 2), "HDAT");
  check(w, w.setIntSubfield(u"CSCL", 0, 22000), "CSCL");
  // COMF is the factor that turns coordinates into integers: 48.1234567 degrees is stored as
  // 481234567. At this scale even 180 degrees, 1800000000, fits a signed 32-bit integer.
  check(w, w.setIntSubfield(u"COMF", 0, 10000000), "COMF");
  check(w, w.setStringSubfield(u"COMT", 0, u"written by write_sample"), "COMT");
  check(w, w.writeRecord(), "data set record");

  // A vector record with four coordinates, latitude then longitude times COMF.
  const std::int32_t coordinates[][2] = {{481234567, -683456789},
                                         {481240000, -683400000},
                                         {481250000, -683390000},
                                         {481255555, -683444444}};
  w.addRecord();
  w.addField(u"0001");
  check(w, w.setIntField(2), "0001");
  w.addField(u"VRID");
  check(w, w.setIntSubfield(u"RCNM", 0, 130), "RCNM");
  check(w, w.setIntSubfield(u"RCID", 0, 1), "RCID");
  check(w, w.setIntSubfield(u"RVER", 0, 1), "RVER");
  check(w, w.setIntSubfield(u"RUIN", 0, 1), "RUIN");
  w.addField(u"SG2D");
  // The index passed to the setters is the row of the repeating structure; both subfields of a
  // pair must get the same i, or latitude and longitude come apart.
  int i = 0;
  for (const auto& c : coordinates) {
    check(w, w.setIntSubfield(u"YCOO", i, c[0]), "YCOO");
    check(w, w.setIntSubfield(u"XCOO", i, c[1]), "XCOO");
    ++i;
  }
  check(w, w.writeRecord(), "vector record");

  // A feature record: attributes as text, a sounding, and a note in UTF-8.
  w.addRecord();
  w.addField(u"0001");
  check(w, w.setIntField(3), "0001");
  w.addField(u"FRID");
  check(w, w.setIntSubfield(u"RCNM", 0, 100), "RCNM");
  check(w, w.setIntSubfield(u"RCID", 0, 1), "RCID");
  check(w, w.setIntSubfield(u"PRIM", 0, 3), "PRIM");
  check(w, w.setIntSubfield(u"GRUP", 0, 1), "GRUP");
  check(w, w.setIntSubfield(u"OBJL", 0, 42), "OBJL");
  check(w, w.setIntSubfield(u"RVER", 0, 1), "RVER");
  check(w, w.setIntSubfield(u"RUIN", 0, 1), "RUIN");
  w.addField(u"ATTF");
  const struct {
    std::int32_t code;
    const char16_t* value;
  } attributes[] = {{87, u"5.5"}, {88, u"10"}, {116, u"Chenal du Nord"}};
  // i is 4 after the coordinates; without this reset the attributes would start at row 4 instead
  // of row 0.
  i = 0;
  for (const auto& a : attributes) {
    check(w, w.setIntSubfield(u"ATTL", i, a.code), "ATTL");
    check(w, w.setStringSubfield(u"ATVL", i, a.value), "ATVL");
    ++i;
  }
  w.addField(u"SOUN");
  check(w, w.setFloatSubfield(u"DEPT", 0, 12.25), "DEPT");
  check(w, w.setIntSubfield(u"QUAL", 0, 3), "QUAL");
  check(w, w.setFloatSubfield(u"ACCU", 0, 0.1), "ACCU");
  w.addField(u"NOTE");
  check(w,
        w.setStringSubfield(u"TEXT", 0,
                            u"Baie des Chaleurs \u2014 \u00e9t\u00e9, profondeur 12,25 m"),
        "TEXT");
  check(w, w.writeRecord(), "feature record");
}

}  // namespace

// Runs the steps in the order the format needs: ISO 8211 puts the field descriptions in the DDR,
// ahead of the data records, so defineFields comes before create and writeRecords after it. Exit
// codes are 0 for success, 1 for a failed write and 2 for wrong usage or --help.
int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: write_sample FILE\nWrites a small S-57-like ISO 8211 file.\n");
    return 2;
  }
  const std::u16string path = HostText::fromUtf8(argv[1]);
  try {
    ISO8211Writer w;
    defineFields(w);
    check(w, w.create(path), "create");
    writeRecords(w);
    const int records = w.GetRecordCount();
    w.close();
    // The 8 is typed by hand and matches the createField calls in defineFields; change both
    // together. The record count comes from the writer.
    std::printf("wrote %s: DDR of 8 field descriptions and %d data records\n", argv[1], records);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_sample: %s\n", e.what());
    return 1;
  }
}
