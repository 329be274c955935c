/*
 * Cuts a private copy of the text into items in place: Tokenize walks one cursor forward, writes a
 * NUL over the character that ends each item and records a pointer and a shape for it. getToken
 * and getShape give nothing until Tokenize has run. The pointers lead into m_copy, so they are
 * good only while this object lives and stays in place.
 */
#include "iso8211/description/StringTokenizer.h"

#include <algorithm>

namespace ISO8211 {

namespace {

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isIn(const std::string& set, char c) {
  return c != '\0' && set.find(c) != std::string::npos;
}

}  // namespace

StringTokenizer::StringTokenizer(const char* delimiters, const char* openers, const char* closers,
                                 const char* terminators, std::string_view text)
    : m_delimiters(delimiters ? delimiters : ""),
      m_openers(openers ? openers : ""),
      m_closers(closers ? closers : ""),
      m_terminators(terminators ? terminators : ""),
      // Text ends at its first NUL, as the items handed out are NUL-terminated.
      m_copy(text.substr(0, std::min(text.size(), text.find('\0')))) {}

int StringTokenizer::Tokenize() {
  const std::size_t end = m_copy.size();
  char* s = m_copy.data();
  // The closer paired with the opener being scanned; the scan stops at the end of the
  // text when the group is never closed.
  auto skipGroup = [&](std::size_t pos) {
    m_quoteIndex = static_cast<int>(m_openers.find(s[pos]));
    m_quoteCharacter = s[pos];
    // An opener without a partner gets NUL, which the text ahead never holds, so its group runs to
    // the end.
    const char closer = m_quoteIndex < static_cast<int>(m_closers.size())
                            ? m_closers[static_cast<std::size_t>(m_quoteIndex)]
                            : '\0';
    m_depth = 1;
    ++pos;
    for (; pos < end; ++pos) {
      // Only the bracket kind that opened the group is counted: in ({)) the brace is skipped and
      // the first ) closes.
      if (s[pos] == m_quoteCharacter) {
        ++m_depth;
      } else if (s[pos] == closer && --m_depth == 0) {
        break;
      }
    }
    return pos;  // at the closer, or at the end
  };
  auto atItemEnd = [&](std::size_t pos) {
    return pos >= end || isIn(m_delimiters, s[pos]) || isIn(m_terminators, s[pos]);
  };

  while (m_count < kCapacity) {
    if (m_cursor >= end) break;
    while (m_cursor < end && isSpace(s[m_cursor]))
      ++m_cursor;
    if (m_cursor >= end) break;
    if (isIn(m_terminators, s[m_cursor])) {
      s[m_cursor++] = '\0';
      break;
    }

    const char* item;
    unsigned shape = 0;
    if (isIn(m_openers, s[m_cursor])) {
      item = s + m_cursor + 1;
      shape = kGroup;
      m_cursor = skipGroup(m_cursor);
      if (m_cursor < end) s[m_cursor++] = '\0';
      while (!atItemEnd(m_cursor)) {
        if (!isSpace(s[m_cursor])) shape |= kTextAfterGroup;
        ++m_cursor;
      }
    } else {
      item = s + m_cursor;
      // A group inside an item keeps its brackets and hides its delimiters: with comma and
      // parentheses, 3(A,B),C gives 3(A,B) and C, while (A,B),C gives A,B and C.
      while (!atItemEnd(m_cursor)) {
        m_cursor = isIn(m_openers, s[m_cursor]) ? skipGroup(m_cursor) : m_cursor;
        if (m_cursor < end) ++m_cursor;
      }
    }
    m_quoteIndex = -1;
    m_quoteCharacter = 0;
    m_depth = 0;
    m_shapes[m_count] = static_cast<unsigned char>(shape);
    m_items[m_count++] = item;

    if (m_cursor >= end) break;
    // Tested before the NUL overwrites the character. Two delimiters in a row give an empty item,
    // but one at the very end of the text adds none.
    const bool terminator = isIn(m_terminators, s[m_cursor]);
    s[m_cursor++] = '\0';
    if (terminator) break;
  }
  // At capacity, m_more stays false if only spaces remain or a terminator comes next.
  if (m_count == kCapacity) {
    while (m_cursor < end && isSpace(s[m_cursor]))
      ++m_cursor;
    m_more = m_cursor < end && !isIn(m_terminators, s[m_cursor]);
  }
  return m_count;
}

const char* StringTokenizer::getToken(int i) const {
  return i >= 0 && i < m_count ? m_items[i] : nullptr;
}

unsigned StringTokenizer::getShape(int i) const {
  return i >= 0 && i < m_count ? m_shapes[i] : 0u;
}

}  // namespace ISO8211
