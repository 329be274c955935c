// Tamsel::seekRecord: a record reached by its offset is the record a walk from the start
// reads there (its number, its DDR, its reused leader), in any order of seeks; an offset
// where no sound record begins is refused with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "iso8211/facade/Tamsel.h"
#include "reader/ReaderFixtures.h"
#include "support/Fixtures.h"

namespace {

using fixtures::TempFile;
using fixtures::UT;
using ISO8211::Tamsel;
using readerfixtures::dataRecord;
using readerfixtures::ddr;
using readerfixtures::desc;
using readerfixtures::field;

// Each test writes a small file, or opens a chart of the corpus, and holds what a seek gives
// against text built from the reader's own getters. walk() reads a file from start to end and
// keeps one Seen per data record; seekAndRead() seeks, takes the next record and flattens it
// through the same current(), so equal text means equal fields, labels, formats and bytes.
// layout() supplies a file where both the descriptions in force and the leader in use depend on
// earlier records. The other tests check the refusals, by message, and that a refused reader can
// still seek.
std::string narrow(const std::u16string& s) {
  return std::string(s.begin(), s.end());  // the tests' texts are ASCII
}

// Everything the reader gives of its current record: number, offset, leader, and each
// field's tag, name and subfields with their labels, formats and bytes.
struct Seen {
  std::uint32_t number = 0;
  std::uint32_t offset = 0;
  std::string text;
  bool operator==(const Seen& o) const {
    return number == o.number && offset == o.offset && text == o.text;
  }
};

// Uses up the record: getField is called until it returns false, so this can run only once after
// each getRecord. Number and offset stay out of the text and are compared as members of their own.
Seen current(Tamsel& t) {
  Seen seen;
  seen.number = t.getRecordNumber();
  seen.offset = t.getRecordOffset();
  seen.text = std::string(1, t.getLeaderIdentifier()) + std::to_string(t.getRecordLength());
  while (t.getField()) {
    seen.text += "|" + narrow(t.getFieldName()) + " " + narrow(t.getFieldDescription()) + ":";
    const std::vector<std::uint8_t> data = t.getFieldData();
    // The first getSubField call decides the branch and already stands on the first subfield,
    // hence the do loop. A field without subfields is shown by its raw bytes instead.
    if (t.getSubField()) {
      do {
        seen.text += " " + narrow(t.getSubfieldName()) + "/" + narrow(t.getFormatString()) + "=";
        // Bytes are written as decimals, each followed by a dot, so terminators and zeros stay
        // readable: a CODE of "AB" under A(2) gives " CODE/A(2)=65.66.".
        for (std::uint8_t b : t.getBinaryStringData())
          seen.text += std::to_string(b) + ".";
      } while (t.getSubField());
    } else {
      seen.text += std::string(data.begin(), data.end());
    }
  }
  return seen;
}

std::vector<Seen> walk(const std::string& path) {
  Tamsel t;
  // EXPECT and not ASSERT, because a GoogleTest ASSERT cannot be used in a function that returns a
  // value. The path is widened byte by byte, which suits ASCII paths only.
  EXPECT_EQ(t.open(std::u16string(path.begin(), path.end())), 1);
  std::vector<Seen> records;
  while (t.getRecord())
    records.push_back(current(t));
  EXPECT_EQ(narrow(t.getLastError()), "");
  return records;
}

// What seekRecord and the next getRecord give, or the error.
std::string seekAndRead(Tamsel& t, std::uint32_t offset, Seen& seen) {
  // An empty result means success. On either failure `seen` keeps what it held before, so callers
  // must check the result before they look at it.
  if (!t.seekRecord(offset)) return narrow(t.getLastError());
  if (!t.getRecord()) return "getRecord: " + narrow(t.getLastError());
  seen = current(t);
  return "";
}

// Only the format of NAME varies between calls, so a record read under the wrong DDR shows itself
// in the format string and in where CODE ends.
std::string descriptions(const char* format) {
  return ddr({desc("0001", "0100;&   ", "Record identifier", "", "(b12)"),
              desc("NAME", "1600;&   ", "Names", "CODE!TEXT", format)});
}

// The id becomes the low byte of a two-byte value whose high byte is zero, so it must fit in one
// char. The code runs straight into the text; where one ends and the other starts is up to the DDR
// in force.
std::string named(int id, const std::string& code, const std::string& text) {
  return dataRecord({field("0001", std::string(1, static_cast<char>(id)) + '\0'),
                     field("NAME", code + text + UT)});
}

// A file of every case a seek must restore: a DDR, data records, a second DDR that
// describes NAME otherwise, more data records, an R record and records reusing its leader.
struct Layout {
  std::string bytes;
  // Holds only DDRs after the first, which is known to begin at offset 0.
  std::vector<std::uint32_t> ddrOffsets;
};

// Record numbers count the DDRs: 1 is the first DDR, 2 and 3 are data, 4 is the second DDR, 5 is
// data, 6 is the R record, 7 and 8 reuse its leader. A walk therefore gives six records, with
// indexes 0 to 5 standing for numbers 2, 3, 5, 6, 7 and 8.
Layout layout() {
  Layout l;
  l.bytes = descriptions("(A(2),A)");
  l.bytes += named(1, "AB", "one") + named(2, "CD", "two");
  // Taken before the second DDR is appended, so the current size is the offset at which it begins.
  l.ddrOffsets.push_back(static_cast<std::uint32_t>(l.bytes.size()));
  // With a CODE of one character, "EFthree" splits into "E" and "Fthree", where the first DDR
  // would have given "EF" and "three".
  l.bytes += descriptions("(A(1),A)");
  l.bytes += named(3, "EF", "three");
  l.bytes += fixtures::record(
      'R', {field("0001", std::string("\x04\x00", 2)), field("NAME", std::string("GHfour") + UT)});
  // Field areas of the R record's directory: fields of 3 and 8 bytes.
  l.bytes += std::string("\x05\x00", 2) + fixtures::FT + "IJfive" + UT + fixtures::FT;
  // "KLsix!" is padded to six characters on purpose: with its two terminators it fills the same 8
  // bytes as "GHfour" and "IJfive". Another length would no longer fit the directory taken over
  // from the R record.
  l.bytes += std::string("\x06\x00", 2) + fixtures::FT + "KLsix!" + UT + fixtures::FT;
  return l;
}

TEST(Seek, EveryRecordSoughtInAnyOrderIsTheOneTheWalkRead) {
  const Layout l = layout();
  TempFile file(l.bytes);
  const std::vector<Seen> walked = walk(file.path());
  ASSERT_EQ(walked.size(), 6u);
  EXPECT_EQ(walked[2].number, 5u) << "the second DDR is record 4";
  EXPECT_NE(walked[0].text.find("CODE/A(2)"), std::string::npos) << walked[0].text;
  EXPECT_NE(walked[2].text.find("CODE/A(1)"), std::string::npos) << walked[2].text;
  EXPECT_EQ(walked[3].text[0], 'R');

  // Forward, backward and shuffled, on a reader that walked the file first and on fresh
  // ones (whose first seek frames the records before the offset), mapped and copied.
  std::vector<std::size_t> order(walked.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::vector<std::vector<std::size_t>> orders = {order};
  std::reverse(order.begin(), order.end());
  orders.push_back(order);
  // A fixed seed makes a failing order come back on the next run with the same standard library.
  // Each shuffle starts from the order left by the one before.
  std::mt19937 random(19);
  for (int k = 0; k < 4; ++k) {
    std::shuffle(order.begin(), order.end(), random);
    orders.push_back(order);
  }
  // Runs 0 and 1 use open, 2 and 3 openCopy; the even ones walk to the end first. With six orders
  // that makes 24 readers of six seeks each.
  for (int run = 0; run < 4; ++run) {
    const bool walkFirst = run % 2 == 0;
    for (const auto& o : orders) {
      Tamsel t;
      ASSERT_EQ(run < 2 ? t.open(file.path16()) : t.openCopy(file.path16()), 1);
      if (walkFirst) {
        while (t.getRecord()) {
        }
      }
      // One reader serves the whole order, so whatever a seek leaves behind, such as the second
      // DDR's descriptions or the R leader, is there when the next one starts.
      for (std::size_t i : o) {
        Seen seen;
        ASSERT_EQ(seekAndRead(t, walked[i].offset, seen), "") << "record " << walked[i].number;
        EXPECT_EQ(seen.text, walked[i].text) << "record " << walked[i].number;
        EXPECT_EQ(seen.number, walked[i].number);
        EXPECT_EQ(seen.offset, walked[i].offset);
      }
    }
  }
}

TEST(Seek, ARecordReusingTheLeaderIsReadWhateverCameBefore) {
  const Layout l = layout();
  TempFile file(l.bytes);
  const std::vector<Seen> walked = walk(file.path());
  const Seen& reusing = walked[4];
  ASSERT_EQ(reusing.number, 7u);
  // Each step before the seek leaves the reader with another record, or none, in hand.
  const std::vector<std::uint32_t> before[] = {{walked[0].offset},
                                               {l.ddrOffsets[0]},
                                               {walked[3].offset},
                                               {walked[5].offset},
                                               {1},
                                               {walked[5].offset, 1},
                                               {walked[5].offset, walked[3].offset + 1}};
  // The lists cover a record under the first DDR, the second DDR itself, the R record, a later
  // record that reuses the leader, and refused offsets: 1 lies inside the first DDR, and the R
  // record's offset plus 1 lies inside that record. A new reader for each list keeps them apart.
  for (const auto& steps : before) {
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    Seen seen;
    // The results are ignored because some of these seeks are meant to fail; only the state they
    // leave matters.
    for (std::uint32_t offset : steps)
      seekAndRead(t, offset, seen);
    ASSERT_EQ(seekAndRead(t, reusing.offset, seen), "");
    EXPECT_EQ(seen, reusing) << "after a seek to " << steps.back();
  }
}

TEST(Seek, TheWalkGoesOnFromTheRecordSought) {
  const Layout l = layout();
  TempFile file(l.bytes);
  const std::vector<Seen> walked = walk(file.path());
  for (std::size_t from = 0; from < walked.size(); ++from) {
    Tamsel t;
    ASSERT_EQ(t.open(file.path16()), 1);
    ASSERT_TRUE(t.seekRecord(walked[from].offset));
    // Starts at `from` and not one later: seekRecord only positions the reader, and the next
    // getRecord delivers the sought record itself. Starts before the second DDR also make the walk
    // change descriptions on its way.
    for (std::size_t i = from; i < walked.size(); ++i) {
      ASSERT_TRUE(t.getRecord()) << narrow(t.getLastError());
      EXPECT_EQ(current(t), walked[i]) << "from record " << walked[from].number;
    }
    EXPECT_FALSE(t.getRecord());
    EXPECT_EQ(narrow(t.getLastError()), "");
  }
}

TEST(Seek, ADdrOffsetReadsTheFirstDataRecordAfterIt) {
  const Layout l = layout();
  TempFile file(l.bytes);
  const std::vector<Seen> walked = walk(file.path());
  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  Seen seen;
  // Puts the reader under the second DDR first, so the rewind has to bring the first descriptions
  // back for record 2 to match.
  ASSERT_EQ(seekAndRead(t, walked.back().offset, seen), "");
  ASSERT_EQ(seekAndRead(t, 0, seen), "") << "0 rewinds";
  EXPECT_EQ(seen, walked[0]);
  ASSERT_EQ(seekAndRead(t, l.ddrOffsets[0], seen), "");
  EXPECT_EQ(seen, walked[2]);
  ASSERT_EQ(seekAndRead(t, 0, seen), "");
  EXPECT_EQ(seen, walked[0]) << "under the first DDR again";

  // A first record that is no DDR ends reading there, and a seek says so.
  TempFile noDdr(named(1, "AB", "one") + named(2, "CD", "two"));
  Tamsel u;
  // open still returns 1 for this file; the unusable first record shows only in the error text and
  // in the calls that follow.
  ASSERT_EQ(u.open(noDdr.path16()), 1);
  EXPECT_FALSE(u.seekRecord(0));
  EXPECT_EQ(narrow(u.getLastError())
                .rfind("cannot seek to byte offset 0: record 1 at byte offset "
                       "0: the leader identifier is \"D\"",
                       0),
            0u)
      << narrow(u.getLastError());
  EXPECT_FALSE(u.getRecord());
}

TEST(Seek, AnOffsetWithoutASoundRecordIsRefusedWithTheReason) {
  const std::string head = descriptions("(A(2),A)");
  const std::string one = named(1, "AB", "one");
  std::string damaged = named(2, "CD", "two");
  // Spoils a digit of the record length, by which the next record would be found. The damaged
  // record 3 therefore also hides the sound record 4 behind it.
  damaged[3] = 'x';
  const std::string after = named(3, "EF", "three");
  TempFile file(head + one + damaged + after);
  // The cast has to be explicit, since brace initialisation of Case rejects an implicit narrowing
  // from size_t.
  const auto at = [&](std::size_t n) { return static_cast<std::uint32_t>(n); };
  const std::string size = std::to_string(head.size() + one.size() + damaged.size() + after.size());
  const std::string damagedAt = std::to_string(head.size() + one.size());
  struct Case {
    std::uint32_t offset;
    std::string error;
  };
  const Case cases[] = {
      {at(head.size() + 5), "cannot seek to byte offset " + std::to_string(head.size() + 5) +
                                ": no record begins there: it lies inside record 2, which "
                                "begins at byte offset " +
                                std::to_string(head.size())},
      {at(3),
       "cannot seek to byte offset 3: no record begins there: it lies inside record 1, "
       "which begins at byte offset 0"},
      {at(head.size() + one.size()), "cannot seek to byte offset " + damagedAt +
                                         ": record 3 at byte offset " + damagedAt +
                                         ": the record length "},
      {at(head.size() + one.size() + damaged.size()),
       "cannot seek to byte offset " + std::to_string(head.size() + one.size() + damaged.size()) +
           ": reading stopped before it: record 3 at byte offset " + damagedAt + ": "},
      {at(head.size() + one.size() + damaged.size() + after.size()),
       "cannot seek to byte offset " + size + ": the file has " + size + " bytes"},
      {0xFFFFFFFFu, "cannot seek to byte offset 4294967295: the file has " + size + " bytes"},
  };
  // On a new reader the seek must find the damage itself; after a walk the reader has already
  // stopped there. Both must give the same message.
  for (bool walkFirst : {false, true}) {
    for (const Case& c : cases) {
      Tamsel t;
      ASSERT_EQ(t.open(file.path16()), 1);
      if (walkFirst) {
        while (t.getRecord()) {
        }
      }
      EXPECT_FALSE(t.seekRecord(c.offset)) << c.offset;
      const std::string error = narrow(t.getLastError());
      // rfind from position 0 returns 0 only if the error starts with the expected text, so a case
      // may leave out the end of a longer message.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_FALSE(t.getRecord()) << "reading ends after a failed seek";
      // A seek that succeeds reads on.
      Seen seen;
      // The same reader must recover: record 2 lies before the damage, and reaching it also clears
      // the old error.
      ASSERT_EQ(seekAndRead(t, at(head.size()), seen), "");
      EXPECT_EQ(seen.number, 2u);
      EXPECT_EQ(narrow(t.getLastError()), "");
    }
  }
}

TEST(Seek, PaddingAfterTheLastRecordHoldsNoRecord) {
  const std::string head = descriptions("(A(2),A)");
  const std::string one = named(1, "AB", "one");
  TempFile file(head + one + std::string(20, ' '));  // padding shorter than a leader
  Tamsel t;
  ASSERT_EQ(t.open(file.path16()), 1);
  const auto end = static_cast<std::uint32_t>(head.size() + one.size());
  // Four bytes into the padding is still inside the file, so the answer must name the end of the
  // last record and not the file size.
  EXPECT_FALSE(t.seekRecord(end + 4));
  EXPECT_EQ(narrow(t.getLastError()), "cannot seek to byte offset " + std::to_string(end + 4) +
                                          ": it lies past the last record, which ends at byte " +
                                          std::to_string(end));
  EXPECT_TRUE(t.seekRecord(static_cast<std::uint32_t>(head.size())));
  EXPECT_TRUE(t.getRecord());
  // Twenty spaces are fewer than the 24 bytes of a leader and count as a normal end of file, with
  // no error left.
  EXPECT_FALSE(t.getRecord());
  EXPECT_EQ(narrow(t.getLastError()), "");
}

TEST(Seek, WithoutAnOpenFileNothingIsSought) {
  Tamsel t;
  EXPECT_FALSE(t.seekRecord(0));
  EXPECT_EQ(narrow(t.getLastError()), "cannot seek to byte offset 0: no file is open for reading");
  EXPECT_EQ(t.open(u"/nonexistent/chart.000"), 0);
  // The seek must not replace the reason of the failed open with a general message, or the caller
  // would lose the path that could not be opened.
  EXPECT_FALSE(t.seekRecord(0));
  EXPECT_EQ(narrow(t.getLastError()).rfind("Cannot open /nonexistent/chart.000", 0), 0u);
  t.close();
  EXPECT_FALSE(t.seekRecord(0));
  EXPECT_NE(narrow(t.getLastError()).find("call init"), std::string::npos);
  EXPECT_FALSE(t.getRecord());
}

// A real chart: random look-ups by offset give what the walk gave.
TEST(Seek, RandomLookUpsInTheNoaaCellMatchTheWalk) {
  const auto dir = fixtures::corpusDir();
  const auto path = dir / "noaa" / "US4MD81M.000";
  if (dir.empty() || !std::filesystem::is_regular_file(path)) GTEST_SKIP() << "no corpus";
  const std::vector<Seen> walked = walk(path.string());
  // Also guards the distribution below, whose upper bound, size minus one, would wrap round on an
  // empty walk.
  ASSERT_GT(walked.size(), 1000u);
  std::mt19937 random(81);
  std::uniform_int_distribution<std::size_t> pick(0, walked.size() - 1);
  Tamsel t;
  const std::string p = path.string();
  ASSERT_EQ(t.open(std::u16string(p.begin(), p.end())), 1);
  // A single reader makes the 1000 look-ups, so each one starts from wherever the last left it.
  // ASSERT stops at the first mismatch instead of reporting what follows from it.
  for (int k = 0; k < 1000; ++k) {
    const Seen& expected = walked[pick(random)];
    Seen seen;
    ASSERT_EQ(seekAndRead(t, expected.offset, seen), "");
    ASSERT_EQ(seen, expected) << "record " << expected.number;
  }
}

}  // namespace
