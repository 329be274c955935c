#pragma once
// Fuzz entry point of iso8211dump: the input bytes become a file, dumped by the tool's own
// code path, as text or as JSON lines. Every JSON line must be one well-formed JSON
// value in valid UTF-8, whatever the file holds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

#include "FuzzSupport.h"
#include "iso8211/description/ProblemList.h"
#include "iso8211dump/Dump.h"

namespace fuzzing {

// The checker and the sink are the harness's own: kept out of the coverage feedback, which
// would otherwise trace every character compared.
#if defined(__clang__)
#define ISO8211_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define ISO8211_FUZZ_UNTRACED
#endif

// A strict JSON checker for one line: RFC 8259 values, UTF-8 without overlong forms,
// surrogates or values past U+10FFFF, nesting bounded.
class JsonChecker {
 public:
  explicit JsonChecker(const std::string& s) : m_s(s) {}
  ISO8211_FUZZ_UNTRACED bool valid() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return m_i == m_s.size();
  }

 private:
  ISO8211_FUZZ_UNTRACED bool more() const { return m_i < m_s.size(); }
  ISO8211_FUZZ_UNTRACED unsigned char peek() const {
    return more() ? static_cast<unsigned char>(m_s[m_i]) : 0;
  }
  ISO8211_FUZZ_UNTRACED void skipSpace() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\r'))
      ++m_i;
  }
  ISO8211_FUZZ_UNTRACED bool literal(const char* word) {
    for (const char* c = word; *c; ++c, ++m_i)
      if (peek() != static_cast<unsigned char>(*c)) return false;
    return true;
  }
  ISO8211_FUZZ_UNTRACED bool digits() {
    if (!(peek() >= '0' && peek() <= '9')) return false;
    while (peek() >= '0' && peek() <= '9')
      ++m_i;
    return true;
  }
  ISO8211_FUZZ_UNTRACED bool number() {
    if (peek() == '-') ++m_i;
    if (peek() == '0') {
      ++m_i;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++m_i;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++m_i;
      if (peek() == '+' || peek() == '-') ++m_i;
      if (!digits()) return false;
    }
    return true;
  }
  ISO8211_FUZZ_UNTRACED bool utf8Sequence() {
    const unsigned char c = peek();
    int extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++m_i;
      return true;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    ++m_i;
    for (int k = 0; k < extra; ++k) {
      if ((peek() & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (peek() & 0x3F);
      ++m_i;
    }
    if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    return true;
  }
  ISO8211_FUZZ_UNTRACED bool string() {
    ++m_i;  // the opening quote
    while (more()) {
      const unsigned char c = peek();
      if (c == '"') {
        ++m_i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++m_i;
        const unsigned char e = peek();
        ++m_i;
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++m_i) {
            const unsigned char h = peek();
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
              return false;
          }
        } else if (std::string("\"\\/bfnrt").find(static_cast<char>(e)) == std::string::npos ||
                   e == 0) {
          return false;
        }
        continue;
      }
      if (!utf8Sequence()) return false;
    }
    return false;
  }
  ISO8211_FUZZ_UNTRACED bool value(int depth) {
    if (depth > 64) return false;
    skipSpace();
    const unsigned char c = peek();
    if (c == '{' || c == '[') {
      const unsigned char close = c == '{' ? '}' : ']';
      ++m_i;
      skipSpace();
      if (peek() == close) {
        ++m_i;
        return true;
      }
      for (;;) {
        skipSpace();
        if (c == '{') {
          if (peek() != '"' || !string()) return false;
          skipSpace();
          if (peek() != ':') return false;
          ++m_i;
        }
        if (!value(depth + 1)) return false;
        skipSpace();
        if (peek() == ',') {
          ++m_i;
          continue;
        }
        if (peek() != close) return false;
        ++m_i;
        return true;
      }
    }
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }

  const std::string& m_s;
  std::size_t m_i = 0;
};

// The dump printed more than the harness takes for the input.
struct OutputBudgetSpent {};

// Discards what the dump prints, checking each JSON line as it completes. The dump's output
// is its values with their labels, so labels of hostile length make it far larger than
// the file; past `budget` bytes the sink stops the dump by throwing OutputBudgetSpent.
// Lines past kMaxCheckedLine bytes are counted, not checked.
class LineSink : public std::streambuf {
 public:
  static constexpr std::size_t kMaxCheckedLine = 1 << 20;
  LineSink(bool json, std::uint64_t budget) : m_json(json), m_budget(budget) {}
  std::uint64_t lines() const { return m_lines; }
  void finish() {
    if (!m_line.empty()) endLine();
  }

 protected:
  ISO8211_FUZZ_UNTRACED int_type overflow(int_type c) override {
    if (c != traits_type::eof()) put(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  ISO8211_FUZZ_UNTRACED std::streamsize xsputn(const char* s, std::streamsize n) override {
    spend(static_cast<std::uint64_t>(n));
    const char* end = s + n;
    while (s < end) {
      const char* newline = static_cast<const char*>(std::memchr(s, '\n', end - s));
      const char* stop = newline ? newline : end;
      if (m_json && !m_overlong) {
        m_line.append(s, stop);
        if (m_line.size() > kMaxCheckedLine) m_overlong = true;
      }
      if (newline) endLine();
      s = newline ? newline + 1 : end;
    }
    return n;
  }

 private:
  ISO8211_FUZZ_UNTRACED void spend(std::uint64_t n) {
    m_spent += n;
    if (m_spent > m_budget) throw OutputBudgetSpent();
  }
  ISO8211_FUZZ_UNTRACED void put(char c) {
    spend(1);
    if (c == '\n') {
      endLine();
    } else if (m_json && !m_overlong) {
      m_line += c;
    }
  }
  ISO8211_FUZZ_UNTRACED void endLine() {
    ++m_lines;
    if (m_json) {
      if (!m_overlong)
        check(JsonChecker(m_line).valid(), "iso8211dump --json printed a line that is not JSON");
      m_line.clear();
      m_overlong = false;
    }
  }

  bool m_json;
  std::uint64_t m_budget;
  std::uint64_t m_spent = 0;
  std::string m_line;
  bool m_overlong = false;
  std::uint64_t m_lines = 0;
};

inline int fuzzDump(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile file("dump.000");
  writeFile(file.path(), data, size);
  // One dump per input, as text or as JSON lines by the parity of its size: the fuzzer
  // reaches both, each at the cost of one walk.
  const bool json = size % 2 == 1;
  LineSink outSink(json, 256 * static_cast<std::uint64_t>(size) + (1 << 20));
  LineSink errSink(false, 1 << 20);
  std::ostream out(&outSink), err(&errSink);
  out.exceptions(std::ios::badbit);  // the budget's throw leaves the dump
  iso8211dump::Options options;
  options.json = json;
  try {
    const int status = iso8211dump::dumpFile(file.path(), options, out, err);
    outSink.finish();
    errSink.finish();
    check(status == 0 || status == 1 || status == iso8211dump::kReadWithWarnings,
          "dumpFile returned neither 0, 1 nor 3");
    check((status != 0) == (errSink.lines() > 0), "an error without a message, or the reverse");
    // The first DDR's warnings and a later one's: each at most 100 and a count.
    check(errSink.lines() <= 2 * (ISO8211::ProblemList::kMaxKept + 1) + 1,
          "more warning lines than the bound");
  } catch (const OutputBudgetSpent&) {
    // Output of hostile length: the dump is left there.
  }
  return 0;
}

}  // namespace fuzzing
