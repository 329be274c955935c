/*
 * Turns arbitrary bytes into arguments for writer calls, and builds byte strings that decode back
 * to chosen calls. The caller pulls an opcode, then that call's arguments in a fixed order, all
 * through one cursor that only moves forward. Running out of input is not an error, so any byte
 * string is a runnable program. Both classes spell out the same encoding by hand, so a change to
 * one needs the matching change in the other.
 */
#pragma once
// The little program language of the writer fuzz target: one opcode byte per
// ISO8211Writer call, then its arguments. A text is a length byte (below 0xF0: that many
// bytes follow, each one UTF-16 code unit, 0xFF escaping a two-byte code unit) or a
// reference 0xF0 + k to the k-th most recent text. Integers are 4 bytes and doubles 8
// bytes, least significant first; missing bytes read as 0. ProgramBuilder writes programs
// for the seed corpus.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzing {

// The values are the encoding itself: inserting or reordering entries changes what stored programs
// mean. The runner reduces each opcode byte modulo kNumWriterOps, which must therefore stay last;
// with 20 operations, byte 27 runs kAddRecord (7).
enum WriterOp : std::uint8_t {
  kCreateField,
  kCreateStructure,
  kSetNumDimensions,
  kSetExtent,
  kCreateSubfield,
  kFieldExists,
  kCreate,
  kAddRecord,
  kAddField,
  kSetIntField,
  kSetIntSubfield,
  kSetFloatSubfield,
  kSetBinarySubfield,
  kSetStringSubfield,
  kSetStringSubfieldW,
  kWriteRecord,
  kClose,
  kInit,
  kClear,
  kGetRecordCount,
  kNumWriterOps
};

// Borrows the input without copying it, so the bytes must outlive the reader.
class ProgramReader {
 public:
  ProgramReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool atEnd() const { return m_pos >= m_size; }
  // The other readers take their input through here, which keeps m_pos from passing m_size.
  std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  double float64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    double d;
    // Copying the bits lets the input produce every double, NaNs and infinities included.
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
  std::u16string text() {
    const std::uint8_t b = byte();
    if (b >= 0xF0) {
      // 0xF0 is the latest text and 0xF1 the one before it. A reference with nothing behind it
      // yields an empty text, and references are not themselves remembered.
      const std::size_t k = b - 0xF0u;
      return k < m_recent.size() ? m_recent[m_recent.size() - 1 - k] : std::u16string();
    }
    std::u16string s;
    for (unsigned i = 0; i < b && !atEnd(); ++i) {
      std::uint8_t c = byte();
      if (c == 0xFF) {
        // Read in its own statement because the operands of | have no fixed evaluation order. The
        // bytes FF 34 12 give the unit 0x1234.
        const std::uint8_t lo = byte();
        s.push_back(static_cast<char16_t>(lo | (byte() << 8)));
      } else {
        s.push_back(c);
      }
    }
    m_recent.push_back(s);
    // Sixteen texts are as many as 0xF0 to 0xFF can reach.
    if (m_recent.size() > 16) m_recent.erase(m_recent.begin());
    return s;
  }
  std::vector<std::uint8_t> bytes() {
    const std::size_t n = byte();
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n && !atEnd(); ++i)
      v.push_back(byte());
    return v;
  }
  // A keyword of the table, or (for selectors past its end) any text.
  std::u16string keyword(const char16_t* const* table, std::size_t count) {
    const std::uint8_t b = byte();
    // With 4 keywords, bytes 0 to 31 pick entry b % 4; from 32 on, a separate text follows the
    // selector.
    if (b < count * 8) return table[b % count];
    return text();
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  std::vector<std::u16string> m_recent;
};

class ProgramBuilder {
 public:
  ProgramBuilder& op(WriterOp o) {
    m_bytes.push_back(o);
    return *this;
  }
  ProgramBuilder& byte(std::uint8_t b) {
    m_bytes.push_back(b);
    return *this;
  }
  ProgramBuilder& text(const std::u16string& s) {
    std::vector<std::uint8_t> body;
    for (char16_t c : s) {
      // The unit 0xFF is escaped too, as FF FF 00, since a bare FF would start an escape.
      if (c < 0xFF) {
        body.push_back(static_cast<std::uint8_t>(c));
      } else {
        body.push_back(0xFF);
        body.push_back(static_cast<std::uint8_t>(c & 0xFF));
        body.push_back(static_cast<std::uint8_t>(c >> 8));
      }
    }
    // Counts code units, not body bytes, because the reader's loop counts an escape as one unit.
    m_bytes.push_back(static_cast<std::uint8_t>(s.size()));  // texts stay below 0xF0 units
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    return *this;
  }
  ProgramBuilder& int32(std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      m_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  ProgramBuilder& float64(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i)
      m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  ProgramBuilder& bytes(const std::vector<std::uint8_t>& v) {
    // The length is a single byte, so v must hold at most 255 bytes.
    m_bytes.push_back(static_cast<std::uint8_t>(v.size()));
    m_bytes.insert(m_bytes.end(), v.begin(), v.end());
    return *this;
  }

  // The calls, with the keyword selectors of createField given as table indexes.
  ProgramBuilder& createField(const std::u16string& label, const std::u16string& desc,
                              const std::u16string& arrayDesc, int dsc, int dtc,
                              const std::u16string& esc, const std::u16string& format) {
    // This order must match the runner's kCreateField case.
    return op(kCreateField)
        .text(label)
        .text(desc)
        .text(arrayDesc)
        .byte(static_cast<std::uint8_t>(dsc))
        .byte(static_cast<std::uint8_t>(dtc))
        .text(esc)
        .text(format);
  }
  ProgramBuilder& structure(int dimensions) {
    // Emits two calls; the runner reads the dimension byte as signed.
    return op(kCreateStructure).op(kSetNumDimensions).byte(static_cast<std::uint8_t>(dimensions));
  }
  ProgramBuilder& extent(int item, const std::u16string& text) {
    return op(kSetExtent).byte(static_cast<std::uint8_t>(item)).text(text);
  }
  ProgramBuilder& subfield(const std::u16string& label, const std::u16string& format) {
    return op(kCreateSubfield).text(label).text(format);
  }
  // The runner takes this modulo 3; 2 selects the path that cannot be created.
  ProgramBuilder& create(int which) { return op(kCreate).byte(static_cast<std::uint8_t>(which)); }
  ProgramBuilder& field(const std::u16string& tag) { return op(kAddField).text(tag); }
  ProgramBuilder& intValue(const std::u16string& label, std::int32_t v) {
    // The zero byte is the index argument, which the runner reads between label and value.
    return op(kSetIntSubfield).text(label).byte(0).int32(v);
  }
  ProgramBuilder& floatValue(const std::u16string& label, double v) {
    return op(kSetFloatSubfield).text(label).byte(0).float64(v);
  }
  ProgramBuilder& binaryValue(const std::u16string& label, const std::vector<std::uint8_t>& v) {
    return op(kSetBinarySubfield).text(label).byte(0).bytes(v);
  }
  ProgramBuilder& stringValue(const std::u16string& label, const std::u16string& v) {
    return op(kSetStringSubfield).text(label).byte(0).text(v);
  }
  ProgramBuilder& wideValue(const std::u16string& label, const std::u16string& v) {
    return op(kSetStringSubfieldW).text(label).byte(0).text(v);
  }

  // The reference is valid only while the builder lives.
  const std::vector<std::uint8_t>& program() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace fuzzing
