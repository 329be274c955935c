#pragma once
// Builds ISO 8211 bytes in tests: leaders, directories, records and temporary files.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

constexpr char FT = 0x1E;  // field terminator
constexpr char UT = 0x1F;  // unit terminator

inline Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline std::string digits(long value, int width) {
  std::string s = std::to_string(value);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

struct FieldBytes {
  std::string tag;
  std::string content;  // terminator included
};

// A whole record: leader, directory, field area. Sizes are the entry-map digits.
inline std::string record(char leaderIdentifier, const std::vector<FieldBytes>& fields,
                          int sizeOfFieldLength = 3, int sizeOfFieldPosition = 4,
                          int sizeOfFieldTag = 4, const std::string& fieldControlLength = "09",
                          bool zeroRecordLength = false) {
  std::string directory;
  std::string area;
  for (const auto& f : fields) {
    directory += f.tag.substr(0, sizeOfFieldTag);
    directory += digits(static_cast<long>(f.content.size()), sizeOfFieldLength);
    directory += digits(static_cast<long>(area.size()), sizeOfFieldPosition);
    area += f.content;
  }
  directory += FT;
  const long base = 24 + static_cast<long>(directory.size());
  const long length = base + static_cast<long>(area.size());
  std::string leader = zeroRecordLength ? "00000" : digits(length, 5);
  leader += ' ';
  leader += leaderIdentifier;
  leader += "   ";
  leader += leaderIdentifier == 'D' || leaderIdentifier == 'R' ? "  " : fieldControlLength;
  leader += digits(base, 5);
  leader += "   ";
  leader += std::to_string(sizeOfFieldLength) + std::to_string(sizeOfFieldPosition) + "0" +
            std::to_string(sizeOfFieldTag);
  return leader + directory + area;
}

// A field description of the DDR: field controls, name, descriptor, formats, terminator.
inline std::string description(const std::string& fieldControls, const std::string& name,
                               const std::string& arrayDescriptor, const std::string& formats) {
  std::string s = fieldControls + name + UT + arrayDescriptor;
  if (!formats.empty()) s += UT + formats;
  return s + FT;
}

// A temporary file that removes itself.
class TempFile {
 public:
  explicit TempFile(const std::string& contents = std::string(), const char* suffix = ".000") {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir ? dir : "/tmp") + "/iso8211-test-XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), static_cast<int>(std::string(suffix).size()));
    if (fd >= 0) close(fd);
    m_path = name.data();
    write(contents);
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(const std::string& contents) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  std::string read() const {
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string& path() const { return m_path; }
  std::u16string path16() const { return std::u16string(m_path.begin(), m_path.end()); }

 private:
  std::string m_path;
};

// The corpus of real files, or an empty path when it is absent (tests then skip).
inline std::filesystem::path corpusDir() {
#ifdef ISO8211_CORPUS_DIR
  std::filesystem::path p(ISO8211_CORPUS_DIR);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return p;
#endif
  return {};
}

// A path as the reader takes it (the corpus paths are ASCII).
inline std::u16string hostPath(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// Every ISO 8211 file of the corpus (by their extensions), sorted.
inline std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  auto dir = corpusDir();
  if (dir.empty()) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension().string();
    if (ext == ".md") continue;
    files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The DDR lookup as the format defines it: a cyclic search from a cursor, which stays on
// a match; what the library's indexed lookups must reproduce, cursor included.
struct CyclicSearch {
  std::vector<std::string> tags;
  std::size_t cursor = 0;
  int find(const std::string& tag) {
    for (std::size_t n = 0; n < tags.size(); ++n) {
      if (cursor >= tags.size()) cursor = 0;
      if (tags[cursor] == tag) return static_cast<int>(cursor);
      ++cursor;
    }
    return -1;
  }
};

}  // namespace fixtures
