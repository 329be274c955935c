#pragma once
// Splits a text at delimiter characters outside bracket pairs, into at most 512 items,
// over a private copy of the text.

#include <string>
#include <string_view>

namespace ISO8211 {

class StringTokenizer {
 public:
  static constexpr int kCapacity = 512;

  // `closers` pairs with `openers` by position and may be null only when openers is empty.
  StringTokenizer(const char* delimiters, const char* openers, const char* closers,
                  const char* terminators, std::string_view text);
  int Tokenize();                     // the item count
  const char* getToken(int i) const;  // null outside 0 .. capacity - 1 or above the count

  // How item i was found, for callers that parse groups: kGroup when it was a bracketed
  // group at the start of the item (its brackets removed), with kTextAfterGroup when
  // characters after the closer were discarded. 0 outside the count.
  static constexpr unsigned kGroup = 1;
  static constexpr unsigned kTextAfterGroup = 2;
  unsigned getShape(int i) const;
  // True when text was left over after the capacity's last item.
  bool hasMore() const { return m_more; }

 private:
  std::string m_delimiters, m_openers, m_closers, m_terminators;
  int m_count = 0;
  int m_quoteIndex = -1;
  int m_depth = 0;
  const char* m_items[kCapacity] = {};
  unsigned char m_shapes[kCapacity] = {};
  bool m_more = false;
  std::string m_copy;
  std::size_t m_cursor = 0;
  char m_quoteCharacter = 0;
};

}  // namespace ISO8211
