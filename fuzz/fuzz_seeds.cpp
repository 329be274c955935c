// Makes the seed corpora of the fuzz targets:
//   OUT/writer/       programs for the writer target (WriterProgram.h), one per layout;
//   OUT/files/        the files those programs make with ISO8211Writer, and a few layouts
//                     the writer never produces (leader reuse, 6-character field controls,
//                     9-digit directory numbers, record length 00000), as byte images;
//   OUT/description/  every field description of those files and of the FILEs given on the
//                     command line, each followed by the bytes of a data field of its tag;
//   OUT/framing/      those files (their first 16 KiB) as the framing target takes them: as
//                     they are, and their data records after its own DDR; and a few records
//                     built by its record language;
//   OUT/structure/    chart-like structures and field bytes for the structure target.
//
// usage: fuzz_seeds OUT [FILE...]

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WriterEntry.h"
#include "iso8211/records/DataDescriptiveFile.h"

namespace {

using fuzzing::ProgramBuilder;
using Bytes = std::vector<std::uint8_t>;

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// ---- writer programs ----

// Indexes of the keyword tables of createField.
enum { kElementary, kVector, kArray, kConcatenated };
enum { kChar, kImplicit, kExplicit, kScaled, kCharBit, kBit, kMixed };

// A record identifier and a repeating coordinate structure, as in an S-57 cell.
ProgramBuilder chartLike(int records) {
  ProgramBuilder p;
  p.createField(u"0000", u"", u"", kElementary, kChar, u"", u"");
  p.createField(u"0001", u"ISO 8211 Record Identifier", u"", kElementary, kImplicit, u"",
                u"(I(5))");
  p.createField(u"VRID", u"Vector record identifier field", u"", kVector, kMixed, u"", u"");
  p.structure(0).subfield(u"RCNM", u"b11").subfield(u"RCID", u"b14").subfield(u"RVER", u"b12");
  p.subfield(u"RUIN", u"b11");
  p.createField(u"ATTV", u"Attribute field", u"", kArray, kMixed, u"", u"");
  p.structure(1).extent(0, u"*").subfield(u"ATTL", u"b12").subfield(u"ATVL", u"A");
  p.createField(u"SG2D", u"2-D coordinate field", u"", kArray, kBit, u"", u"");
  p.structure(1).extent(0, u"*").subfield(u"YCOO", u"b24").subfield(u"XCOO", u"b24");
  p.create(0);
  for (int r = 0; r < records; ++r) {
    p.op(fuzzing::kAddRecord);
    p.field(u"0001").op(fuzzing::kSetIntField).int32(r + 1);
    p.field(u"VRID").intValue(u"RCNM", 110).intValue(u"RCID", 1000 + r).intValue(u"RVER", 1);
    p.intValue(u"RUIN", 1);
    p.field(u"ATTV");
    for (int k = 0; k < r % 3 + 1; ++k)
      p.intValue(u"ATTL", 116 + k).stringValue(u"ATVL", u"Light " + std::u16string(1, u'A' + k));
    p.field(u"SG2D");
    for (int k = 0; k < r % 4 + 1; ++k)
      p.intValue(u"YCOO", 390000000 + 17 * k).intValue(u"XCOO", -760000000 - 5 * k);
    p.op(fuzzing::kWriteRecord);
  }
  p.op(fuzzing::kClose);
  return p;
}

// One subfield of every format form, written typed and as text.
ProgramBuilder everyFormat() {
  static const char16_t* const kFormats[] = {
      u"A",    u"A(5)", u"A(,)",  u"I",    u"I(5)", u"R",   u"R(10)", u"S",    u"S(12)", u"C",
      u"C(8)", u"B",    u"B(16)", u"B(4)", u"b11",  u"b12", u"b14",   u"b21",  u"b22",   u"b24",
      u"b34",  u"b44",  u"b48",   u"b58",  u"B14",  u"B24", u"B48",   u"X(3)", u"B(12)"};
  ProgramBuilder p;
  p.createField(u"FRMT", u"Every format", u"", kVector, kMixed, u"", u"");
  p.structure(0);
  int n = 0;
  for (const char16_t* f : kFormats)
    p.subfield(u"S" + std::u16string(1, u'A' + n++), f);
  p.create(0).op(fuzzing::kAddRecord).field(u"FRMT");
  n = 0;
  for (const char16_t* f : kFormats) {
    std::u16string label = u"S" + std::u16string(1, u'A' + n);
    if (n % 3 == 0) {
      p.stringValue(label, u"0101");
    } else if (n % 3 == 1) {
      p.intValue(label, -12345 + n);
    } else {
      p.floatValue(label, 3.25 * n);
    }
    (void)f;
    ++n;
  }
  p.op(fuzzing::kWriteRecord);
  p.op(fuzzing::kAddRecord).field(u"FRMT");
  for (int i = 0; i < n; ++i) {
    std::u16string label = u"S" + std::u16string(1, u'A' + i);
    p.binaryValue(label, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8});
  }
  p.op(fuzzing::kWriteRecord).op(fuzzing::kClose);
  return p;
}

// UCS-2 text ("%/A"), UTF-8 text ("%/G"), and a concatenated field with two structures.
ProgramBuilder textsAndStructures() {
  ProgramBuilder p;
  p.createField(u"NATF", u"National attribute", u"", kArray, kMixed, u"%/A", u"");
  p.structure(1).extent(0, u"*").subfield(u"ATTL", u"b12").subfield(u"ATVL", u"A");
  p.createField(u"UTF8", u"UTF-8 text", u"", kVector, kChar, u"%/G", u"");
  p.structure(0).subfield(u"NAME", u"A").subfield(u"CODE", u"A(3)");
  p.createField(u"CONC", u"Concatenated", u"", kConcatenated, kMixed, u"", u"");
  p.structure(0).subfield(u"NAME", u"A").subfield(u"KIND", u"A");
  p.structure(1).extent(0, u"*").subfield(u"KEY", u"b12").subfield(u"VALUE", u"A");
  p.createField(u"GRID", u"Two dimensions", u"", kArray, kMixed, u"", u"");
  p.structure(2).extent(0, u"ROW!COL").extent(1, u"3").subfield(u"V", u"b21");
  p.create(1).op(fuzzing::kAddRecord);
  p.field(u"NATF").intValue(u"ATTL", 300).wideValue(u"ATVL", u"K\u00f8benhavn \u20ac");
  p.intValue(u"ATTL", 301).wideValue(u"ATVL", u"");
  p.field(u"UTF8").stringValue(u"NAME", u"Br\u00fccke \u6771\u4eac").stringValue(u"CODE", u"ABC");
  p.field(u"UTF8").wideValue(u"NAME", u"caf\u00e9").stringValue(u"CODE", u"XY");
  p.field(u"CONC").stringValue(u"NAME", u"name").stringValue(u"KIND", u"kind");
  for (int k = 0; k < 3; ++k)
    p.intValue(u"KEY", k).stringValue(u"VALUE", u"v");
  p.field(u"GRID");
  for (int k = 0; k < 6; ++k)
    p.intValue(u"V", k - 3);
  p.field(u"NONE");
  p.op(fuzzing::kWriteRecord).op(fuzzing::kClose);
  return p;
}

// A record longer than 99,999 bytes (written with record length 00000), a record started and
// abandoned, and a second file from the same writer.
ProgramBuilder longRecordAndTwoFiles() {
  ProgramBuilder p;
  p.createField(u"BLOB", u"Long text", u"", kVector, kChar, u"", u"");
  p.structure(1).extent(0, u"*").subfield(u"TEXT", u"A");
  p.create(0).op(fuzzing::kAddRecord).field(u"BLOB");
  p.op(fuzzing::kAddRecord).field(u"BLOB");
  // The label and the text once, then references to them (0xF1: the label, 0xF0: the text).
  p.stringValue(u"TEXT", std::u16string(230, u'x'));
  for (int k = 0; k < 450; ++k)
    p.op(fuzzing::kSetStringSubfield).byte(0xF1).byte(0).byte(0xF0);
  p.op(fuzzing::kWriteRecord).op(fuzzing::kClose).op(fuzzing::kInit);
  p.createField(u"0001", u"Record identifier", u"", kElementary, kImplicit, u"", u"(b14)");
  p.create(1).op(fuzzing::kAddRecord).field(u"0001").op(fuzzing::kSetIntField).int32(7);
  p.op(fuzzing::kWriteRecord).op(fuzzing::kClose);
  return p;
}

// Records that outgrow the output's first 5,000,000 bytes, so that the mapping grows.
ProgramBuilder grownOutput() {
  ProgramBuilder p;
  p.createField(u"WIDE", u"Long wide text", u"", kVector, kChar, u"", u"");
  p.structure(1).extent(0, u"*").subfield(u"TEXT", u"A");
  p.create(0);
  for (int r = 0; r < 3; ++r) {
    p.op(fuzzing::kAddRecord).field(u"WIDE");
    p.wideValue(u"TEXT", std::u16string(230, u'\u00e9'));
    // References to the label (0xF1) and the text (0xF0): 460 bytes a call.
    for (int k = 0; k < 4000; ++k)
      p.op(fuzzing::kSetStringSubfieldW).byte(0xF1).byte(0).byte(0xF0);
    p.op(fuzzing::kWriteRecord);
  }
  p.op(fuzzing::kClose);
  return p;
}

// Calls out of order and arguments the layout cannot hold, between proper ones.
ProgramBuilder misuse() {
  ProgramBuilder p;
  p.op(fuzzing::kCreateStructure).subfield(u"A", u"A").op(fuzzing::kAddRecord);
  p.createField(u"TOOLONG", u"", u"", kVector, kChar, u"", u"");
  // A selector past the keyword table takes a text instead.
  p.op(fuzzing::kCreateField).text(u"BADK").text(u"").text(u"").byte(200).text(u"vectorish");
  p.byte(kChar).text(u"").text(u"");
  p.createField(u"TEST", u"Test field", u"", kVector, kChar, u"", u"");
  p.op(fuzzing::kCreateSubfield).text(u"A").text(u"A");  // before setNumDimensions
  p.structure(0).subfield(u"A", u"A").subfield(u"B", u"I(5)");
  p.op(fuzzing::kSetNumDimensions).byte(0xFF).extent(5, u"*");
  p.op(fuzzing::kFieldExists).text(u"TEST").create(2).create(0).create(0);
  p.op(fuzzing::kAddField).text(u"TEST").op(fuzzing::kAddRecord).field(u"TEST");
  p.stringValue(u"A", u"abc").intValue(u"B", 42).stringValue(u"Z", u"none");
  p.op(fuzzing::kSetIntField).int32(1).op(fuzzing::kWriteRecord).op(fuzzing::kWriteRecord);
  p.op(fuzzing::kGetRecordCount).op(fuzzing::kClose).op(fuzzing::kClose).op(fuzzing::kAddRecord);
  return p;
}

// ---- byte images of layouts the writer does not produce ----

std::string digits(long value, int width) {
  std::string s = std::to_string(value);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

struct FieldImage {
  std::string tag, content;  // content ends with its terminator
};

std::string recordImage(char leaderIdentifier, const std::vector<FieldImage>& fields,
                        int sizeLength, int sizePosition, int sizeTag,
                        const std::string& fieldControlLength, bool zeroLength) {
  std::string directory, area;
  for (const auto& f : fields) {
    directory += f.tag.substr(0, static_cast<std::size_t>(sizeTag));
    directory += digits(static_cast<long>(f.content.size()), sizeLength);
    directory += digits(static_cast<long>(area.size()), sizePosition);
    area += f.content;
  }
  directory += '\x1e';
  const long base = 24 + static_cast<long>(directory.size());
  std::string leader = zeroLength ? "00000" : digits(base + static_cast<long>(area.size()), 5);
  leader += ' ';
  leader += leaderIdentifier;
  leader += "   ";
  leader += leaderIdentifier == 'L' ? fieldControlLength : "  ";
  leader += digits(base, 5) + " ! " + std::to_string(sizeLength) + std::to_string(sizePosition) +
            "0" + std::to_string(sizeTag);
  return leader + directory + area;
}

std::string describe(const std::string& controls, const std::string& name,
                     const std::string& labels, const std::string& formats) {
  return controls + name + "\x1f" + labels + (formats.empty() ? "" : "\x1f" + formats) + "\x1e";
}

std::vector<std::pair<std::string, std::string>> handBuiltFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string ddr9 =
      recordImage('L',
                  {{"0000", describe("0000;&   ", "file control", "", "")},
                   {"0001", describe("0100;&   ", "record id", "", "(I(5))")},
                   {"PNTS", describe("2600;&   ", "points", "*X!Y", "(2I(3))")},
                   {"NAME", describe("1600;&   ", "name", "TEXT!CODE", "(A,A(2))")}},
                  3, 4, 4, "09", false);
  // A data record whose leader and directory all later records reuse.
  std::string reuse = ddr9 + recordImage('R', {{"0001", "00001\x1e"}, {"PNTS", "001002\x1e"}}, 1, 2,
                                         4, "  ", false);
  reuse +=
      "00002\x1e"
      "003004\x1e";
  reuse +=
      "00003\x1e"
      "005006\x1e";
  files.push_back({"reuse-leader.000", reuse});
  // Record length 00000: the length comes from the directory.
  files.push_back({"zero-length.000", ddr9 + recordImage('D',
                                                         {{"0001", "00001\x1e"},
                                                          {"NAME",
                                                           "text\x1f"
                                                           "AB\x1e"}},
                                                         2, 2, 4, "  ", true)});
  // Six-character field controls, 9-digit lengths and positions, 3-character tags.
  const std::string ddr6 =
      recordImage('L',
                  {{"000", describe("0000;&", "file control", "", "")},
                   {"GEN", describe("1600;&", "general", "NAM!STR!PRT", "(A(3),I(2),A)")},
                   {"IMG", describe("2000;&", "image", "*PIX", "(B(8))")}},
                  9, 9, 3, "06", false);
  files.push_back(
      {"wide-directory.gen",
       ddr6 + recordImage('D',
                          {{"GEN", "ABC12part\x1f\x1e"}, {"IMG", std::string(40, '\x55') + "\x1e"}},
                          9, 9, 3, "  ", false)});
  // S-100 brace groups: a concatenated field whose repeating group is in braces.
  const std::string ddrBraces = recordImage(
      'L',
      {{"0000", describe("0000;&   ", "file control", "", "")},
       {"C3IL", describe("2500;&   ", "coordinates", "VCID\\\\*YCOO!XCOO!ZCOO", "(b11,{3b24})")},
       {"INAS",
        describe("3600;&%/G", "association", "RRNM!RRID\\\\*NATC!ATVL", "(b11,b14,{b12,A})")}},
      3, 4, 4, "09", false);
  files.push_back(
      {"brace-groups.000",
       ddrBraces + recordImage('D',
                               {{"C3IL", std::string("\x01") + std::string(24, '\x07') + "\x1e"},
                                {"INAS", std::string("\x7b\x01\x00\x00\x00\x05\x00", 7) +
                                             "d\xc3\xa9p\xc3\xb4t\x1f\x1e"}},
                               3, 4, 4, "  ", false)});
  // A second DDR in the middle of the file, then records under it.
  files.push_back({"two-ddrs.000",
                   ddr9 + recordImage('D', {{"0001", "00001\x1e"}}, 1, 1, 4, "  ", false) + ddr6 +
                       recordImage('D', {{"GEN", "XYZ34p\x1f\x1e"}}, 1, 1, 3, "  ", false)});
  return files;
}

// ---- description seeds ----

std::uint8_t selectorFor(int fieldControlLength) {
  if (fieldControlLength < 12) return static_cast<std::uint8_t>(fieldControlLength);
  return static_cast<std::uint8_t>(200 + std::min(fieldControlLength, 67) - 12);
}

// Every description of the file, with the bytes of the first data field of its tag.
void extractDescriptions(const std::string& path, std::map<Bytes, int>& seeds) {
  ISO8211::DataDescriptiveFile file;
  const std::string p = path;
  if (!file.Open(std::u16string(p.begin(), p.end()))) return;
  ISO8211::DataDescriptiveRecord& ddr = file.getDataDescriptiveRecord();
  const std::uint8_t* leader = ddr.getLeader();
  if (leader == nullptr) return;
  const int fcl = (leader[10] - '0') * 10 + (leader[11] - '0');
  if (fcl < 0 || fcl > 99) return;
  std::map<std::string, Bytes> descriptions;
  for (int i = 0; i < ddr.getNumDescriptions(); ++i) {
    const ISO8211::DataDescriptiveField& d = ddr.getDescription(i);
    if (d.getData() == nullptr || d.getLength() <= 0) continue;
    descriptions[d.getTag()] = Bytes(d.getData(), d.getData() + d.getLength());
  }
  std::set<std::string> done;
  for (int r = 0; r < 200 && done.size() < descriptions.size() && file.ReadRecord(); ++r) {
    const ISO8211::DataRecord& record = file.getCurrentDataRecord();
    for (int k = 0; k < record.getFieldCount(); ++k) {
      const ISO8211::Field* f = record.getField(k);
      auto it = descriptions.find(f->getTag());
      if (it == descriptions.end() || done.count(f->getTag()) || f->getLength() <= 0) continue;
      if (f->getLength() > 4096) continue;  // keep the seeds small
      Bytes seed{selectorFor(fcl)};
      seed.insert(seed.end(), it->second.begin(), it->second.end());
      seed.insert(seed.end(), f->getData(), f->getData() + f->getLength());
      seeds.emplace(seed, 0);
      done.insert(f->getTag());
    }
  }
  for (const auto& d : descriptions) {
    if (done.count(d.first)) continue;
    Bytes seed{selectorFor(fcl)};
    seed.insert(seed.end(), d.second.begin(), d.second.end());
    seeds.emplace(seed, 0);
  }
}

// ---- framing and structure seeds ----

constexpr std::size_t kMaxFramingSeed = 16384;

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Mode 0: the file as it is; mode 1: its records after the DDR, which the target puts
// after a DDR of its own.
void framingSeeds(const std::string& path, std::map<Bytes, int>& seeds) {
  const Bytes file = readBytes(path);
  if (file.empty()) return;
  Bytes whole{0};
  whole.insert(whole.end(), file.begin(),
               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), kMaxFramingSeed)));
  seeds.emplace(whole, 0);
  ISO8211::DataDescriptiveFile f;
  if (!f.Open(std::u16string(path.begin(), path.end()))) return;
  const std::uint32_t afterDdr = f.getDataDescriptiveRecord().get_RecordLength();
  if (f.getRecordNumber() != 1 || afterDdr == 0 || afterDdr >= file.size()) return;
  Bytes records{1};
  const std::size_t n = std::min<std::size_t>(file.size() - afterDdr, kMaxFramingSeed);
  records.insert(records.end(), file.begin() + afterDdr,
                 file.begin() + static_cast<std::ptrdiff_t>(afterDdr + n));
  seeds.emplace(records, 0);
}

// Mode 2: records of the target's language (head, entry map, field count, per field a tag
// choice and the content's length and bytes).
std::vector<Bytes> builtRecordSeeds() {
  auto field = [](Bytes& b, std::uint8_t tag, const std::string& content) {
    b.push_back(tag);
    b.push_back(static_cast<std::uint8_t>(content.size()));
    b.insert(b.end(), content.begin(), content.end());
  };
  std::vector<Bytes> out;
  // Entry maps 1-4 by 1-4 digits, then a 00000 length, an R record and records after it.
  Bytes maps{2};
  for (std::uint8_t lw = 0; lw < 4; ++lw) {
    for (std::uint8_t pw = 0; pw < 4; ++pw) {
      maps.push_back(0);
      maps.push_back(static_cast<std::uint8_t>(lw | pw << 3));
      maps.push_back(3);
      field(maps, 0, "\x01\x00");
      field(maps, 1, "\x64\x01\x00\x00\x00");
      field(maps, 2, std::string("\x75\x00LIGHT\x1f", 8));
    }
  }
  out.push_back(maps);
  Bytes reuse{2, 4, 0x12, 2};
  field(reuse, 0, "\x01\x00");
  field(reuse, 1, "abc");
  reuse.insert(reuse.end(), {2, 0x0a, 2});
  field(reuse, 0, "\x02\x00");
  field(reuse, 3, "defgh");
  out.push_back(reuse);
  // Many fields, tags of three and of other sizes, a patched digit.
  Bytes wide{2, 0x10, 0x09, 39};
  for (int i = 0; i < 39; ++i)
    field(wide, static_cast<std::uint8_t>(i), std::string(static_cast<std::size_t>(i % 7), 'x'));
  wide.insert(wide.end(), {30, 0, 0x41});
  wide.insert(wide.end(), {0, 0x80, 1});
  field(wide, 2, "tag3");
  wide.insert(wide.end(), {0, 0xC0, 7, 1});
  field(wide, 250, "");
  out.push_back(wide);
  return out;
}

// Structures as the structure target reads them: flags, subfield count, each format as a
// text of its own (choice 255, length, text), start choice, the field's bytes.
std::vector<Bytes> structureSeeds() {
  struct Seed {
    std::uint8_t flags;
    std::vector<std::string> formats;
    std::string bytes;
  };
  const std::string ft = "\x1e";
  const std::string ut = "\x1f";
  const std::vector<Seed> table = {
      {1, {"b24", "b24"}, std::string("\x85\xff\xff\xff\x4e\x61\xbc\x00\x07\x00\x00\x00", 12) + ft},
      {1, {"b24", "b24", "b24"}, std::string(24, '\x11') + ft},
      {1, {"b12", "A"}, std::string("\x57\x00", 2) + "4" + ut + "\xff\xffLIGHT" + ut + ft},
      {3,
       {"b12", "A"},
       std::string("\x05\x00"
                   "a\x00b\x00\x1f\x00\x06\x00\x1f\x00\x1e\x00",
                   14)},
      {1, {"B(40)", "b11", "b11", "b11"}, std::string("\x01\x02\x03\x04\x05\x01\x02\xff", 8) + ft},
      {1, {"B(64)", "b11", "A"}, "ABCDEFGH\x01" + std::string("c") + ut + ft},
      {1, {"A(3)", "I(2)", "R(4)", "b12", "X(1)"}, std::string("ab\0-71.25\xff\xffz", 12) + ft},
      {1, {"A", "A"}, "one" + ut + ut + "three" + ut + ft},
      {1, {"b11", "I", "R", "S"}, "\x01" + std::string("12") + ut + "3.5" + ut + "-2" + ut + ft},
      {1, {"B(4)", "B(4)", "b11"}, std::string("\xa5\x01\x5a\x02", 4) + ft},
      {1, {"b48", "b14"}, std::string(8, '\0') + std::string("\x05\0\0\0", 4) + ft},
      {0, {"b11", "b12", "b14", "b12", "b11", "b12"}, std::string(12, '\x07') + ft},
      {0,
       {"b11", "b14", "A", "A(8)", "R(4)", "b12", "A"},
       "\x0a\x01\x00\x00\x00US4MD81M.000" + ut + "2024010103.1\x02\x00note" + ut + ft},
      {33, {"b12", "b12"}, std::string(9, '\x03') + ft},
      {1, {"B14", "b12", "B22"}, std::string("\x01\x02\x03\x04\x05\x06\xff\xfe", 8) + ft},
  };
  std::vector<Bytes> out;
  for (const Seed& s : table) {
    Bytes b{s.flags, static_cast<std::uint8_t>(s.formats.size())};
    for (const std::string& f : s.formats) {
      b.push_back(255);
      b.push_back(static_cast<std::uint8_t>(f.size()));
      b.insert(b.end(), f.begin(), f.end());
    }
    b.push_back(0);
    b.insert(b.end(), s.bytes.begin(), s.bytes.end());
    out.push_back(b);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT [FILE...]\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const char* sub : {"", "/writer", "/files", "/description", "/framing", "/structure"})
    mkdir((out + sub).c_str(), 0755);

  const std::vector<std::pair<std::string, ProgramBuilder>> programs = {
      {"chart-like", chartLike(12)},
      {"every-format", everyFormat()},
      {"texts-and-structures", textsAndStructures()},
      {"long-record-and-two-files", longRecordAndTwoFiles()},
      {"grown-output", grownOutput()},
      {"misuse", misuse()}};
  std::vector<std::string> files;
  for (const auto& [name, builder] : programs) {
    const Bytes& program = builder.program();
    writeBytes(out + "/writer/" + name + ".prog", program);
    const std::string paths[3] = {out + "/files/" + name + ".000",
                                  out + "/files/" + name + "-2.000",
                                  out + "/no-such-dir/" + name + ".000"};
    fuzzing::runWriterProgram(program.data(), program.size(), paths);
    for (int i = 0; i < 2; ++i) {
      struct stat st;
      if (stat(paths[i].c_str(), &st) == 0) files.push_back(paths[i]);
    }
  }
  for (const auto& [name, image] : handBuiltFiles()) {
    writeBytes(out + "/files/" + name, Bytes(image.begin(), image.end()));
    files.push_back(out + "/files/" + name);
  }

  std::map<Bytes, int> descriptions;
  for (const auto& f : files)
    extractDescriptions(f, descriptions);
  for (int i = 2; i < argc; ++i)
    extractDescriptions(argv[i], descriptions);
  int n = 0;
  for (const auto& d : descriptions) {
    char name[32];
    std::snprintf(name, sizeof name, "/description/%05d", n++);
    writeBytes(out + name, d.first);
  }

  std::map<Bytes, int> framing;
  for (const auto& f : files)
    framingSeeds(f, framing);
  for (int i = 2; i < argc; ++i)
    framingSeeds(argv[i], framing);
  for (const Bytes& b : builtRecordSeeds())
    framing.emplace(b, 0);
  int nf = 0;
  for (const auto& f : framing) {
    char name[32];
    std::snprintf(name, sizeof name, "/framing/%05d", nf++);
    writeBytes(out + name, f.first);
  }
  int ns = 0;
  for (const Bytes& b : structureSeeds()) {
    char name[32];
    std::snprintf(name, sizeof name, "/structure/%05d", ns++);
    writeBytes(out + name, b);
  }
  std::printf(
      "fuzz seeds: %zu writer programs, %zu files, %d descriptions, %d framing, %d structure\n",
      programs.size(), files.size(), n, nf, ns);
  return 0;
}
