// Built against the installed package: writes a file with ISO8211Writer and reads it back
// with Tamsel, as a user's program would.
#include <iso8211/facade/ISO8211Writer.h>
#include <iso8211/facade/Tamsel.h>
#include <cstdio>
#include <string>

// Writes one record holding two fields, then reads it back and adds up the NAME values. The exit
// code tells which stage failed: 1 creating, 2 reopening or reading, 3 a wrong sum.
int main() {
  const std::string path = "consumer-sample.000";
  // Widens character by character, which is right only because the name is plain ASCII.
  const std::u16string path16(path.begin(), path.end());
  {
    ISO8211::ISO8211Writer writer;
    writer.createField(u"0001", u"Record identifier", u"", u"elementary", u"implicit_point", u"",
                       u"(I(5))");
    writer.createField(u"VRPT", u"Pointer field", u"*NAME!ORNT", u"vector", u"mixed_data", u"",
                       u"");
    writer.createStructure();
    // Describes VRPT, whose format controls were passed empty: b14 for NAME, A for ORNT.
    writer.setNumDimensions(1);
    writer.setExtent(0, u"*");
    writer.createSubfield(u"NAME", u"b14");
    writer.createSubfield(u"ORNT", u"A");
    if (writer.create(path16) != 1) return 1;
    writer.addRecord();
    writer.addField(u"0001");
    writer.setIntField(7);
    writer.addField(u"VRPT");
    writer.setIntSubfield(u"NAME", 0, 42);
    writer.setStringSubfield(u"ORNT", 0, u"F");
    writer.writeRecord();
    writer.close();
  }
  ISO8211::Tamsel reader;
  if (reader.open(path16) != 1 || !reader.getRecord()) return 2;
  int sum = 0;
  while (reader.getField()) {
    while (reader.getSubField()) {
      if (reader.getSubfieldName() == u"NAME") {
        // Only the 42 counts; adding the record identifier's 7 too would give 49.
        sum += reader.getIntData();
      } else {
        reader.skipSubfield();
      }
    }
  }
  std::remove(path.c_str());
  return sum == 42 ? 0 : 3;
}
