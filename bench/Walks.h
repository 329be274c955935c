#pragma once
// The two read walks the benchmark times: every subfield of every record decoded with the
// getter that fits its format, once through the reader facade (Tamsel) and once through
// the layers below it, with no host string made. Both fold every value into the same
// checksum, so a run shows that the two paths read the same values. And records read by
// their offsets, at random.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISO8211 {
class Tamsel;
}

namespace bench {

struct WalkResult {
  std::uint64_t records = 0;
  std::uint64_t fields = 0;
  std::uint64_t subfields = 0;
  std::uint64_t checksum = 0;
  std::uint32_t maxRecordLength = 0;  // bytes, leader included
  std::uint32_t maxFieldsPerRecord = 0;
};

// Both throw std::runtime_error when the file cannot be opened or a record is damaged.
WalkResult walkTamsel(const std::string& path);
// walkTamsel picking each getter from getFormatString, as a host that knows the facade alone
// picks it, instead of from the subfield's plan.
WalkResult walkTamselByFormatString(const std::string& path);
WalkResult walkLayers(const std::string& path);

// Random access through the facade: `lookups` offsets of data records drawn at random
// (from the offsets a walk of the file gave, with `seed`), each record then reached by
// Tamsel::seekRecord and read as walkTamsel reads it. The reader stays open between runs,
// with where each record begins from that walk, so a run costs the records it reads, not
// the file.
class SeekWalk {
 public:
  SeekWalk(const std::string& path, std::size_t lookups, unsigned seed);
  ~SeekWalk();
  std::uint64_t run();  // the checksum of the values read
  std::size_t lookups() const { return m_offsets.size(); }

 private:
  std::unique_ptr<ISO8211::Tamsel> m_reader;
  std::vector<std::uint32_t> m_offsets;
};

}  // namespace bench
