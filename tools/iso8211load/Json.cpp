/*
 * Turns one JSON text into a tree of Json values by recursive descent, throwing JsonError when the
 * text does not fit. The outermost value is parsed first, and then only white space may be left.
 * The next character picks the branch to take, and members and items are parsed by the same
 * function one level deeper. The steps share one read position that only moves forward. Numbers
 * stay as text, while strings become UTF-16 and are checked for valid UTF-8 on the way.
 */
#include "iso8211load/Json.h"

#include "iso8211/facade/CLIHelper.h"

namespace iso8211load {

namespace {

// Bounds the recursion of parse, and with it the stack that a hostile or broken line can use.
// Depth is 0 for the outermost value, so a value at depth 64 still parses and one at 65 is
// refused.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  Json document() {
    Json value = parse(0);
    skipSpace();
    if (m_at != m_text.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw JsonError("at character " + std::to_string(m_at + 1) + ": " + why);
  }

  void skipSpace() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\r' || m_text[m_at] == '\n'))
      ++m_at;
  }

  bool take(char c) {
    skipSpace();
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("'") + c + "' expected");
  }

  // Does not look at what follows the word: "nullx" matches here and leaves the x, which the
  // caller then refuses as text after the value or as a missing bracket.
  bool word(std::string_view w) {
    if (m_text.substr(m_at, w.size()) != w) return false;
    m_at += w.size();
    return true;
  }

  Json parse(int depth) {
    if (depth > kMaxDepth) fail("values nested deeper than 64 levels");
    skipSpace();
    if (m_at >= m_text.size()) fail("a value expected");
    Json value;
    const char c = m_text[m_at];
    if (c == '{') {
      ++m_at;
      value.type = Json::Object;
      if (take('}')) return value;
      do {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != '"') fail("a member name expected");
        const std::u16string name = string();
        expect(':');
        // Members keep their order, and a repeated name is kept twice; Json::get finds the first,
        // so {"a":1,"a":2} gives 1. After a comma another member must follow, so {"a":1,} fails.
        value.members.emplace_back(ISO8211::CLIHelper::Utf16ToUtf8(name, false), parse(depth + 1));
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++m_at;
      value.type = Json::Array;
      if (take(']')) return value;
      do
        value.items.push_back(parse(depth + 1));
      while (take(','));
      expect(']');
    } else if (c == '"') {
      value.type = Json::String;
      value.text = string();
    } else if (word("null")) {
      value.type = Json::Null;
    } else if (word("true") || word("false")) {
      value.type = Json::Boolean;
      // Both words end in e; the letter before it tells them apart, u in true and s in false.
      value.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.type = Json::Number;
      value.number = number();
    } else {
      fail("a value expected");
    }
    return value;
  }

  // Checks the shape only and returns the characters untouched: -1.50e3 stays "-1.50e3". Leading
  // zeros pass, so 007 comes back as "007".
  std::string number() {
    const std::size_t from = m_at;
    auto digits = [this] {
      const std::size_t start = m_at;
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
        ++m_at;
      return m_at > start;
    };
    if (m_text[m_at] == '-') ++m_at;
    if (!digits()) fail("a number without digits");
    if (m_at < m_text.size() && m_text[m_at] == '.') {
      ++m_at;
      if (!digits()) fail("a number without digits after its point");
    }
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
      ++m_at;
      if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
      if (!digits()) fail("a number without digits in its exponent");
    }
    return std::string(m_text.substr(from, m_at - from));
  }

  unsigned hex4() {
    if (m_at + 4 > m_text.size()) fail("a \\u escape of fewer than four hex digits");
    unsigned unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = m_text[m_at++];
      unit <<= 4;
      if (h >= '0' && h <= '9')
        unit |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        unit |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        unit |= static_cast<unsigned>(h - 'A' + 10);
      else
        fail("a \\u escape of fewer than four hex digits");
    }
    return unit;
  }

  // A string, its opening quote at m_at: UTF-8 and escapes, as UTF-16.
  std::u16string string() {
    ++m_at;
    std::u16string out;
    std::size_t run = m_at;  // the UTF-8 bytes since the last escape
    auto flush = [&] {
      if (m_at == run) return;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_text.data() + run);
      const std::size_t n = m_at - run;
      const std::u16string units = ISO8211::CLIHelper::Utf8ToUtf16(bytes, n);
      // Valid UTF-8 comes back as it was; an invalid sequence comes back as U+FFFD.
      if (ISO8211::CLIHelper::Utf16ToUtf8(units, false) != m_text.substr(run, n))
        fail("text that is no UTF-8");
      out += units;
    };
    while (true) {
      if (m_at >= m_text.size()) fail("a string without its closing quote");
      const char c = m_text[m_at];
      if (c == '"') {
        flush();
        ++m_at;
        return out;
      }
      // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
      // negative there and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character inside a string");
      if (c != '\\') {
        ++m_at;
        continue;
      }
      // Plain bytes before the escape must reach out first, or the order would change. For a\nb,
      // this adds "a", the switch adds the newline, run then moves past the escape, and the
      // closing quote flushes "b".
      flush();
      ++m_at;
      if (m_at >= m_text.size()) fail("a string without its closing quote");
      const char e = m_text[m_at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += static_cast<char16_t>(e);
          break;
        case 'b':
          out += u'\b';
          break;
        case 'f':
          out += u'\f';
          break;
        case 'n':
          out += u'\n';
          break;
        case 'r':
          out += u'\r';
          break;
        case 't':
          out += u'\t';
          break;
        case 'u':
          // Adds one UTF-16 unit, so a character beyond 16 bits, written as two escapes, joins up
          // in out as its surrogate pair.
          out += static_cast<char16_t>(hex4());
          break;
        default:
          fail(std::string("an unknown escape \\") + e);
      }
      run = m_at;
    }
  }

  // A view: the text must outlive the parser. The Json values hold their own copies.
  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

Json parseJson(std::string_view text) {
  return Parser(text).document();
}

}  // namespace iso8211load
