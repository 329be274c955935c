/*
 * Carries one file through opening, mapping, growing and release, with the descriptor, m_size and
 * the view as shared state. A read open checks the file and sets m_size, leaving the view to a
 * later MapView; a read-copy open loads the bytes into m_copy and closes the descriptor. A write
 * open makes a new file and maps it at once through resizeRounded and Resize, which Grow also
 * uses. Refusals go through fail, which stores the text for the caller. Open begins with Close, so
 * one object can serve several files in turn.
 */
#include "iso8211/bytes/MemoryMap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "iso8211/bytes/Utf8Codec.h"

namespace {

std::string describeError(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in `buffer`.
  return strerror_r(error, buffer, sizeof buffer);
}

// A result of 0 with ok false is a failure, not an empty file; errno is left for the caller to
// report.
std::uint64_t fileLength(int fd, bool& ok) {
  struct stat st;
  ok = fstat(fd, &st) == 0;
  return ok ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

MemoryMap::MemoryMap() {
  // sysconf gives -1 when it cannot answer. The value must be a power of two, because roundUp uses
  // it as a bit mask.
  const long pageSize = sysconf(_SC_PAGESIZE);
  m_granularity = pageSize > 0 ? static_cast<std::uint32_t>(pageSize) : 4096u;
}

MemoryMap::~MemoryMap() {
  Close();
}

// An error of 0 leaves out the system's text. The result is false so that callers can record and
// return in one statement.
bool MemoryMap::fail(const char* what, int error) {
  m_lastFailure = what;
  if (error != 0) {
    m_lastFailure += ": ";
    m_lastFailure += describeError(error);
  }
  return false;
}

std::uint64_t MemoryMap::roundUp(std::uint64_t value) const {
  // With a granularity of 4096 the mask is 4095: 1 becomes 4096, 4096 stays, 4097 becomes 8192.
  const std::uint64_t mask = static_cast<std::uint64_t>(m_granularity) - 1;
  return (value + mask) & ~mask;
}

bool MemoryMap::Open(std::u16string_view fileName, int mode, std::uint64_t size) {
  Close();
  m_lastFailure.clear();
  const std::string path = ISO8211::Utf8Codec::encode(fileName);
  bool ok = false;
  if (mode != kModeRead && mode != kModeWrite && mode != kModeReadCopy) {
    fail("the mode is neither read nor write");
  } else if (path.empty()) {
    fail("the file name is empty");
  } else if (path.find('\0') != std::string::npos) {
    // c_str() would end at the NUL, and a file of a shorter name would be opened instead.
    fail("the file name holds a NUL character");
  } else if (mode == kModeRead || mode == kModeReadCopy) {
    m_protection = PROT_READ;
    m_mapAccess = MAP_SHARED;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It changes nothing for
    // the regular files that are mapped.
    m_hFile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (m_hFile < 0) {
      fail("open failed", errno);
    } else if (fstat(m_hFile, &st) != 0) {
      fail("fstat failed", errno);
    } else if (!S_ISREG(st.st_mode)) {
      fail("not a regular file");
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxSize) {
      fail("the file is 4 GiB or larger");
    } else if (size > static_cast<std::uint64_t>(st.st_size)) {
      // Pages past the end of a file raise SIGBUS when touched.
      fail("the size asked for passes the end of the file");
    } else {
      // An empty file gets this far with m_size 0; CreateMapping and readCopy refuse it.
      m_size = size != 0 ? size : static_cast<std::uint64_t>(st.st_size);
      ok = mode == kModeRead ? CreateMapping(true) : readCopy();
    }
  } else {
    m_protection = PROT_READ | PROT_WRITE;
    m_mapAccess = MAP_SHARED;
    const std::uint64_t wanted = size != 0 ? size : m_granularity;
    if (wanted > kMaxSize) {
      fail("the size passes 4 GiB");
    } else if (createFile(path)) {
      m_hMapping = true;
      ok = resizeRounded(wanted);
    }
  }
  if (!ok) {
    const std::string failure = m_lastFailure;
    Discard();
    m_lastFailure = failure;
  }
  return ok;
}

namespace {

// What a directory entry that write mode does not replace is, for the message.
const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool MemoryMap::createFile(const std::string& path) {
  // lstat, so that a symbolic link is judged, and removed, as the link it is.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      const std::string why = std::string("the name is ") + kindOfFile(st.st_mode) +
                              ", which is left as it is: only a regular file or a symbolic "
                              "link is replaced";
      return fail(why.c_str());
    }
    // ENOENT here means that the name vanished after lstat, which is just what was wanted.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return fail("unlink failed", errno);
  } else if (errno != ENOENT) {
    return fail("lstat failed", errno);
  }
  m_hFile = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (m_hFile < 0) {
    const int error = errno;
    return fail(
        error == EEXIST ? "another process gave the name to a new file meanwhile" : "open failed",
        error == EEXIST ? 0 : error);
  }
  if (fstat(m_hFile, &st) != 0) return fail("fstat failed", errno);
  // Device and inode are kept beside the name because the name alone may later lead to another
  // file.
  m_createdPath = path;
  m_createdDevice = static_cast<std::uint64_t>(st.st_dev);
  m_createdInode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

void MemoryMap::Discard() {
  // Taken before Close, which clears m_createdPath. It is empty after a read open, so nothing is
  // then removed.
  const std::string path = std::move(m_createdPath);
  const std::uint64_t device = m_createdDevice;
  const std::uint64_t inode = m_createdInode;
  Close();
  if (path.empty()) return;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_dev) == device &&
      static_cast<std::uint64_t>(st.st_ino) == inode) {
    unlink(path.c_str());
  }
}

bool MemoryMap::readCopy() {
  if (m_size == 0) return fail("the file is empty");
  m_copy.reset(new (std::nothrow) std::uint8_t[m_size]);
  if (!m_copy) return fail("there is not enough memory for a copy of the file");
  std::uint64_t done = 0;
  while (done < m_size) {
    // At most 1 GiB is asked for per call. A short read only advances done, and the next pass goes
    // on from there.
    const std::uint64_t chunk = std::min<std::uint64_t>(m_size - done, 1u << 30);
    const ssize_t n = pread(m_hFile, m_copy.get() + done, chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read failed", errno);
    if (n == 0) break;  // cut by another process meanwhile: the file ends here now
    done += static_cast<std::uint64_t>(n);
  }
  if (done == 0) return fail("the file is empty");
  // The size shrinks to what was really read, so the view never covers unfilled bytes of the copy.
  m_size = done;
  ::close(m_hFile);
  m_hFile = -1;
  m_hMapping = true;
  return true;
}

void MemoryMap::releaseView() {
  // A view of the copy points into memory that m_copy owns, so it must not be passed to munmap.
  if (m_view != nullptr && !m_copy) munmap(m_view, m_mappedLength);
  m_view = nullptr;
  m_mappedLength = 0;
}

void MemoryMap::Close() {
  // Must come before m_copy is reset: without the copy, releaseView would take the heap pointer
  // for a mapping and unmap it.
  releaseView();
  m_copy.reset();
  if (m_hFile >= 0) {
    ::close(m_hFile);
    m_hFile = -1;
  }
  m_hMapping = false;
  m_protection = 0;
  m_mapAccess = 0;
  m_size = 0;
  // With the name forgotten, a later Discard cannot remove a file that was closed normally.
  m_createdPath.clear();
}

bool MemoryMap::CloseAt(std::uint32_t length) {
  m_lastFailure.clear();
  releaseView();
  bool ok = false;
  if (m_hFile < 0 || (m_protection & PROT_WRITE) == 0) {
    fail("the file is not open for writing");
  } else {
    // This sets ok, which stays true when the file already has the wanted length and no cut is
    // needed.
    const std::uint64_t current = fileLength(m_hFile, ok);
    if (!ok) {
      fail("fstat failed", errno);
    } else if (length > current) {
      ok = fail("the file is shorter than the length to cut it to");
    } else if (length < current && ftruncate(m_hFile, static_cast<off_t>(length)) != 0) {
      ok = fail("ftruncate failed", errno);
    }
  }
  // Close leaves m_lastFailure alone, so the reason for a failed cut can still be read.
  Close();
  return ok;
}

bool MemoryMap::CreateMapping(bool closeFile) {
  // The descriptor is the mapping object here: it stays open whatever closeFile says, so
  // that MapView can map it.
  static_cast<void>(closeFile);
  if (m_hFile < 0) return fail("no file is open");
  if (m_size == 0) return fail("the file is empty");
  m_hMapping = true;
  return true;
}

bool MemoryMap::MapView() {
  releaseView();
  // Tested before the descriptor, which read-copy mode has already closed.
  if (m_copy) {
    m_view = m_copy.get();
    return true;
  }
  const std::uint64_t length = m_size & kMaxSize;
  if (!m_hMapping || m_hFile < 0) return fail("no mapping has been made");
  if (length == 0) return fail("the file is empty");
  void* view = mmap(nullptr, length, m_protection, m_mapAccess, m_hFile, 0);
  if (view == MAP_FAILED) return fail("mmap failed", errno);
  m_view = static_cast<std::uint8_t*>(view);
  m_mappedLength = length;
  return true;
}

bool MemoryMap::Resize(std::uint32_t newSize) {
  m_lastFailure.clear();
  if (m_hFile < 0 || (m_protection & PROT_WRITE) == 0) {
    return fail("the file is not open for writing");
  }
  // With m_size 8192 and a granularity of 4096, a newSize of 0 gives 12288. The sum is 64-bit, so
  // it cannot wrap before the limit check.
  const std::uint64_t target = newSize != 0 ? newSize : m_size + m_granularity;
  if (target > kMaxSize) return fail("the size would pass 4 GiB");
  bool ok = false;
  const std::uint64_t current = fileLength(m_hFile, ok);
  if (!ok) return fail("fstat failed", errno);

  if (target > current) {
    // Extending past RLIMIT_FSIZE would raise SIGXFSZ, so the limit is checked first;
    // posix_fallocate reserves the blocks, so a full disk is ENOSPC here rather than
    // SIGBUS on the first write into a new page.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        target > static_cast<std::uint64_t>(limit.rlim_cur)) {
      const std::string why = "it would pass the file-size limit of " +
                              std::to_string(limit.rlim_cur) + " bytes (RLIMIT_FSIZE)";
      return fail(why.c_str());
    }
    // The error is the return value; posix_fallocate does not set errno.
    const int error = posix_fallocate(m_hFile, 0, static_cast<off_t>(target));
    if (error != 0) {
      bool known = false;
      // A failed reservation may have lengthened the file already, so it is cut back to its
      // earlier length.
      if (fileLength(m_hFile, known) != current && known) {
        static_cast<void>(ftruncate(m_hFile, static_cast<off_t>(current)));
      }
      if (error == ENOSPC) return fail("no space left on the device");
      if (error == EFBIG) return fail("it would pass the largest file the file system holds");
      return fail("posix_fallocate failed", error);
    }
  }

  // The new view is mapped before the old one is released, so a failure keeps the old.
  void* view = mmap(nullptr, target, m_protection, m_mapAccess, m_hFile, 0);
  if (view == MAP_FAILED) {
    // Saved first, because the ftruncate below may change errno.
    const int error = errno;
    if (target > current) static_cast<void>(ftruncate(m_hFile, static_cast<off_t>(current)));
    return fail("mmap failed", error);
  }
  // Both views exist at this point, so the new one lies at another address: pointers into the old
  // view are invalid from here on.
  if (m_view != nullptr) munmap(m_view, m_mappedLength);
  m_view = static_cast<std::uint8_t*>(view);
  m_mappedLength = target;
  m_size = target;
  m_hMapping = true;
  // The file is cut only once the longer view is gone, so no remaining view reaches past its end.
  if (target < current && ftruncate(m_hFile, static_cast<off_t>(target)) != 0) {
    return fail("ftruncate failed", errno);
  }
  return true;
}

// At a granularity of 4096, 5000 is tried as 8192 first; under a file-size limit of 6000 that
// fails and 5000 itself is taken. The size must not be 0, which Resize reads as one unit more.
bool MemoryMap::resizeRounded(std::uint64_t size) {
  const std::uint64_t rounded = roundUp(size);
  if (rounded <= kMaxSize && Resize(static_cast<std::uint32_t>(rounded))) return true;
  return rounded != size && size <= kMaxSize && Resize(static_cast<std::uint32_t>(size));
}

std::uint32_t MemoryMap::Grow(std::uint32_t increment) {
  if (increment == 0) increment = m_granularity;
  // Added in 64 bits, so a sum past 4 GiB is seen rather than wrapped. From 8192, an increment of
  // 100 gives 8292, which rounds up to 12288 at a granularity of 4096.
  const std::uint64_t target = (m_size & kMaxSize) + increment;
  if (target > kMaxSize) {
    fail("the size would pass 4 GiB");
    return 0;
  }
  return resizeRounded(target) ? static_cast<std::uint32_t>(m_size) : 0;
}
