/*
 * Adapts the plan-and-cursor interface of ISO8211::Data and DataEncoder to calls that take a
 * FormatControl and a plain read pointer. Decoding calls that move the position go through run(),
 * which lends the library a temporary cursor and then copies the position and bit offset back, so
 * consecutive calls continue through one field. The bit offset lives in the Decoder while the byte
 * position lives in the caller's p, so the two must be kept in step. On the encoding side a single
 * DataEncoder serves successive puts, and its output, refusal and bit offset are read back through
 * accessors.
 */
#pragma once
// The value decoder and encoder driven the way the codec tests drive them, value after
// value under a format control: the decoder's cursor (read position, end of the field and
// bit offset) and scratch bytes kept between calls, the plan made of each control (in a
// field that is not "%/G").

#include <cstdint>

#include "iso8211/description/FormatControl.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211/values/detail/Data.h"
#include "iso8211/values/detail/DataEncoder.h"

namespace support {

using ISO8211::FormatControl;
using ISO8211::ValueCursor;
using ISO8211::ValuePlan;

class Decoder {
 public:
  // p is both input and result: it comes back as the cursor left it. Don't rely on out after
  // another call that uses m_scratch, since the value may lie there rather than in the field.
  int GetData(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end,
              const std::uint8_t*& out, bool msof) {
    const ValuePlan plan(fc, false);
    return run(p, end, [&](ValueCursor& c) {
      return ISO8211::Data::GetData(plan, c, m_scratch, out, msof);
    });
  }
  int GetDataInPlace(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end,
                     const std::uint8_t*& out) {
    const ValuePlan plan(fc, false);
    return run(p, end, [&](ValueCursor& c) {
      return ISO8211::Data::GetDataInPlace(plan, c, m_scratch, out);
    });
  }
  // To compare this with GetDataInPlace, start both from the same p and the same m_bitOffset,
  // because either call may move them.
  int GetDataInPlaceGeneral(const FormatControl& fc, const std::uint8_t*& p,
                            const std::uint8_t* end, const std::uint8_t*& out) {
    const ValuePlan plan(fc, false);
    return run(p, end, [&](ValueCursor& c) {
      return ISO8211::Data::GetDataInPlaceGeneral(plan, c, m_scratch, out);
    });
  }
  void SkipData(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end) {
    const ValuePlan plan(fc, false);
    // run() needs an int from its callable, so the lambda returns a dummy 0 that is dropped here.
    run(p, end, [&](ValueCursor& c) {
      ISO8211::Data::SkipData(plan, c);
      return 0;
    });
  }
  void SkipDataGeneral(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end) {
    const ValuePlan plan(fc, false);
    run(p, end, [&](ValueCursor& c) {
      ISO8211::Data::SkipDataGeneral(plan, c);
      return 0;
    });
  }
  template <typename T>
  void GetTypedData(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end,
                    T& value) {
    const ValuePlan plan(fc, false);
    run(p, end, [&](ValueCursor& c) {
      ISO8211::Data::GetTypedData(plan, c, value);
      return 0;
    });
  }
  template <typename T>
  void GetTypedDataGeneral(const FormatControl& fc, const std::uint8_t*& p, const std::uint8_t* end,
                           T& value) {
    const ValuePlan plan(fc, false);
    run(p, end, [&](ValueCursor& c) {
      ISO8211::Data::GetTypedDataGeneral(plan, c, value);
      return 0;
    });
  }
  // Takes the format control itself, so no plan is built; the length is returned and the offset
  // comes back through the reference.
  int getBitStreamOffsetAndLength(const std::uint8_t*& p, const std::uint8_t* end,
                                  const FormatControl& fc, int& offset) {
    return run(p, end, [&](ValueCursor& c) {
      return ISO8211::Data::getBitStreamOffsetAndLength(c, fc, offset);
    });
  }
  // p is passed by value and m_bitOffset is not consulted, so measuring leaves the decoding
  // position alone.
  static int getLength(const std::uint8_t* p, const std::uint8_t* end, const FormatControl& fc) {
    return ISO8211::Data::getLength(p, end, fc);
  }
  const std::uint8_t* CopyString(const std::uint8_t* text, int length) {
    return ISO8211::Data::CopyString(m_scratch, text, length);
  }
  const std::uint8_t* CharacterToBinaryBitStream(const std::uint8_t* p, int length) {
    return ISO8211::Data::CharacterToBinaryBitStream(m_scratch, p, length);
  }
  static double getExplicitPoint(const std::uint8_t* p, int n) {
    return ISO8211::Data::getExplicitPoint(p, n);
  }
  static constexpr const std::uint8_t* kNothing = ISO8211::Data::kNothing;

  // Carries over between calls, even when p is pointed at other bytes; set it to 0 before starting
  // an unrelated field on the same Decoder.
  std::int32_t m_bitOffset = 0;

 private:
  template <typename Call>
  int run(const std::uint8_t*& p, const std::uint8_t* end, Call call) {
    // With p at byte 10 and m_bitOffset 3, the call starts there; if it leaves the cursor at byte
    // 11, bit 1, the next call resumes from that point.
    ValueCursor cursor{p, end, m_bitOffset};
    // The result is held so that the cursor can be copied back before returning. If the call
    // throws, p and m_bitOffset keep their old values.
    const int n = call(cursor);
    p = cursor.pData;
    m_bitOffset = cursor.bitOffset;
    return n;
  }

  ISO8211::ValueBytes m_scratch;
};

class Encoder {
 public:
  bool PutData(const FormatControl& fc, const std::uint8_t* p, int length) {
    // The temporary plan lasts until the end of this statement, long enough for the call but no
    // longer.
    return m_encoder.PutData(ValuePlan(fc, false), p, length);
  }
  template <typename T>
  bool PutTypedData(const FormatControl& fc, T value, std::int32_t value2) {
    return m_encoder.PutTypedData(ValuePlan(fc, false), value, value2);
  }
  ISO8211::DataEncoder& encoder() { return m_encoder; }
  // A reference into m_encoder, so it must not outlive this Encoder.
  const ISO8211::IOBuffer& output() const { return m_encoder.getOutput(); }
  const ISO8211::PutRefusal& refusal() const { return m_encoder.getRefusal(); }
  std::int32_t bitOffset() const { return m_encoder.getBitOffset(); }

 private:
  ISO8211::DataEncoder m_encoder;
};

}  // namespace support
