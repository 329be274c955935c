#pragma once
// One file as a single contiguous block of memory: an existing file mapped read-only,
// or a new file mapped read-write that grows while records are appended and is cut to
// its final length when it is closed. The view always starts at file offset 0.
//
// Sizes are 32-bit: a file of 4 GiB or more is refused by Open, and growth that would
// pass 4 GiB fails. Growth never raises a signal: before the file is extended the new
// size is checked against the soft RLIMIT_FSIZE and 4 GiB, and the space is reserved
// with posix_fallocate, so a full disk is a false result rather than SIGBUS. A failed
// growth keeps the old mapping and everything written in it. Sizes are rounded up to the
// granularity, except where only the rounding would pass a limit: the exact size is then
// taken, so that a file whose own bytes fit can always be written.
//
// Write mode replaces only a regular file or a symbolic link of that name (the link
// itself, never its target) and refuses anything else, leaving it as it is.
//
// Another process may truncate a file while it is mapped. Touching the pages it cut off
// raises SIGBUS, and nothing in a mapping can prevent that; read mode 3 reads the file
// into memory once instead, which nothing done to the file afterwards can reach.
//
// POSIX has no mapping object apart from the file: the descriptor stands in for it and
// stays open until Close, in read mode too, so that the view can be mapped again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class MemoryMap {
 public:
  static constexpr int kModeRead = 1;
  static constexpr int kModeWrite = 2;
  static constexpr int kModeReadCopy = 3;  // read mode, from a private copy of the bytes
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFFu;  // sizes are 32-bit

  MemoryMap();
  virtual ~MemoryMap();
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  // Read mode (1) prepares the whole existing file for MapView; size 0 means the file's
  // own size, and a larger size than the file's is refused. Read-copy mode (3) does the
  // same, but reads those bytes into memory at once (as far as the file then reaches, if
  // another process cuts it meanwhile) and closes the file; MapView then shows the copy.
  // Write mode (2) creates or replaces the file, sizes it to `size` rounded up to the
  // granularity (one unit for 0) and maps it. False on any failure: a missing, empty or
  // 4 GiB file, a directory or other non-regular file, a size over the limits, no memory
  // for a copy; getLastFailure() then says what failed. A failed write-mode Open leaves no
  // file of that name behind, and never one it did not make: an existing directory,
  // device, FIFO or socket is refused before anything is removed, and the new file is made
  // only where no file is (O_EXCL, O_NOFOLLOW), so a name that another process takes
  // meanwhile is refused rather than opened.
  virtual bool Open(std::u16string_view fileName, int mode, std::uint64_t size);
  // Releases view, mapping and file; m_size becomes 0. Safe in every state.
  void Close();
  // Close, and in write mode removes the file Open made, unless its name has come to name
  // another file meanwhile. Safe in every state.
  void Discard();
  // Cuts a written file to `length` bytes, then releases everything as Close does. False
  // when the file could not be cut (it is released all the same).
  bool CloseAt(std::uint32_t length);
  bool CreateMapping(bool closeFile);
  bool MapView();
  // Remaps a written file at newSize bytes (0: one granularity unit more), cutting or
  // extending it. False when the size passes RLIMIT_FSIZE or 4 GiB or the space cannot be
  // reserved; the old view and its bytes are then kept.
  bool Resize(std::uint32_t newSize);
  // Grows by at least `increment` bytes (0: one unit), rounded up to the granularity (or
  // exactly, where the rounding alone passes a limit). Returns the new size, or 0 when the
  // file could not grow (the old view is kept).
  std::uint32_t Grow(std::uint32_t increment);

  std::uint8_t* getView() const { return m_view; }
  std::uint64_t getSize() const { return m_size; }
  std::uint32_t getGranularity() const { return m_granularity; }
  // What the last failing operation could not do, e.g. "open failed: No such file or
  // directory", or why growth failed: "it would pass the file-size limit of N bytes
  // (RLIMIT_FSIZE)", "no space left on the device"; empty after a success.
  const std::string& getLastFailure() const { return m_lastFailure; }

 protected:
  std::uint8_t* m_view = nullptr;
  bool m_hMapping = false;  // a mapping of m_size bytes may be made (POSIX has no object)
  int m_hFile = -1;         // the open file descriptor, -1 when none
  int m_protection = 0;     // PROT_READ or PROT_READ | PROT_WRITE
  int m_mapAccess = 0;      // MAP_SHARED flags used for the view
  std::uint32_t m_granularity = 0;
  std::uint64_t m_size = 0;
  std::uint64_t m_mappedLength = 0;  // bytes of the current view, for munmap

 private:
  bool fail(const char* what, int error = 0);
  std::uint64_t roundUp(std::uint64_t value) const;
  // Resize to `size` rounded up to the granularity, or to `size` itself where the rounded
  // size cannot be had.
  bool resizeRounded(std::uint64_t size);
  // Write mode: makes the new file in place of a regular file or symbolic link of that name.
  bool createFile(const std::string& path);
  // Read-copy mode: reads the m_size bytes of the open file into m_copy.
  bool readCopy();
  // Unmaps the view, or lets go of it when it shows the copy.
  void releaseView();
  std::string m_lastFailure;
  std::unique_ptr<std::uint8_t[]> m_copy;  // the file's bytes in read-copy mode
  // The file a write-mode Open made, for Discard: its name, device and inode.
  std::string m_createdPath;
  std::uint64_t m_createdDevice = 0;
  std::uint64_t m_createdInode = 0;
};
