/*
 * Builds a synthetic chart-like file for the benchmarks. A static table of field definitions is
 * first copied into the writer's descriptions, and a generator then writes two fixed data set
 * records followed by a random mix of feature and spatial records until the target size is
 * reached. All random choices come from one seeded sequence, so adding, removing or reordering a
 * draw anywhere changes every choice after it. Records put their fields and subfields in the order
 * of the table, so a change to the table needs the matching change in the generator.
 */
#include "S57Like.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "iso8211/facade/ISO8211Writer.h"

namespace bench {
namespace {

using ISO8211::ISO8211Writer;

// 128-bit arithmetic, which GCC and Clang have as an extension.
__extension__ typedef unsigned __int128 Wide;

// splitmix64: fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  // The state steps by an odd constant, so it passes through all 2^64 values before it repeats;
  // the shifts and multiplies only mix a copy of it.
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Both ends are included: between(1, 3) is 1 + below(3), which gives 1, 2 or 3. hi must not be
  // less than lo, or the range handed to below() is not positive.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  // Takes one draw whatever the outcome. below(100) gives 0 to 99, so chance(99) fails for 99
  // alone.
  bool chance(int percent) { return below(100) < percent; }
  // below(n) for an n (1 to 2^32 - 1) the compiler does not know, mostly that of the last
  // call: the same remainder from the quotient that the reciprocal kept for that n gives (at
  // most 2 short of the true one), in place of a division per call.
  int belowUnknown(std::uint32_t n) {
    // The divisor starts at 0, which no valid n equals, so the first call always computes a
    // reciprocal.
    if (n != m_divisor) {
      m_divisor = n;
      m_reciprocal = ~std::uint64_t{0} / n;
    }
    const std::uint64_t x = next();
    // The reciprocal is rounded down, so the quotient is never too large and the subtraction below
    // cannot wrap. With n = 101 and x = 101 the quotient comes out as 0, the remainder as 101, and
    // the loop takes off one n to leave 0.
    const auto quotient = static_cast<std::uint64_t>((static_cast<Wide>(x) * m_reciprocal) >> 64);
    std::uint64_t remainder = x - quotient * n;
    while (remainder >= n)
      remainder -= n;
    return static_cast<int>(remainder);
  }

 private:
  std::uint64_t m_state;
  std::uint32_t m_divisor = 0;
  std::uint64_t m_reciprocal = 0;
};

// The views point at string literals, which live as long as the program, so the table copies no
// text.
struct SubfieldDef {
  std::u16string_view label;
  std::u16string_view format;
};

struct FieldDef {
  std::u16string_view tag;
  std::u16string_view name;
  bool repeating;  // an array field whose one structure repeats
  std::vector<SubfieldDef> subfields;
  std::u16string_view dataType = u"mixed_data";
  std::u16string_view escape = u"";
};

// The field descriptions of an S-57 cell that the records below use.
const std::vector<FieldDef>& fieldDefs() {
  // Built on the first call and shared afterwards. ATTF, NATF and ATTV have the same two
  // subfields, which lets attribute() serve all three.
  static const std::vector<FieldDef> defs = {
      {u"DSID",
       u"Data set identification field",
       false,
       {{u"RCNM", u"b11"},
        {u"RCID", u"b14"},
        {u"EXPP", u"b11"},
        {u"INTU", u"b11"},
        {u"DSNM", u"A"},
        {u"EDTN", u"A"},
        {u"UPDN", u"A"},
        {u"UADT", u"A(8)"},
        {u"ISDT", u"A(8)"},
        {u"STED", u"R(4)"},
        {u"PRSP", u"b11"},
        {u"PSDN", u"A"},
        {u"PRED", u"A"},
        {u"PROF", u"b11"},
        {u"AGEN", u"b12"},
        {u"COMT", u"A"}}},
      {u"DSSI",
       u"Data set structure information field",
       false,
       {{u"DSTR", u"b11"},
        {u"AALL", u"b11"},
        {u"NALL", u"b11"},
        {u"NOMR", u"b14"},
        {u"NOCR", u"b14"},
        {u"NOGR", u"b14"},
        {u"NOLR", u"b14"},
        {u"NOIN", u"b14"},
        {u"NOCN", u"b14"},
        {u"NOED", u"b14"},
        {u"NOFA", u"b14"}}},
      {u"DSPM",
       u"Data set parameter field",
       false,
       {{u"RCNM", u"b11"},
        {u"RCID", u"b14"},
        {u"HDAT", u"b11"},
        {u"VDAT", u"b11"},
        {u"SDAT", u"b11"},
        {u"CSCL", u"b14"},
        {u"DUNI", u"b11"},
        {u"HUNI", u"b11"},
        {u"PUNI", u"b11"},
        {u"COUN", u"b11"},
        {u"COMF", u"b14"},
        {u"SOMF", u"b14"},
        {u"COMT", u"A"}}},
      {u"FRID",
       u"Feature record identifier field",
       false,
       {{u"RCNM", u"b11"},
        {u"RCID", u"b14"},
        {u"PRIM", u"b11"},
        {u"GRUP", u"b11"},
        {u"OBJL", u"b12"},
        {u"RVER", u"b12"},
        {u"RUIN", u"b11"}}},
      {u"FOID",
       u"Feature object identifier field",
       false,
       {{u"AGEN", u"b12"}, {u"FIDN", u"b14"}, {u"FIDS", u"b12"}}},
      {u"ATTF", u"Feature record attribute field", true, {{u"ATTL", u"b12"}, {u"ATVL", u"A"}}},
      {u"NATF",
       u"Feature record national attribute field",
       true,
       {{u"ATTL", u"b12"}, {u"ATVL", u"A"}}},
      {u"FFPT",
       u"Feature record to feature object pointer field",
       true,
       {{u"LNAM", u"B(64)"}, {u"RIND", u"b11"}, {u"COMT", u"A"}}},
      {u"FSPT",
       u"Feature record to spatial record pointer field",
       true,
       {{u"NAME", u"B(40)"}, {u"ORNT", u"b11"}, {u"USAG", u"b11"}, {u"MASK", u"b11"}}},
      {u"VRID",
       u"Vector record identifier field",
       false,
       {{u"RCNM", u"b11"}, {u"RCID", u"b14"}, {u"RVER", u"b12"}, {u"RUIN", u"b11"}}},
      {u"ATTV", u"Vector record attribute field", true, {{u"ATTL", u"b12"}, {u"ATVL", u"A"}}},
      {u"VRPT",
       u"Vector record pointer field",
       true,
       {{u"NAME", u"B(40)"},
        {u"ORNT", u"b11"},
        {u"USAG", u"b11"},
        {u"TOPI", u"b11"},
        {u"MASK", u"b11"}}},
      {u"SG2D", u"2-D coordinate field", true, {{u"YCOO", u"b24"}, {u"XCOO", u"b24"}}},
      {u"SG3D",
       u"3-D coordinate (sounding array) field",
       true,
       {{u"YCOO", u"b24"}, {u"XCOO", u"b24"}, {u"VE3D", u"b24"}}},
  };
  return defs;
}

void defineFields(ISO8211Writer& writer) {
  // The record identifier is elementary, with its format given here instead of through subfields;
  // its b12 is a two-byte unsigned integer, which is why begin() masks the number.
  writer.createField(u"0001", u"ISO 8211 Record Identifier", u"", u"elementary", u"implicit_point",
                     u"", u"(b12)");
  for (const FieldDef& def : fieldDefs()) {
    writer.createField(def.tag, def.name, u"", u"vector", u"mixed_data", u"", u"");
    // None of the calls from here on names a field, so they have to follow the createField they
    // belong to.
    writer.createStructure();
    // A repeating field is an array of one dimension with the open extent *, so a record can hold
    // as many groups as it needs; the others have no dimension and hold one group.
    writer.setNumDimensions(def.repeating ? 1 : 0);
    if (def.repeating) writer.setExtent(0, u"*");
    for (const SubfieldDef& sub : def.subfields)
      writer.createSubfield(sub.label, sub.format);
  }
}

// Has to equal the number of texts in attributeValues(), which a static_assert there enforces,
// because attribute() uses it as the bound of its index.
constexpr int kAttributeValues = 30;

// Attribute values as they come in cells: codes, lists of codes, dates, numbers, names.
std::vector<std::u16string> attributeValues() {
  std::vector<std::u16string> values;
  // The repeated entries are weights: 1, 2, 3, 4 and 6 stand here twice, so each is drawn 2 times
  // in 30 and every other text once.
  const char* texts[] = {"1",
                         "2",
                         "3",
                         "4",
                         "6",
                         "7",
                         "11",
                         "13",
                         "1,3",
                         "3,4",
                         "2,11,13",
                         "0.5",
                         "12.5",
                         "150",
                         "2500",
                         "20190414",
                         "4",
                         "US",
                         "Pilot Station",
                         "Chesapeake Bay Bridge-Tunnel",
                         "Thimble Shoal Channel",
                         "Fl G 4s",
                         "Red Nun 2",
                         "Sandy Point Shoal Light",
                         "submarine cable area",
                         "Baltimore Harbor Anchorage No. 3",
                         "1",
                         "2",
                         "6",
                         "3"};
  static_assert(sizeof texts / sizeof texts[0] == kAttributeValues);
  for (const char* t : texts) {
    std::u16string s;
    // Widening char by char is right for ASCII only, so the texts above must stay ASCII.
    for (const char* c = t; *c != '\0'; ++c)
      s.push_back(static_cast<char16_t>(*c));
    values.push_back(s);
  }
  return values;
}

class Generator {
 public:
  // The writer is kept by reference: it must outlive the generator and have its fields defined
  // before a record is begun.
  Generator(ISO8211Writer& writer, std::uint64_t seed)
      : m_writer(writer), m_random(seed), m_values(attributeValues()), m_name(5) {}

  // Writes exactly two records, a number that writeS57Like adds to its count by hand.
  void dataSetRecords() {
    begin();
    field(u"DSID");
    integer(u"RCNM", 10);
    integer(u"RCID", 1);
    integer(u"EXPP", 1);
    integer(u"INTU", 4);
    text(u"DSNM", u"US4MD81M.000");
    text(u"EDTN", u"12");
    text(u"UPDN", u"0");
    text(u"UADT", u"20240101");
    text(u"ISDT", u"20240115");
    real(u"STED", 3.1);
    integer(u"PRSP", 1);
    text(u"PSDN", u"");
    text(u"PRED", u"2.0");
    integer(u"PROF", 1);
    integer(u"AGEN", 550);
    text(u"COMT", u"Produced by NOAA");
    field(u"DSSI");
    for (std::u16string_view l : {u"DSTR", u"AALL", u"NALL"})
      integer(l, 1);
    for (std::u16string_view l :
         {u"NOMR", u"NOCR", u"NOGR", u"NOLR", u"NOIN", u"NOCN", u"NOED", u"NOFA"}) {
      // Eight draws are made here before the first feature or spatial record, so this list also
      // affects the content of all that follows.
      integer(l, m_random.between(0, 20000));
    }
    end();

    begin();
    field(u"DSPM");
    integer(u"RCNM", 20);
    integer(u"RCID", 1);
    integer(u"HDAT", 2);
    integer(u"VDAT", 12);
    integer(u"SDAT", 12);
    integer(u"CSCL", 80000);
    integer(u"DUNI", 1);
    integer(u"HUNI", 1);
    integer(u"PUNI", 1);
    integer(u"COUN", 1);
    // Fits the unit step() works in: a stored 389000000 divided by 10000000 is 38.9 degrees.
    integer(u"COMF", 10000000);
    integer(u"SOMF", 10);
    text(u"COMT", u"");
    end();
  }

  // Two spatial records for every feature record, as in a cell.
  void nextRecord() {
    // The ratio holds on average, not in strict turn: one draw in three gives a feature.
    if (m_random.below(3) == 0) {
      feature();
    } else {
      spatial();
    }
  }

 private:
  void feature() {
    begin();
    field(u"FRID");
    integer(u"RCNM", 100);
    integer(u"RCID", ++m_featureId);
    integer(u"PRIM", m_random.between(1, 3));
    integer(u"GRUP", m_random.chance(70) ? 2 : 1);
    integer(u"OBJL", m_random.between(1, 300));
    integer(u"RVER", 1);
    integer(u"RUIN", 1);
    field(u"FOID");
    integer(u"AGEN", 550);
    // Derived from the feature's number, so it differs from feature to feature without a draw: 10
    // for the first, 17 for the second.
    integer(u"FIDN", m_featureId * 7 + 3);
    integer(u"FIDS", 1);
    field(u"ATTF");
    // The count is drawn once, in the loop's initializer; 1 to 7 averages four pairs. The loops
    // below work the same way.
    for (int n = m_random.between(1, 7); n > 0; --n) {
      attribute();
    }
    if (m_random.chance(5)) {
      field(u"NATF");
      for (int n = m_random.between(1, 2); n > 0; --n) {
        attribute();
      }
    }
    if (m_random.chance(4)) {
      field(u"FFPT");
      for (int n = m_random.between(1, 2); n > 0; --n) {
        // Eight bytes fill the 64 bits of B(64); the B(40) names take five.
        binary(u"LNAM", 8);
        integer(u"RIND", 2);
        text(u"COMT", u"");
      }
    }
    if (m_random.chance(99)) {
      field(u"FSPT");
      for (int n = m_random.between(1, 9); n > 0; --n) {
        binary(u"NAME", 5);
        integer(u"ORNT", m_random.between(1, 2));
        integer(u"USAG", 1);
        integer(u"MASK", 2);
      }
    }
    end();
  }

  void spatial() {
    const int kind = m_random.below(100);  // isolated nodes, connected nodes, edges
    // One draw settles the kind: 0 to 9 is an isolated node (10%), 10 to 48 a connected node
    // (39%), 49 to 99 an edge (51%).
    const int rcnm = kind < 10 ? 110 : kind < 49 ? 120 : 130;
    begin();
    field(u"VRID");
    integer(u"RCNM", rcnm);
    integer(u"RCID", ++m_spatialId);
    integer(u"RVER", 1);
    integer(u"RUIN", 1);
    // The draw is made for every kind and only its threshold differs: nearly all isolated nodes
    // get an attribute, few of the others do.
    if (m_random.chance(rcnm == 110 ? 95 : 2)) {
      field(u"ATTV");
      attribute();
    }
    if (rcnm == 130) {
      field(u"VRPT");
      for (int n = 0; n < 2; ++n) {
        binary(u"NAME", 5);
        integer(u"ORNT", 255);
        integer(u"USAG", 255);
        // Gives 1 and then 2, which in S-57 mark the beginning and end node of the edge.
        integer(u"TOPI", n + 1);
        integer(u"MASK", 255);
      }
    }
    // The kind is tested first, so only isolated nodes use up a draw here; swapping the operands
    // would change the generated file.
    if (rcnm == 110 && m_random.chance(4)) {
      field(u"SG3D");
      for (int n = m_random.between(1, 127); n > 0; --n) {
        step();
        integer(u"YCOO", m_y);
        integer(u"XCOO", m_x);
        integer(u"VE3D", m_random.between(0, 4000));
      }
    } else {
      field(u"SG2D");
      // A node has one point and draws nothing; an edge has 2 to 34, 18 on average.
      const int points = rcnm != 130 ? 1 : 2 + m_random.below(33);
      for (int n = 0; n < points; ++n) {
        step();
        integer(u"YCOO", m_y);
        integer(u"XCOO", m_x);
      }
    }
    end();
  }

  // Puts one code and value pair into the field opened last, which must be ATTF, NATF or ATTV.
  void attribute() {
    integer(u"ATTL", m_random.between(1, 400));
    // The count as a constant, so that the remainder takes multiplies, not a division.
    text(u"ATVL", m_values[static_cast<std::size_t>(m_random.below(kAttributeValues))]);
  }

  // A random walk over a chart of about a degree, in units of 1e-7 degree.
  void step() {
    // A point lies at most 20000 units, or 0.002 degree, from the one before on each axis. The
    // position carries over from record to record, so neighbouring records lie close together.
    m_y += m_random.between(-20000, 20000);
    m_x += m_random.between(-20000, 20000);
  }

  void begin() {
    m_writer.addRecord();
    m_writer.addField(literal(u"0001"));
    // The increment comes before the mask, so the first record is 1, and the number after 65535 is
    // 0. This keeps it within the two bytes of b12.
    check(m_writer.setIntField(static_cast<std::int32_t>(++m_recordId & 0xFFFF)));
  }
  void end() { check(m_writer.writeRecord()); }
  // Tags and labels come as literals: their views are made with the length the compiler
  // knows, not by counting code units at every value.
  template <std::size_t N>
  static constexpr std::u16string_view literal(const char16_t (&text)[N]) {
    // N counts the terminating zero, so u"RCNM" has N = 5 and gives a view of 4 units; u"" gives
    // an empty one.
    return std::u16string_view(text, N - 1);
  }
  template <std::size_t N>
  void field(const char16_t (&tag)[N]) {
    m_writer.addField(literal(tag));
  }
  template <std::size_t N>
  void integer(const char16_t (&label)[N], std::int32_t value) {
    integer(literal(label), value);
  }
  // Takes labels that are already views, as in the loops over lists of labels; the literal form
  // above ends here too.
  void integer(std::u16string_view label, std::int32_t value) {
    check(m_writer.setIntSubfield(label, 0, value));
  }
  template <std::size_t N>
  void real(const char16_t (&label)[N], double value) {
    check(m_writer.setFloatSubfield(literal(label), 0, value));
  }
  template <std::size_t N, std::size_t M>
  void text(const char16_t (&label)[N], const char16_t (&value)[M]) {
    check(m_writer.setStringSubfield(literal(label), 0, literal(value)));
  }
  template <std::size_t N>
  void text(const char16_t (&label)[N], std::u16string_view value) {
    check(m_writer.setStringSubfield(literal(label), 0, value));
  }
  // A record name: record name byte and a 32-bit record identifier (longer names append
  // an update count).
  template <std::size_t N>
  void binary(const char16_t (&label)[N], std::size_t length) {
    // One buffer serves every name, so a call allocates only when the length outgrows it. The
    // length must be at least 1 for the leading byte.
    m_name.resize(length);
    m_name[0] = m_random.chance(50) ? 120 : 130;
    // between(1, 1 + m_spatialId + 100), whose bound changes with each spatial record.
    const auto id = static_cast<std::uint32_t>(
        1 + m_random.belowUnknown(static_cast<std::uint32_t>(m_spatialId + 101)));
    // Every byte set in one pass: the identifier's four, zeros after them.
    for (std::size_t i = 1; i < length; ++i) {
      // Least significant byte first: 300 is 0x012C and becomes 2C 01 00 00. The test on i also
      // keeps the shift at 24 or less, since shifting a 32-bit value by 32 is undefined.
      m_name[i] = i < 5 ? static_cast<std::uint8_t>(id >> (8 * (i - 1))) : 0;
    }
    check(m_writer.setBinarySubfield(literal(label), 0, m_name));
  }
  // The writer's calls report success as 1; any other result ends the run with an exception, so no
  // refused value goes unnoticed.
  void check(std::int32_t result) {
    if (result != 1) throw std::runtime_error("writer refused a value");
  }

  ISO8211Writer& m_writer;
  Random m_random;
  std::vector<std::u16string> m_values;
  std::vector<std::uint8_t> m_name;
  std::uint32_t m_recordId = 0;
  std::int32_t m_featureId = 0;
  // Also bounds the identifiers that binary() draws: at 0 they run from 1 to 101, so a pointer may
  // name a record that comes later.
  std::int32_t m_spatialId = 0;
  // The walk starts at 38.9 degrees north, 76.4 degrees west.
  std::int32_t m_y = 389000000;
  std::int32_t m_x = -764000000;
};

}  // namespace

S57LikeStats writeS57Like(const std::string& path, std::uint64_t targetBytes, std::uint64_t seed) {
  ISO8211Writer writer;
  // The descriptions are complete before create() opens the file and before the first record.
  defineFields(writer);
  // Each byte of the path becomes one UTF-16 unit, which is right for ASCII paths only.
  if (writer.create(std::u16string(path.begin(), path.end())) != 1) {
    throw std::runtime_error("cannot create " + path);
  }
  Generator generator(writer, seed);
  S57LikeStats stats;
  generator.dataSetRecords();
  stats.records = 2;
  // The size is tested before each record, so the file can pass the target by part of its last
  // record, and a target of 0 still leaves the two data set records.
  while (writer.getBytesWritten() < targetBytes) {
    generator.nextRecord();
    ++stats.records;
  }
  stats.bytes = writer.getBytesWritten();
  writer.close();
  return stats;
}

}  // namespace bench
