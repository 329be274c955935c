// The output buffer of a field being written.

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

#include "iso8211/bytes/IOBuffer.h"

namespace {

using ISO8211::IOBuffer;

TEST(IOBuffer, StartsWithOneZeroedBlock) {
  IOBuffer io;
  EXPECT_EQ(io.capacity(), 8192);
  EXPECT_EQ(io.size(), 0);
  EXPECT_EQ(io.getCurrentPointer(), io.data());
  for (int i = 0; i < 8192; ++i)
    ASSERT_EQ(io.data()[i], 0) << i;
}

TEST(IOBuffer, GrowOfNothingOrLessChangesNothing) {
  IOBuffer io;
  const std::uint8_t* before = io.data();
  io.grow(0);
  io.grow(-5);
  io.grow(INT_MIN);
  // A null source is acceptable here because a count of zero leaves nothing to copy.
  io.push(nullptr, 0);
  io.push("x", -3);
  EXPECT_EQ(io.data(), before);
  EXPECT_EQ(io.capacity(), 8192);
  EXPECT_EQ(io.size(), 0);
}

TEST(IOBuffer, FullBlockGrowsByOneBlockOnTheNextByteWithZeroedTail) {
  IOBuffer io;
  // The pattern runs from 1 to 251 and contains no zero, so written bytes cannot be mistaken for
  // the zeroed tail.
  for (int i = 0; i < 8192; ++i)
    io.push(static_cast<char>(i % 251 + 1));
  EXPECT_EQ(io.capacity(), 8192);
  // Exactly 8192 bytes still fit in the first block; byte 8193 is the one that adds another.
  io.push('z');
  EXPECT_EQ(io.capacity(), 16384);
  EXPECT_EQ(io.size(), 8193);
  for (int i = 0; i < 8192; ++i)
    ASSERT_EQ(io.data()[i], i % 251 + 1) << i;
  EXPECT_EQ(io.data()[8192], 'z');
  for (int i = 8193; i < 16384; ++i)
    ASSERT_EQ(io.data()[i], 0) << i;
}

TEST(IOBuffer, ShortfallRoundsUpToWholeBlocks) {
  IOBuffer io;
  std::vector<char> hundred(100, 'a');
  io.push(hundred.data(), 100);
  std::vector<char> big(20000, 'b');
  // 20100 bytes are needed and 8192 are there. The shortfall of 11908 rounds up to two blocks, so
  // the capacity becomes 8192 + 16384 = 24576.
  io.push(big.data(), 20000);
  EXPECT_EQ(io.capacity(), 24576);
  EXPECT_EQ(io.size(), 20100);
  EXPECT_EQ(io.data()[99], 'a');
  EXPECT_EQ(io.data()[100], 'b');
  EXPECT_EQ(io.data()[20099], 'b');
  EXPECT_EQ(io.data()[20100], 0);
}

TEST(IOBuffer, GrowthPastTheSizeRangeThrowsAndKeepsContents) {
  IOBuffer io;
  io.push("abc", 3);
  EXPECT_THROW(io.grow(INT_MAX), std::bad_alloc);
  // Three bytes are already held, so the new total would pass INT_MAX. The throw has to come
  // before any copying, since the source is null, and must leave size, capacity and contents as
  // they were.
  EXPECT_THROW(io.push(nullptr, INT_MAX - 1), std::bad_alloc);
  EXPECT_EQ(io.size(), 3);
  EXPECT_EQ(io.capacity(), 8192);
  EXPECT_EQ(io.data()[0], 'a');
  EXPECT_EQ(io.data()[2], 'c');
  io.push('d');  // still usable
  EXPECT_EQ(io.data()[3], 'd');
}

}  // namespace
