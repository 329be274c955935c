// libFuzzer target: the reader's one-pass framing of data records against the checked way.
// The input becomes a file (as it is, after a fixed sound DDR, or as records built from
// it), which is read three ways:
//   - DataDescriptiveFile::ReadRecord as it is (most data records take the one pass);
//   - a second file whose data record is handed field objects of another kind before every
//     record the one pass would frame with fields, which sends it to the checked way;
//   - a plain model of the framing rules, with each data record's fields taken by
//     LogicalRecord::attach and readFields on the same bytes.
// Every record, its fields, the error text and the end state must agree; the first
// difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "iso8211/records/LogicalRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A field object of another kind than the reader's own.
struct ForeignField : ISO8211::Field {};

[[noreturn]] void differ(const char* what, std::size_t record) {
  std::fprintf(stderr, "framing differs at record %zu: %s\n", record, what);
  fuzzing::fail("the one-pass framing differs from the checked way");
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
  for (const auto& f : r.m_fields) {
    if (!f) {
      out.push_back({{}, -1, -1});
      continue;
    }
    const ISO8211::Field& field = *f;
    if (typeid(field) != typeid(ISO8211::Field)) differ("a field object of another kind", 0);
    FieldState s{};
    std::memcpy(s.tag, field.m_tag, sizeof s.tag);
    s.data = field.m_data == nullptr ? -1 : field.m_data - view;
    s.length = field.m_length;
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

struct Step {
  bool ok;
  std::uint32_t number;
  std::uint32_t offset;
  std::string error;
  RecordState ddr;
  RecordState data;
  bool operator==(const Step& o) const {
    return ok == o.ok && number == o.number && offset == o.offset && error == o.error &&
           ddr == o.ddr && data == o.data;
  }
};

Step stepOf(ISO8211::DataDescriptiveFile& file, bool ok) {
  const std::uint8_t* view = file.getView();
  return {ok,
          file.getRecordNumber(),
          file.getRecordOffset(),
          file.getLastError(),
          stateOf(file.getDataDescriptiveRecord(), view, false),
          stateOf(file.getCurrentDataRecord(), view, true)};
}

// The number of directory entries with which the one pass would fill fields for the record
// at p, 0 when it would not reach its directory loop.
std::size_t onePassEntries(const std::uint8_t* p, std::size_t left) {
  if (left < 24 || p[6] == 'L' || p[6] == 'R') return 0;
  const std::int64_t recordLength = number(p, 5);
  const std::int64_t base = number(p + 12, 5);
  if (recordLength < 0 || base < 0) return 0;
  const int lw = p[20] - '0';
  const int pw = p[21] - '0';
  if (lw < 1 || lw > 4 || pw < 1 || pw > 4 || p[23] != '4') return 0;
  if (base <= 24 || base > static_cast<std::int64_t>(left)) return 0;
  if (recordLength != 0 && base > recordLength) return 0;
  return static_cast<std::size_t>((base - 25) / (4 + lw + pw));
}

void compare(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  bool cleanEnd = true;
  const std::vector<Framed> expected = frameAll(bytes, size, cleanEnd);

  ISO8211::DataDescriptiveFile fast;
  ISO8211::DataDescriptiveFile checked;
  const std::u16string path16 = fuzzing::widen(path);
  if (!fast.Open(path16)) differ("the file does not open", 0);
  if (!checked.Open(path16)) differ("the file does not open the second time", 0);
  const std::uint8_t* view = fast.getView();
  if (view == nullptr) return;  // nothing mapped: nothing to compare
  ISO8211::LogicalRecord reference;

  bool ok = fast.getRecordNumber() == 1;
  bool okChecked = checked.getRecordNumber() == 1;
  bool reuse = false;
  for (std::size_t i = 0;; ++i) {
    Step a = stepOf(fast, ok);
    Step b = stepOf(checked, okChecked);
    if (!(a == b)) differ("the second file, read the checked way, gives another record", i);
    if (!ok) break;
    if (i >= expected.size()) differ("a record the rules do not frame", i);
    const Framed& want = expected[i];
    if (a.number != i + 1 || a.offset != want.offset) differ("the record's offset", i);
    const RecordState& framed = want.descriptive ? a.ddr : a.data;
    if (framed.length != want.length) differ("the record's framed length", i);
    if (framed.leader != (want.reused ? a.data.leader : static_cast<std::int64_t>(want.offset)))
      differ("the record's leader", i);
    if (!want.descriptive) {
      // attach with the framed length, then readFields, on the same bytes.
      std::uint8_t* start = const_cast<std::uint8_t*>(view) + want.offset;
      reference.attach(start, want.reused, static_cast<std::int32_t>(want.length));
      reference.readFields();
      const RecordState ref = stateOf(reference, view, true);
      if (!(ref == a.data)) differ("the data record's fields are not those attach gives", i);
      if (!want.reused && start[6] == 'R') reuse = true;
    }

    // The next record: the checked file takes it the checked way.
    const std::size_t next = want.offset + static_cast<std::size_t>(want.length);
    if (!reuse && next < size) {
      const std::size_t entries = onePassEntries(bytes + next, size - next);
      if (entries > 0) {
        auto& fields = checked.getCurrentDataRecord().m_fields;
        fields.clear();
        // At least 32, so that no fields parked by count are swapped in.
        for (std::size_t k = 0; k < std::max<std::size_t>(entries, 32); ++k)
          fields.push_back(std::make_unique<ForeignField>());
      }
    }
    ok = fast.ReadRecord();
    okChecked = checked.ReadRecord();
  }
  if (fast.getRecordNumber() != expected.size()) differ("the number of records", expected.size());
  if (fast.getLastError().empty() != cleanEnd) {
    std::fprintf(stderr, "error: \"%s\"\n", fast.getLastError().c_str());
    differ("the end: clean or damaged", expected.size());
  }
  if (!cleanEnd && fast.getCurrentDataRecord().get_numFields() != 0)
    differ("a damaged record leaves fields", expected.size());
  if (fast.ReadRecord() || checked.ReadRecord()) differ("reading goes on after the end", 0);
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
