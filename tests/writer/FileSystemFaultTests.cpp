// Faults of the file system while writing: a file-size limit stops the output from growing.
// Each case runs in a forked child under its own RLIMIT_FSIZE, which the mapped file checks
// before it grows, so no signal is raised and the limit never reaches the test program.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

TEST(WriterFileSystemFaults, CreateUnderATooSmallLimitReturnsZeroAndLeavesNoFile) {
  TempFile file;
  const int status = runLimited(1000000, [&] {
    ISO8211Writer w;
    define(w);
    if (w.create(file.path16()) != 0) return 1;
    if (w.getLastError().empty()) return 2;
    if (access(file.path().c_str(), F_OK) == 0) return 3;
    try {
      w.addRecord();
      return 4;
    } catch (const std::logic_error&) {
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
