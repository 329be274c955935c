/*
 * Runs MemoryMap against real files in the temporary directory, from opening and viewing through
 * growing and cutting to closing. In read mode the view stays null until MapView is called, while
 * a write open gives a view at once, which the write tests fill directly. Resize and CloseAt are
 * expected to fail in both reading modes. Results are checked from several sides: the size and
 * view the map reports, the size on disk, and the bytes read back through the file. Write sizes
 * are expressed in the map's granularity, so the tests do not depend on one page size.
 */
#include "iso8211/bytes/MemoryMap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/Fixtures.h"

namespace {

using fixtures::TempFile;

// Gives 0 when stat fails, so a missing file looks like an empty one; the callers here compare
// with sizes above zero.
std::uint64_t sizeOnDisk(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Adds one less than a unit and lets the division drop the rest: with units of 4096, 5000000
// becomes 1221 units or 5001216. Zero stays zero here, although a write open of size 0 gives one
// unit.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t granularity) {
  return (value + granularity - 1) / granularity * granularity;
}

TEST(MemoryMapOpen, RefusesMissingEmptyAndDirectoryPaths) {
  TempFile empty;
  const auto dir = std::filesystem::temp_directory_path();
  const std::u16string dir16(dir.native().begin(), dir.native().end());
  MemoryMap map;
  EXPECT_FALSE(map.Open(u"/nonexistent/iso8211/none.000", MemoryMap::kModeRead, 0));
  EXPECT_NE(map.getLastFailure().find("No such file"), std::string::npos) << map.getLastFailure();
  EXPECT_FALSE(map.Open(empty.path16(), MemoryMap::kModeRead, 0));
  // The system lets a directory be opened for reading, so this refusal cannot rest on a failing
  // open call alone.
  EXPECT_FALSE(map.Open(dir16, MemoryMap::kModeRead, 0));
  EXPECT_FALSE(map.Open(dir16, MemoryMap::kModeWrite, 0));
  EXPECT_FALSE(map.Open(u"", MemoryMap::kModeRead, 0));
  EXPECT_FALSE(map.Open(empty.path16(), MemoryMap::kModeReadCopy, 0));
  EXPECT_FALSE(map.Open(dir16, MemoryMap::kModeReadCopy, 0));
  // A FIFO would block an open that waits for its writer.
  TempFile fifo;
  // mkfifo fails when the path exists, so whatever is at the path has to go first.
  std::remove(fifo.path().c_str());
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  EXPECT_FALSE(map.Open(fifo.path16(), MemoryMap::kModeRead, 0));
  EXPECT_FALSE(map.Open(fifo.path16(), MemoryMap::kModeWrite, 0));
  EXPECT_NE(map.getLastFailure().find("a FIFO"), std::string::npos) << map.getLastFailure();
  struct stat st;
  EXPECT_TRUE(lstat(fifo.path().c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it is";
  // One map went through all the refused opens, so none of them may leave a view or a size behind.
  EXPECT_EQ(map.getView(), nullptr);
  EXPECT_EQ(map.getSize(), 0u);
}

TEST(MemoryMapOpen, ReadModeMapsTheWholeFileOnceMapViewIsCalled) {
  TempFile file("0123456789");
  MemoryMap map;
  // A size of 0 means the whole file, here 10 bytes.
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeRead, 0));
  EXPECT_EQ(map.getSize(), 10u);
  EXPECT_EQ(map.getView(), nullptr);
  ASSERT_TRUE(map.MapView());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.getView()), 10), "0123456789");
  // A size past the end of the file would map pages that raise SIGBUS.
  EXPECT_FALSE(map.Open(file.path16(), MemoryMap::kModeRead, 11));
}

// The copy is taken at Open: whatever happens to the file afterwards, cut or rewritten,
// the view keeps the bytes it had, which a mapping could not (SIGBUS past a cut).
TEST(MemoryMapOpen, ReadCopyModeKeepsTheBytesOfTheFileAsOpenFoundThem) {
  TempFile file("0123456789");
  MemoryMap map;
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeReadCopy, 0));
  file.write("abc");
  ASSERT_EQ(truncate(file.path().c_str(), 0), 0);
  EXPECT_EQ(map.getSize(), 10u);
  ASSERT_TRUE(map.MapView());
  ASSERT_TRUE(map.MapView()) << "a second MapView shows the same copy";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.getView()), 10), "0123456789");
  EXPECT_FALSE(map.Resize(0));
  EXPECT_FALSE(map.CloseAt(1));
  // CloseAt reports failure in this mode and still closes the map.
  EXPECT_EQ(map.getView(), nullptr);

  EXPECT_FALSE(map.Open(file.path16(), MemoryMap::kModeReadCopy, 0)) << "now empty";
  file.write("0123456789");
  // A size below that of the file limits the copy to its first bytes, here 4 of 10.
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeReadCopy, 4));
  ASSERT_TRUE(map.MapView());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.getView()), map.getSize()), "0123");
  map.Close();
  EXPECT_EQ(map.getView(), nullptr);
  EXPECT_EQ(map.getSize(), 0u);
  EXPECT_EQ(file.read(), "0123456789");
}

TEST(MemoryMapOpen, FileOf4GiBIsRefused) {
  TempFile big;
  // 1 << 32 is 4294967296, one more than 32 bits can hold. The cast comes before the shift because
  // shifting a 32-bit int that far is undefined.
  ASSERT_EQ(truncate(big.path().c_str(), static_cast<off_t>(1) << 32), 0);  // sparse
  MemoryMap map;
  EXPECT_FALSE(map.Open(big.path16(), MemoryMap::kModeRead, 0));
  EXPECT_NE(map.getLastFailure().find("4 GiB"), std::string::npos);
}

TEST(MemoryMapOpen, Utf16PathIsEncodedAsUtf8) {
  const std::string stem =
      std::filesystem::temp_directory_path().string() + "/iso8211-" + std::to_string(getpid());
  // U+00E9 becomes the two bytes C3 A9 and U+20AC the three bytes E2 82 AC. The rest of the path
  // is widened character by character, which suits an ASCII directory name.
  const std::u16string path16 = std::u16string(stem.begin(), stem.end()) + u"-\u00e9\u20ac.000";
  const std::string path = stem + "-\xC3\xA9\xE2\x82\xAC.000";
  {
    MemoryMap map;
    ASSERT_TRUE(map.Open(path16, MemoryMap::kModeWrite, 100));
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
}

TEST(MemoryMapWrite, ReplacesTheFileAndRoundsTheSizeUpToTheGranularity) {
  TempFile file(std::string(100000, 'x'));
  MemoryMap map;
  const std::uint32_t g = map.getGranularity();
  ASSERT_GT(g, 0u);
  EXPECT_EQ(g & (g - 1), 0u) << "a power of two";
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 5000000));
  EXPECT_EQ(map.getSize(), roundUp(5000000, g));
  EXPECT_EQ(sizeOnDisk(file.path()), roundUp(5000000, g));
  EXPECT_EQ(map.getView()[0], 0) << "the old contents are gone";
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 0));
  EXPECT_EQ(map.getSize(), g) << "size 0 gives one unit";
}

TEST(MemoryMapWrite, ReplacesASymbolicLinkAndLeavesItsTargetAsItIs) {
  TempFile target("the target's bytes");
  TempFile link;
  std::remove(link.path().c_str());
  ASSERT_EQ(symlink(target.path().c_str(), link.path().c_str()), 0);
  {
    MemoryMap map;
    ASSERT_TRUE(map.Open(link.path16(), MemoryMap::kModeWrite, 100));
    map.getView()[0] = 'L';
    // Cuts the file to the one byte written; otherwise it would keep its full mapped size and not
    // read back as "L".
    ASSERT_TRUE(map.CloseAt(1));
  }
  struct stat st;
  // lstat looks at the entry itself, so a link that was kept would show here, where stat would
  // follow it to the target.
  ASSERT_EQ(lstat(link.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(link.read(), "L");
  EXPECT_EQ(target.read(), "the target's bytes");
}

TEST(MemoryMapWrite, ResizeAndGrowOfZeroAddOneUnitAndKeepTheBytes) {
  TempFile file;
  MemoryMap map;
  const std::uint32_t g = map.getGranularity();
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 1));
  std::memcpy(map.getView(), "leader", 6);
  // Marks the last byte of the first unit, so a growth that keeps only the start of the file is
  // noticed.
  map.getView()[g - 1] = 0x1E;
  ASSERT_TRUE(map.Resize(0));
  EXPECT_EQ(map.getSize(), 2u * g);
  EXPECT_EQ(map.Grow(0), 3u * g);
  EXPECT_EQ(map.getSize(), 3u * g);
  // 3g + g + 1 is one byte past four units and so becomes five.
  EXPECT_EQ(map.Grow(g + 1), 5u * g) << "rounded up";
  EXPECT_EQ(sizeOnDisk(file.path()), 5u * g);
  EXPECT_EQ(std::memcmp(map.getView(), "leader", 6), 0);
  EXPECT_EQ(map.getView()[g - 1], 0x1E);
  EXPECT_EQ(map.getView()[5u * g - 1], 0) << "new bytes are zero";
}

TEST(MemoryMapWrite, ResizeToASmallerSizeCutsAndKeepsTheBytesBeforeTheCut) {
  TempFile file;
  MemoryMap map;
  const std::uint32_t g = map.getGranularity();
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 3u * g));
  std::memset(map.getView(), 'a', 3u * g);
  // A cut takes the exact size: g + 10 is not rounded up as a growth would be.
  ASSERT_TRUE(map.Resize(g + 10));
  EXPECT_EQ(map.getSize(), g + 10u);
  EXPECT_EQ(sizeOnDisk(file.path()), g + 10u);
  EXPECT_EQ(map.getView()[g + 9], 'a');
  map.Close();
  EXPECT_EQ(file.read(), std::string(g + 10, 'a'));
}

TEST(MemoryMapWrite, GrowthPast4GiBFailsWithoutTouchingTheView) {
  TempFile file;
  MemoryMap map;
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 100));
  map.getView()[0] = 'L';
  std::uint8_t* view = map.getView();
  // The sum must not be formed in 32 bits: with units of 4096, 4096 + 0xFFFFFFF0 would wrap to
  // 4080 and look like a smaller file.
  EXPECT_EQ(map.Grow(0xFFFFFFF0u), 0u);
  EXPECT_EQ(map.getView(), view);
  EXPECT_EQ(map.getSize(), map.getGranularity());
  EXPECT_EQ(map.getView()[0], 'L');
  EXPECT_FALSE(map.Open(file.path16(), MemoryMap::kModeWrite, 0x100000000ull));
}

TEST(MemoryMapWrite, ReadModeCannotBeResized) {
  TempFile file("abc");
  MemoryMap map;
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeRead, 0));
  ASSERT_TRUE(map.MapView());
  EXPECT_FALSE(map.Resize(0));
  EXPECT_EQ(map.Grow(0), 0u);
  EXPECT_FALSE(map.CloseAt(1));
  EXPECT_EQ(file.read(), "abc");
}

// In a child process: RLIMIT_FSIZE would end the process with SIGXFSZ if the file were
// extended past it. The child ignores the signal only as a safety net: a growth must fail
// before it reaches the kernel.
TEST(MemoryMapWrite, GrowthPastTheFileSizeLimitFailsAndKeepsTheWrittenBytes) {
  TempFile file;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Test assertions in the child would not reach the parent, so each check sets a bit and the
    // exit status carries them. _exit also skips destructors, so the child never destroys its copy
    // of the TempFile.
    int code = 0;
    std::signal(SIGXFSZ, SIG_IGN);
    MemoryMap map;
    const std::uint32_t g = map.getGranularity();
    // The limit is no multiple of the unit, which leaves 100 bytes that only an exact size can
    // use.
    const rlimit limit = {8u * g + 100, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    if (map.Open(file.path16(), MemoryMap::kModeWrite, 9u * g)) code |= 1;
    if (!map.Open(file.path16(), MemoryMap::kModeWrite, 6u * g)) _exit(11);
    std::memset(map.getView(), 'w', 6u * g);
    // Six units and three more make 9g, past the limit of 8g + 100; the size and the last byte
    // must then be as before.
    if (map.Grow(3u * g) != 0) code |= 2;
    if (map.getSize() != 6u * g || map.getView()[6u * g - 1] != 'w') code |= 4;
    const std::string limitText =
        "the file-size limit of " + std::to_string(8u * g + 100) + " bytes (RLIMIT_FSIZE)";
    if (map.getLastFailure().find(limitText) == std::string::npos) code |= 8;
    if (map.Grow(2u * g) != 8u * g) code |= 16;  // exactly at the limit is allowed
    if (map.getView()[0] != 'w') code |= 32;
    // Where only the rounding passes the limit, the exact size is taken.
    if (map.Grow(60) != 8u * g + 60) code |= 64;
    if (!map.Open(file.path16(), MemoryMap::kModeWrite, 8u * g + 100)) code |= 128;
    if (map.getSize() != 8u * g + 100) code |= 128;
    map.Close();
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only after a normal exit, so a death by signal is ruled out
  // first.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MemoryMapClose, CloseAtCutsAndEveryCloseIsSafeTwice) {
  TempFile file;
  MemoryMap map;
  map.Close();
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 0));
  std::memcpy(map.getView(), "0123456789", 10);
  EXPECT_TRUE(map.CloseAt(7));
  EXPECT_EQ(map.getView(), nullptr);
  EXPECT_EQ(map.getSize(), 0u);
  // A second close must leave the cut file alone, and not extend it again or cut it elsewhere.
  map.Close();
  EXPECT_EQ(file.read(), "0123456");
  ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeRead, 0)) << "opens again";
  EXPECT_EQ(map.getSize(), 7u);
}

TEST(MemoryMapClose, DestructionLeavesTheMappedSize) {
  TempFile file;
  std::uint64_t mapped = 0;
  {
    MemoryMap map;
    ASSERT_TRUE(map.Open(file.path16(), MemoryMap::kModeWrite, 10));
    map.getView()[0] = 'x';
    mapped = map.getSize();
  }
  // Destruction cuts nothing: the one written byte is followed by the rest of the mapped unit.
  EXPECT_EQ(sizeOnDisk(file.path()), mapped);
  EXPECT_EQ(file.read()[0], 'x');
}

}  // namespace
