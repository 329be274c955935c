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

 private:
  std::string m_delimiters, m_openers, m_closers, m_terminators;
  int m_count = 0;
  int m_quoteIndex = -1;
  int m_depth = 0;
  const char* m_items[kCapacity] = {};
  std::string m_copy;
  std::size_t m_cursor = 0;
  char m_quoteCharacter = 0;
};

}  // namespace ISO8211
