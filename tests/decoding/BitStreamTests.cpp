// Bit runs in either octet order, sign extension, byte strings, and the end of the view.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "iso8211/bytes/BitStream.h"

namespace {

using ISO8211::BitStream;
using Bytes = std::vector<std::uint8_t>;

// Exactly `bytes`, on the heap, so that a read past them is caught.
struct Exact {
  // The array is allocated at the exact size because a vector may own spare capacity, which could
  // hide a read past the end from a memory checker.
  explicit Exact(const Bytes& bytes) : size(bytes.size()), p(new std::uint8_t[bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), p.get());
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> p;
};

TEST(BitStream, RunsInBothOctetOrders) {
  struct Case {
    int index, length;
    bool msof;
    std::uint32_t expected;
  };
  // Bits are counted from the most significant bit of the first octet: 0x12 is 0001 0010, so bit 3
  // is 1. With the least significant octet first, 12 bits from bit 4 give 0x412, the low 12 bits
  // of 0x3412, and not a reversal of the run 0x234.
  const Case kCases[] = {
      {0, 16, true, 0x1234}, {0, 16, false, 0x3412}, {4, 8, true, 0x23},
      {4, 12, true, 0x234},  {4, 12, false, 0x412},  {0, 0, true, 0},
      {3, 1, true, 1},       {0, 4, false, 0x1},     {15, 1, true, 0},
  };
  Exact b({0x12, 0x34});
  BitStream bs(b.p.get(), 2, true);
  for (const auto& c : kCases) {
    EXPECT_EQ(bs.getBitsLong(c.index, c.length, c.msof), c.expected)
        << c.index << "," << c.length << "," << c.msof;
  }
  // Without a third argument, getBitsLong uses the octet order given to the constructor.
  EXPECT_EQ(BitStream(b.p.get(), 2, false).getBitsLong(0, 16), 0x3412u);
}

TEST(BitStream, LongRunsKeepTheirLastThirtyTwoBits) {
  Exact b({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  BitStream bs(b.p.get(), 8, true);
  EXPECT_EQ(bs.getBitsLong(0, 64, false), 0x04030201u);
  EXPECT_EQ(bs.getBitsLong(0, 64, true), 0x05060708u);
  // The 40 bits from bit 4 are 0x1020304050; dropping the top 8 leaves 0x20304050.
  EXPECT_EQ(bs.getBitsLong(4, 40, true), 0x20304050u);
}

TEST(BitStream, SignExtension) {
  EXPECT_EQ(BitStream::SignExtendLong(0x80, 8), -128);
  EXPECT_EQ(BitStream::SignExtendLong(0x7F, 8), 127);
  EXPECT_EQ(BitStream::SignExtendLong(0xF, 4), -1);
  EXPECT_EQ(BitStream::SignExtendLong(0x80000000u, 32), INT32_MIN);
  // A length of zero or less has no sign bit to extend, so the value comes back unchanged.
  EXPECT_EQ(BitStream::SignExtendLong(0x5, 0), 5);
  EXPECT_EQ(BitStream::SignExtendLong(0x5, -3), 5);
}

TEST(BitStream, StringsComeLeastSignificantByteFirst) {
  Exact b({0x12, 0x34});
  std::uint8_t out[2] = {};
  // The stream's own order decides the number, 0x1234 here and 0x3412 below, and its low byte is
  // stored first in both cases.
  BitStream(b.p.get(), 2, true).getBitsString(0, 16, out);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  BitStream(b.p.get(), 2, false).getBitsString(0, 16, out);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  std::uint8_t one = 0;
  BitStream(b.p.get(), 2, true).getBitsString(4, 8, &one);
  EXPECT_EQ(one, 0x23);
}

TEST(BitStream, StringsOfAnyLengthKeepTheOrderRule) {
  // 300 bits from bit 3 over 40 bytes: longer than one converter window.
  Bytes data(40);
  // 37 is odd, so the 40 bytes all differ and a misplaced one shows up.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  Exact b(data);
  // 300 bits are 37 octets and 4 bits, rounded up to 38 bytes of output.
  const int n = (300 + 7) / 8;
  std::vector<std::uint8_t> lsof(n), msof(n);
  BitStream(b.p.get(), 40, false).getBitsString(3, 300, lsof.data());
  BitStream(b.p.get(), 40, true).getBitsString(3, 300, msof.data());
  for (int k = 0; k < n; ++k) {
    // For the last octet, k = 37, this reads bits 299 to 306 although the run ends at bit 302, so
    // the string is expected to be filled up to a whole octet from the data. The
    // most-significant-first result is the same octets reversed.
    const std::uint32_t expected = BitStream(b.p.get(), 40, true).getBitsLong(3 + 8 * k, 8, true);
    ASSERT_EQ(lsof[k], expected) << k;
    ASSERT_EQ(msof[n - 1 - k], expected) << k;
  }
}

TEST(BitStream, NothingPastTheViewIsRead) {
  Exact b({0xAB, 0xCD});
  BitStream bs(b.p.get(), 2, true);
  // Bits past the end count as zeros and keep their place: 0xCD followed by a missing octet is
  // 0xCD00 in one order and 0x00CD in the other.
  EXPECT_EQ(bs.getBitsLong(8, 16, true), 0xCD00u);
  EXPECT_EQ(bs.getBitsLong(8, 16, false), 0x00CDu);
  EXPECT_EQ(bs.getBitsLong(12, 8, true), 0xD0u);
  EXPECT_EQ(bs.getBitsLong(16, 32, true), 0u);
  EXPECT_EQ(bs.getBitsLong(1000000, 32, false), 0u);
  // Filled with ones so that the zeros expected below must have been written, not merely left
  // alone.
  std::uint8_t out[4] = {1, 1, 1, 1};
  bs.getBitsString(4, 32, out);  // 0xBC, 0xD0, 0, 0 reversed
  EXPECT_EQ(out[3], 0xBC);
  EXPECT_EQ(out[2], 0xD0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[0], 0);
  BitStream empty(b.p.get(), 0, false);
  EXPECT_EQ(empty.getBitsLong(0, 32, true), 0u);
  // A negative length is taken as an empty view.
  EXPECT_EQ(BitStream(b.p.get(), -5, true).m_byteLength, 0);
}

}  // namespace
