// libFuzzer target: the reader's framing of records against a plain model of the framing
// rules. The input becomes a file (as it is, after a fixed sound DDR, or as records built
// from it), read by DataDescriptiveFile::ReadRecord; the model frames the same bytes and
// reads each data record's fields from its directory digits (or, after an R leader, from
// the R record's). Every record, its fields, the error text and the end state must agree;
// the first difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/records/LogicalRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void differ(const char* what, std::size_t record) {
  std::fprintf(stderr, "framing differs at record %zu: %s\n", record, what);
  fuzzing::fail("the framing differs from the rules");
}

std::string digits(std::uint64_t value, int width) {
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return s;
}

struct FieldImage {
  std::string tag;
  std::string content;  // terminator included
};

// A record laid out as a writer lays it out, its numbers cut to their widths.
std::string recordImage(char id, const std::vector<FieldImage>& fields, int lw, int pw, int tw,
                        bool zeroLength, std::size_t padding) {
  std::string directory;
  std::string area;
  for (const auto& f : fields) {
    std::string tag = f.tag;
    tag.resize(static_cast<std::size_t>(tw), ' ');
    directory += tag + digits(f.content.size(), lw) + digits(area.size(), pw);
    area += f.content;
  }
  directory += '\x1e';
  area += std::string(padding, ' ');
  const std::size_t base = 24 + directory.size();
  std::string leader = zeroLength ? "00000" : digits(base + area.size(), 5);
  leader += ' ';
  leader += id;
  leader += "   ";
  leader += id == 'L' ? "09" : "  ";
  leader += digits(base, 5) + " ! " + std::to_string(lw % 10) + std::to_string(pw % 10) + "0" +
            std::to_string(tw % 10);
  return leader + directory + area;
}

const std::string& soundDdr() {
  static const std::string ddr =
      recordImage('L',
                  {{"0000", "0000;&   file control\x1e"},
                   {"0001", "0100;&   record id\x1f\x1f(b12)\x1e"},
                   {"FRID", "1600;&   feature\x1fRCNM!RCID\x1f(b11,b14)\x1e"},
                   {"ATTF", "2600;&   attributes\x1f*ATTL!ATVL\x1f(b12,A)\x1e"}},
                  3, 4, 4, false, 0);
  return ddr;
}

// Reads input bytes one at a time; zeros once they run out.
struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  bool done() const { return p >= end; }
  std::uint8_t byte() { return p < end ? *p++ : 0; }
};

// Records described by the input: per record a header (leader identifier, record length
// 00000 or not, padding, patches), an entry map, a field count, each field's tag and
// content, then the patches (offset and XOR) that damage the laid-out record.
std::string builtRecords(Reader in) {
  static const char* const kTags[] = {"0001", "FRID", "ATTF", "VRPT", "SG2D", "NAME"};
  std::string out;
  for (int r = 0; r < 64 && !in.done(); ++r) {
    const std::uint8_t head = in.byte();
    const std::uint8_t map = in.byte();
    char id = "DDRX"[head & 3];
    if (id == 'X') id = static_cast<char>(in.byte());
    const bool zeroLength = (head & 4) != 0;
    const std::size_t padding = (head & 8) != 0 ? in.byte() % 16 : 0;
    const int patches = (head >> 4) & 3;
    int lw = 1 + (map & 7);
    int pw = 1 + ((map >> 3) & 7);
    int tw = 4;
    if ((map >> 6) == 2) tw = 3;
    if ((map >> 6) == 3) tw = in.byte() % 10;
    const int count = in.byte() % 40;
    std::vector<FieldImage> fields;
    for (int i = 0; i < count && !in.done(); ++i) {
      const std::uint8_t t = in.byte();
      FieldImage f;
      if (t < 6 * 40) {
        f.tag = kTags[t % 6];
      } else {
        for (int k = 0; k < 4; ++k)
          f.tag += static_cast<char>(in.byte());
      }
      const std::size_t n = in.byte() % 48;
      for (std::size_t k = 0; k < n && !in.done(); ++k)
        f.content += static_cast<char>(in.byte());
      f.content += '\x1e';
      fields.push_back(std::move(f));
    }
    std::string image = recordImage(id, fields, lw, pw, tw, zeroLength, padding);
    for (int k = 0; k < patches; ++k) {
      const std::size_t at = (in.byte() | std::size_t{in.byte()} << 8) % image.size();
      image[at] = static_cast<char>(image[at] ^ in.byte());
    }
    out += image;
  }
  return out;
}

// ---- the framing rules, plainly ----

std::int64_t number(const std::uint8_t* p, int width) {
  return ISO8211::readNumber(p, width);
}

bool isPadding(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0x1e && p[i] != ' ' && p[i] != 0) return false;
  }
  return true;
}

struct Framed {
  std::size_t offset;
  std::int64_t length;
  bool descriptive;
  bool reused;  // the field area of an R record's directory
};

// The length a record with its own leader and directory occupies, or 0 when it is damaged.
std::int64_t frameOwn(const std::uint8_t* p, std::size_t left, std::int64_t& baseOut) {
  if (left < 24) return 0;
  const std::int64_t recordLength = number(p, 5);
  const std::int64_t base = number(p + 12, 5);
  if (recordLength < 0 || base < 0) return 0;
  if (p[6] == 'L' && number(p + 10, 2) < 0) return 0;
  if (number(p + 20, 2) < 0 || number(p + 23, 1) < 0) return 0;
  const int lw = p[20] - '0';
  const int pw = p[21] - '0';
  const int tw = p[23] - '0';
  const int entrySize = lw + pw + tw;
  if (entrySize == 0 || tw < 1 || tw > 7) return 0;
  const auto l = static_cast<std::int64_t>(left);
  if (base < 24 || base > l || (recordLength != 0 && base > recordLength)) return 0;
  const std::int64_t entries = (base - 25) / entrySize;
  std::int64_t span = base;
  std::int64_t fieldBytes = 0;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = p + 24 + i * entrySize + tw;
    const std::int64_t length = number(e, lw);
    const std::int64_t position = number(e + lw, pw);
    if (length < 0 || position < 0 || base + position + length > l) return 0;
    span = std::max(span, base + position + length);
    fieldBytes += std::max<std::int64_t>(length, 1);
  }
  const std::int64_t length = recordLength != 0 ? std::max(recordLength, span) : span;
  if (length > l || fieldBytes > length - base) return 0;
  baseOut = base;
  return length;
}

// Every record the rules frame, and whether reading then ends cleanly.
std::vector<Framed> frameAll(const std::uint8_t* file, std::size_t size, bool& cleanEnd) {
  std::vector<Framed> records;
  std::size_t pos = 0;
  bool reuse = false;
  std::int64_t reusedLength = 0;
  cleanEnd = true;
  while (pos < size) {
    const std::uint8_t* p = file + pos;
    const std::size_t left = size - pos;
    std::int64_t length = 0;
    std::int64_t base = 0;
    if (reuse) {
      length =
          reusedLength > 0 && reusedLength <= static_cast<std::int64_t>(left) ? reusedLength : 0;
      // Only NULs and blanks: no record, but where a writer stopped.
      if (length > 0 &&
          std::all_of(p, p + length, [](std::uint8_t c) { return c == 0 || c == ' '; }))
        length = 0;
    } else if (records.empty() && left >= 24 && p[6] != 'L') {
      length = 0;  // the first record must be the DDR
    } else {
      length = frameOwn(p, left, base);
    }
    if (length <= 0) {
      // A short tail of padding after the DDR and its records, no longer than a leader.
      cleanEnd = !records.empty() && left < 24 && isPadding(p, left);
      break;
    }
    const bool descriptive = !reuse && p[6] == 'L';
    records.push_back({pos, length, descriptive, reuse});
    if (!reuse && !descriptive && p[6] == 'R') {
      reuse = true;
      reusedLength = length - base;
    }
    pos += static_cast<std::size_t>(length);
  }
  return records;
}

// ---- what a file gives ----

struct FieldState {
  char tag[8];
  std::int64_t data;  // from the mapping
  std::int32_t length;
  bool operator==(const FieldState& o) const {
    return std::memcmp(tag, o.tag, sizeof tag) == 0 && data == o.data && length == o.length;
  }
};

struct RecordState {
  std::int64_t leader = -1;
  std::int32_t length = 0;
  int numFields = 0;
  std::vector<FieldState> fields;
  bool operator==(const RecordState& o) const {
    return leader == o.leader && length == o.length && numFields == o.numFields &&
           fields == o.fields;
  }
};

std::vector<FieldState> fieldsOf(const ISO8211::LogicalRecord& r, const std::uint8_t* view) {
  std::vector<FieldState> out;
  for (int i = 0; i < r.getFieldCount(); ++i) {
    const ISO8211::Field& field = *r.getField(i);
    FieldState s{};
    std::memcpy(s.tag, field.getTag(), sizeof s.tag);
    s.data = field.getData() == nullptr ? -1 : field.getData() - view;
    s.length = field.getLength();
    out.push_back(s);
  }
  return out;
}

// The fields the directory of the leader at `leader` gives a record whose field area begins
// at `area` (the leader's own, or that of a record reusing it): its digits read plainly,
// each tag up to its first NUL.
std::vector<FieldState> directoryFields(const std::uint8_t* leader, const std::uint8_t* area,
                                        const std::uint8_t* view) {
  const std::int64_t base = number(leader + 12, 5);
  const int lw = leader[20] - '0';
  const int pw = leader[21] - '0';
  const int tw = leader[23] - '0';
  const std::int64_t entries = (base - 25) / (lw + pw + tw);
  std::vector<FieldState> out;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = leader + 24 + i * (lw + pw + tw);
    FieldState s{};
    for (int k = 0; k < tw && e[k] != 0; ++k)
      s.tag[k] = static_cast<char>(e[k]);
    s.length = static_cast<std::int32_t>(number(e + tw, lw));
    s.data = area + number(e + tw + lw, pw) - view;
    out.push_back(s);
  }
  return out;
}

RecordState stateOf(const ISO8211::LogicalRecord& r, const std::uint8_t* view, bool withFields) {
  RecordState s;
  s.leader = r.getLeader() == nullptr ? -1 : r.getLeader() - view;
  s.length = r.get_RecordLength();
  s.numFields = r.get_numFields();
  if (withFields) s.fields = fieldsOf(r, view);
  return s;
}

void compare(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  bool cleanEnd = true;
  const std::vector<Framed> expected = frameAll(bytes, size, cleanEnd);

  ISO8211::DataDescriptiveFile file;
  if (!file.Open(fuzzing::widen(path))) differ("the file does not open", 0);
  const std::uint8_t* view = file.getView();
  if (view == nullptr) return;  // nothing mapped: nothing to compare

  bool ok = file.getRecordNumber() == 1;
  std::size_t reusedLeader = 0;  // the offset of the R record
  for (std::size_t i = 0; ok; ++i) {
    if (i >= expected.size()) differ("a record the rules do not frame", i);
    const Framed& want = expected[i];
    if (file.getRecordNumber() != i + 1 || file.getRecordOffset() != want.offset)
      differ("the record's offset", i);
    const RecordState got = want.descriptive ? stateOf(file.getDataDescriptiveRecord(), view, false)
                                             : stateOf(file.getCurrentDataRecord(), view, true);
    if (got.length != want.length) differ("the record's framed length", i);
    const std::size_t leader = want.reused ? reusedLeader : want.offset;
    if (got.leader != static_cast<std::int64_t>(leader)) differ("the record's leader", i);
    if (!want.descriptive) {
      if (!want.reused && bytes[want.offset + 6] == 'R') reusedLeader = want.offset;
      const std::uint8_t* area = want.reused
                                     ? view + want.offset
                                     : view + want.offset + number(bytes + want.offset + 12, 5);
      if (got.fields != directoryFields(view + leader, area, view))
        differ("the data record's fields are not those its directory gives", i);
    }
    ok = file.ReadRecord();
  }
  if (file.getRecordNumber() != expected.size()) differ("the number of records", expected.size());
  if (file.getLastError().empty() != cleanEnd) {
    std::fprintf(stderr, "error: \"%s\"\n", file.getLastError().c_str());
    differ("the end: clean or damaged", expected.size());
  }
  if (!cleanEnd && file.getCurrentDataRecord().get_numFields() != 0)
    differ("a damaged record leaves fields", expected.size());
  if (file.ReadRecord()) differ("reading goes on after the end", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const fuzzing::ScratchFile scratch("framing");
  // The first byte chooses the layout: the bytes as a file, records after a sound DDR, or
  // records built from the bytes after a sound DDR.
  std::string file;
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  if (mode == 0) {
    file.assign(reinterpret_cast<const char*>(rest), restSize);
  } else if (mode == 1) {
    file = soundDdr() + std::string(reinterpret_cast<const char*>(rest), restSize);
  } else {
    file = soundDdr() + builtRecords({rest, rest + restSize});
  }
  if (file.empty()) return 0;
  const Bytes bytes(file.begin(), file.end());
  fuzzing::writeFile(scratch.path(), bytes.data(), bytes.size());
  compare(scratch.path(), bytes.data(), bytes.size());
  return 0;
}
