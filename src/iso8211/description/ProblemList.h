#pragma once
// What a description could not be read as written: one plain sentence per problem, such
// as `field C3IL: 4 labels but 2 format controls in "(b11,{3b24})"`. A hostile DDR can
// hold millions of malformed descriptions, so the list keeps the first kMaxKept sentences
// and only counts the rest: its memory stays bounded whatever the file holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ISO8211 {

class ProblemList {
 public:
  static constexpr std::size_t kMaxKept = 100;

  // A list that keeps at most maxKept sentences (kMaxKept or fewer).
  explicit ProblemList(std::size_t maxKept = kMaxKept)
      : m_maxKept(maxKept < kMaxKept ? maxKept : kMaxKept) {}

  // Keeps the sentence while fewer than kMaxKept are kept; counts it either way.
  void add(std::string sentence);
  // Counts n problems whose sentences are not kept.
  void count(std::uint64_t n) { m_total += n; }
  // False once kMaxKept sentences are kept: a caller may then count instead of building
  // the sentence.
  bool keepsMore() const { return m_kept.size() < m_maxKept; }
  // Sentences it would still keep.
  std::size_t room() const { return m_maxKept - m_kept.size(); }
  // Every problem found, kept or not.
  std::uint64_t total() const { return m_total; }
  bool empty() const { return m_total == 0; }
  const std::vector<std::string>& kept() const { return m_kept; }
  // The kept sentences, each with `prefix` in front, into `to` (which counts the rest).
  void moveTo(ProblemList& to, const std::string& prefix);
  // The kept sentences and, when some were only counted, a last one saying how many.
  std::vector<std::string> sentences() const;
  void clear();

 private:
  std::size_t m_maxKept;
  std::vector<std::string> m_kept;
  std::uint64_t m_total = 0;
};

}  // namespace ISO8211
