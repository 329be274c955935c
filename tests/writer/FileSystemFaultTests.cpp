// The file system under the writer: what create replaces and what it leaves alone, and a
// file-size limit or a full device that stops the output from growing. The limit cases
// run in a forked child under its own RLIMIT_FSIZE, which the mapped file checks before it
// grows, so no signal is raised and the limit never reaches the test program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "WriterSupport.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"

namespace {

using fixtures::TempFile;
using ISO8211::ISO8211Writer;

constexpr std::size_t kValueLength = 60000;

std::u16string valueOf(int record) {
  std::u16string value(kValueLength, u'a' + static_cast<char16_t>(record % 26));
  const std::string number = std::to_string(record);
  value.replace(0, number.size(), std::u16string(number.begin(), number.end()));
  return value;
}

void define(ISO8211Writer& w) {
  w.createField(u"TEXT", u"Text", u"", u"vector", u"char_string", u"", u"");
  w.createStructure();
  w.setNumDimensions(0);
  w.createSubfield(u"V", u"A");
}

// Runs `body` in a child whose files may not grow beyond `limit` bytes; returns its exit
// status, or -1 when it did not exit normally.
int runLimited(rlim_t limit, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(WriterFileSystemFaults, OutputThatCannotGrowFailsTheRecordAndKeepsEveryEarlierOne) {
  TempFile file;
  const long page = sysconf(_SC_PAGESIZE);
  const rlim_t initial = (5000000 + page - 1) / page * page;
  const int written = runLimited(initial + 400000, [&] {
    ISO8211Writer w;
    define(w);
    if (w.create(file.path16()) != 1) return 101;
    int n = 0;
    for (;; ++n) {
      if (n > 200) return 102;  // the limit never bit
      w.addRecord();
      w.addField(u"TEXT");
      if (w.setStringSubfield(u"V", 0, valueOf(n)) != 1) return 103;
      if (w.writeRecord() != 1) break;
    }
    if (w.getLastError().empty()) return 104;
    if (w.writeRecord() != 0) return 105;  // still no room: still nothing written
    // A record small enough for the room that is left still goes in.
    w.addRecord();
    w.addField(u"TEXT");
    w.setStringSubfield(u"V", 0, u"last");
    if (w.writeRecord() != 1) return 106;
    w.close();
    return n;
  });
  ASSERT_GT(written, 80) << "child status " << written;
  ASSERT_LT(written, 100) << "child status " << written;

  ISO8211::Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  for (int r = 0; r < written; ++r) {
    ASSERT_TRUE(t.getRecord()) << r;
    ASSERT_TRUE(t.getField());
    ASSERT_TRUE(t.getSubField());
    ASSERT_EQ(t.getStringData(), valueOf(r)) << r;
  }
  ASSERT_TRUE(t.getRecord());
  ASSERT_TRUE(t.getField());
  ASSERT_TRUE(t.getSubField());
  EXPECT_EQ(t.getStringData(), u"last");
  EXPECT_FALSE(t.getRecord());
  EXPECT_TRUE(t.getLastError().empty())
      << std::string(t.getLastError().begin(), t.getLastError().end());
}

// A small cell: the DDR and `records` records of about 200 bytes each.
int writeSmallCell(ISO8211Writer& w, const std::u16string& path, int records) {
  define(w);
  if (w.create(path) != 1) return 1;
  for (int r = 0; r < records; ++r) {
    w.addRecord();
    w.addField(u"TEXT");
    if (w.setStringSubfield(u"V", 0, valueOf(r).substr(0, 200)) != 1) return 2;
    if (w.writeRecord() != 1) return 3;
  }
  w.close();
  return 0;
}

bool holdsSmallCell(const std::string& path, int records) {
  ISO8211::Tamsel t;
  if (t.open(std::u16string(path.begin(), path.end())) != 1) return false;
  for (int r = 0; r < records; ++r) {
    if (!t.getRecord() || !t.getField() || !t.getSubField()) return false;
    if (t.getStringData() != valueOf(r).substr(0, 200)) return false;
  }
  return !t.getRecord() && t.getLastError().empty();
}

// Where the first 5,000,000 bytes cannot be had, the file grows by what each record needs,
// so a small file is written wherever its own bytes fit: under ulimit -f 4800, under a
// limit of one megabyte, and under one smaller than a page.
TEST(WriterFileSystemFaults, SmallFileIsWrittenUnderALimitBelowTheFirstReservation) {
  const rlim_t kLimits[] = {4800 * 1024, 1000000, 3000};
  for (const rlim_t limit : kLimits) {
    TempFile file;
    const int status = runLimited(limit, [&] {
      ISO8211Writer w;
      return writeSmallCell(w, file.path16(), 10);
    });
    EXPECT_EQ(status, 0) << "limit " << limit;
    EXPECT_TRUE(holdsSmallCell(file.path(), 10)) << "limit " << limit;
    EXPECT_LT(file.read().size(), 3000u) << "cut to the bytes written";
  }
}

TEST(WriterFileSystemFaults, GrowthPastTheLimitNamesItAndCreateBelowTheDdrLeavesNoFile) {
  TempFile file;
  const int status = runLimited(2500, [&] {
    ISO8211Writer w;
    define(w);
    if (w.create(file.path16()) != 1) return 1;
    int written = 0;
    for (; written < 20; ++written) {
      w.addRecord();
      w.addField(u"TEXT");
      w.setStringSubfield(u"V", 0, valueOf(written).substr(0, 200));
      if (w.writeRecord() != 1) break;
    }
    if (written < 5 || written >= 20) return 2;
    const std::u16string error = w.getLastError();
    if (error.find(u"the file-size limit of 2500 bytes") == std::u16string::npos) return 3;
    w.close();
    return holdsSmallCell(file.path(), written) ? 0 : 4;
  });
  EXPECT_EQ(status, 0);

  // 24 bytes hold the DDR leader, not the DDR.
  TempFile small;
  const int refused = runLimited(30, [&] {
    ISO8211Writer w;
    define(w);
    if (w.create(small.path16()) != 0) return 1;
    if (w.getLastError().find(u"the file-size limit of 30 bytes") == std::u16string::npos) return 2;
    if (access(small.path().c_str(), F_OK) == 0) return 3;
    try {
      w.addRecord();
      return 4;
    } catch (const std::logic_error&) {
    }
    return 0;
  });
  EXPECT_EQ(refused, 0);
}

// A full device, on a tmpfs of 64 KiB mounted in a mount namespace of a child; skipped
// where the system lets no unprivileged process make one.
TEST(WriterFileSystemFaults, SmallFileIsWrittenOnAFullDeviceAndGrowthNamesTheFullDevice) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/iso8211-tmpfs-" +
                          std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const pid_t pid = fork();
  if (pid == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Private first, so that nothing mounted here reaches the namespace of the test program.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("none", dir.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    const std::string path = dir + "/cell.000";
    const std::u16string path16(path.begin(), path.end());
    ISO8211Writer w;
    if (writeSmallCell(w, path16, 10) != 0) _exit(1);
    if (!holdsSmallCell(path, 10)) _exit(2);
    ISO8211Writer big;
    define(big);
    if (big.create(path16) != 1) _exit(3);
    for (int r = 0; r < 1000; ++r) {
      big.addRecord();
      big.addField(u"TEXT");
      big.setStringSubfield(u"V", 0, valueOf(r).substr(0, 2000));
      if (big.writeRecord() != 1) {
        const bool named =
            big.getLastError().find(u"no space left on the device") != std::u16string::npos;
        _exit(named ? 0 : 4);
      }
    }
    _exit(5);
  }
  int status = 0;
  ASSERT_GE(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- what create replaces ----

enum class Kind { Fifo, Socket, Directory };

// Makes a file of that kind at `path`; false when the system does not let it.
bool makeSpecial(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::Fifo:
      return mkfifo(path.c_str(), 0600) == 0;
    case Kind::Directory:
      return mkdir(path.c_str(), 0700) == 0;
    case Kind::Socket: {
      sockaddr_un address{};
      if (path.size() >= sizeof address.sun_path) return false;
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      return bound;
    }
  }
  return false;
}

bool isKind(Kind kind, const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case Kind::Fifo:
      return S_ISFIFO(st.st_mode);
    case Kind::Socket:
      return S_ISSOCK(st.st_mode);
    case Kind::Directory:
      return S_ISDIR(st.st_mode);
  }
  return false;
}

// A folder of its own for each case, removed with everything in it.
struct TempDir {
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/iso8211-dir-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TEST(WriterCreate, RefusesAFifoSocketOrDirectoryAndLeavesItAsItIs) {
  struct Case {
    Kind kind;
    const char16_t* named;
  };
  const Case kCases[] = {
      {Kind::Fifo, u"a FIFO"}, {Kind::Socket, u"a socket"}, {Kind::Directory, u"a directory"}};
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string path = dir.path + "/out.000";
    ASSERT_TRUE(makeSpecial(c.kind, path));
    ISO8211Writer w;
    define(w);
    EXPECT_EQ(w.create(std::u16string(path.begin(), path.end())), 0);
    const std::u16string error = w.getLastError();
    EXPECT_NE(error.find(c.named), std::u16string::npos) << std::string(error.begin(), error.end());
    EXPECT_TRUE(isKind(c.kind, path)) << "left as it was";
    // Through a symbolic link to it, the link is replaced and the FIFO stays.
    const std::string link = dir.path + "/link.000";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ISO8211Writer v;
    define(v);
    ASSERT_EQ(v.create(std::u16string(link.begin(), link.end())), 1);
    v.close();
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(isKind(c.kind, path));
  }
}

TEST(WriterCreate, ReplacesASymbolicLinkAsALinkAndNeverWritesThroughIt) {
  TempDir dir;
  const std::string target = dir.path + "/target.000";
  const std::string link = dir.path + "/link.000";
  const std::string dangling = dir.path + "/dangling.000";
  std::ofstream(target) << "the target's own bytes";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "/nothing.000").c_str(), dangling.c_str()), 0);
  for (const std::string& path : {link, dangling}) {
    ISO8211Writer w;
    ASSERT_EQ(writeSmallCell(w, std::u16string(path.begin(), path.end()), 2), 0) << path;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is a file of its own now";
    EXPECT_TRUE(holdsSmallCell(path, 2)) << path;
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the target's own bytes");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/nothing.000")) << "no target was made";
}

// A create that fails after replacing a regular file leaves no file of that name.
TEST(WriterCreate, FailedCreateLeavesNoFileItMadeAndRemovesNothingElse) {
  TempDir dir;
  const std::string path = dir.path + "/out.000";
  std::ofstream(path) << "old";
  const int status = runLimited(30, [&] {
    ISO8211Writer w;
    define(w);
    return w.create(std::u16string(path.begin(), path.end())) == 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
