// Scratch and output buffers.

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

#include "iso8211/bytes/Buffer.h"
#include "iso8211/bytes/IOBuffer.h"

namespace {

using ISO8211::Buffer;
using ISO8211::IOBuffer;

struct ScratchView : Buffer {
  int size() const { return m_bufferSize; }
};

TEST(Buffer, EmptyRequestOnNewBufferAllocatesNothing) {
  for (int size : {0, -1, INT_MIN}) {
    ScratchView b;
    EXPECT_EQ(b.getBuffer(size), nullptr) << size;
    EXPECT_EQ(b.size(), 0);
  }
}

TEST(Buffer, SmallerRequestKeepsStorageAndBytesLargerOneReplacesIt) {
  ScratchView b;
  std::uint8_t* p = b.getBuffer(16);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i)
    p[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(b.getBuffer(16), p);
  EXPECT_EQ(b.getBuffer(3), p);
  EXPECT_EQ(p[15], 16);
  EXPECT_EQ(b.size(), 16);
  std::uint8_t* q = b.getBuffer(17);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(b.size(), 17);
  q[16] = 0xAA;  // the whole new storage is writable
}

TEST(IOBuffer, StartsWithOneZeroedBlock) {
  IOBuffer io;
  EXPECT_EQ(io.m_allocated, 8192);
  EXPECT_EQ(io.m_blockSize, 8192);
  EXPECT_EQ(io.m_used, 0);
  EXPECT_EQ(io.getCurrentPointer(), io.m_pBytes);
  for (int i = 0; i < 8192; ++i)
    ASSERT_EQ(io.m_pBytes[i], 0) << i;
}

TEST(IOBuffer, GrowOfNothingOrLessChangesNothing) {
  IOBuffer io;
  std::uint8_t* before = io.m_pBytes;
  io.grow(0);
  io.grow(-5);
  io.grow(INT_MIN);
  io.push(nullptr, 0);
  io.push("x", -3);
  EXPECT_EQ(io.m_pBytes, before);
  EXPECT_EQ(io.m_allocated, 8192);
  EXPECT_EQ(io.m_used, 0);
}

TEST(IOBuffer, FullBlockGrowsByOneBlockOnTheNextByteWithZeroedTail) {
  IOBuffer io;
  for (int i = 0; i < 8192; ++i)
    io.push(static_cast<char>(i % 251 + 1));
  EXPECT_EQ(io.m_allocated, 8192);
  io.push('z');
  EXPECT_EQ(io.m_allocated, 16384);
  EXPECT_EQ(io.m_used, 8193);
  for (int i = 0; i < 8192; ++i)
    ASSERT_EQ(io.m_pBytes[i], i % 251 + 1) << i;
  EXPECT_EQ(io.m_pBytes[8192], 'z');
  for (int i = 8193; i < 16384; ++i)
    ASSERT_EQ(io.m_pBytes[i], 0) << i;
}

TEST(IOBuffer, ShortfallRoundsUpToWholeBlocks) {
  IOBuffer io;
  std::vector<char> hundred(100, 'a');
  io.push(hundred.data(), 100);
  std::vector<char> big(20000, 'b');
  io.push(big.data(), 20000);
  EXPECT_EQ(io.m_allocated, 24576);
  EXPECT_EQ(io.m_used, 20100);
  EXPECT_EQ(io.m_pBytes[99], 'a');
  EXPECT_EQ(io.m_pBytes[100], 'b');
  EXPECT_EQ(io.m_pBytes[20099], 'b');
  EXPECT_EQ(io.m_pBytes[20100], 0);
}

TEST(IOBuffer, GrowthPastTheSizeRangeThrowsAndKeepsContents) {
  IOBuffer io;
  io.push("abc", 3);
  EXPECT_THROW(io.grow(INT_MAX), std::bad_alloc);
  EXPECT_THROW(io.push(nullptr, INT_MAX - 1), std::bad_alloc);
  EXPECT_EQ(io.m_used, 3);
  EXPECT_EQ(io.m_allocated, 8192);
  EXPECT_EQ(io.m_pBytes[0], 'a');
  EXPECT_EQ(io.m_pBytes[2], 'c');
  io.push('d');  // still usable
  EXPECT_EQ(io.m_pBytes[3], 'd');
}

}  // namespace
