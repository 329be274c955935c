#pragma once
// Shared by the fuzz targets and by the regression table of the ordinary tests: a checked
// failure that stops the run, and the scratch file through which the reader targets hand
// their input to the library as a file.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

// The heap bound the README states: reading a file holds at most this many bytes of heap
// per byte of the file, plus the constant.
constexpr std::size_t kBytesPerInputByte = 160;
constexpr std::size_t kConstantBytes = 1024 * 1024;

// A broken invariant of the library: report it and abort, so that libFuzzer keeps the
// input and the regression tests die loudly.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// A file of this process under /dev/shm (tmpfs: no disk traffic), or under TMPDIR when
// /dev/shm is missing. Each target names its own, so targets may share a process.
inline std::string scratchPath(const char* name) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  if (dir == nullptr) dir = "/tmp";
  return std::string(dir) + "/iso8211-fuzz-" + std::to_string(getpid()) + "-" + name;
}

// A scratch file that is removed when the process ends normally.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name) : m_path(scratchPath(name)) {}
  ~ScratchFile() { unlink(m_path.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

inline std::u16string widen(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Replaces the file's contents with the bytes.
inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0, "cannot create the scratch file");
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    check(n > 0, "cannot write the scratch file");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace fuzzing
