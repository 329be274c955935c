/*
 * Maps files into memory and runs one plain operation over their bytes, a memchr scan or a memcpy.
 * Both functions take their input through ReadMapping, whose constructor either yields a view of
 * at least one byte or throws, so neither tests for an empty file. The copy adds a writable shared
 * mapping of the output.
 */
#include "Floors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The whole file mapped read-only, released with the object.
class ReadMapping {
 public:
  explicit ReadMapping(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    struct stat st {};
    // mmap refuses a length of 0, so an empty file is turned away here.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
      ::close(fd);
      fail("cannot size", path);
    }
    m_size = static_cast<std::size_t>(st.st_size);
    // The mapping stays valid after the descriptor is closed.
    void* view = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) fail("cannot map", path);
    m_view = static_cast<const std::uint8_t*>(view);
  }
  ~ReadMapping() { ::munmap(const_cast<std::uint8_t*>(m_view), m_size); }
  // A copy would unmap the same view twice.
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  const std::uint8_t* data() const { return m_view; }
  std::size_t size() const { return m_size; }

 private:
  const std::uint8_t* m_view = nullptr;
  std::size_t m_size = 0;
};

}  // namespace

std::uint64_t countUnitTerminators(const std::string& path) {
  const ReadMapping input(path);
  const std::uint8_t* p = input.data();
  const std::uint8_t* const end = p + input.size();
  std::uint64_t count = 0;
  while (p < end) {
    const void* hit = std::memchr(p, 0x1F, static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    ++count;
    p = static_cast<const std::uint8_t*>(hit) + 1;
  }
  return count;
}

void copyThroughMapping(const std::string& from, const std::string& to) {
  const ReadMapping input(from);
  ::unlink(to.c_str());
  const int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", to);
  const auto size = static_cast<off_t>(input.size());
  // Space is reserved before mapping because a store to a page past the end of the file, or
  // without disk space, raises SIGBUS instead of returning an error.
  if (::posix_fallocate(fd, 0, size) != 0) {
    ::close(fd);
    fail("cannot reserve", to);
  }
  void* view = ::mmap(nullptr, input.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    fail("cannot map", to);
  }
  std::memcpy(view, input.data(), input.size());
  ::munmap(view, input.size());
  ::close(fd);
}

}  // namespace bench
