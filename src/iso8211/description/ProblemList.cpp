/*
 * Sentences are stored up to the list's limit and later ones only raise the total, so m_total
 * never falls below m_kept.size().
 */
#include "iso8211/description/ProblemList.h"

namespace ISO8211 {

void ProblemList::add(std::string sentence) {
  if (keepsMore()) m_kept.push_back(std::move(sentence));
  ++m_total;
}

void ProblemList::moveTo(ProblemList& to, const std::string& prefix) {
  for (std::string& sentence : m_kept) {
    if (to.keepsMore()) {
      to.add(prefix + sentence);
    } else {
      to.count(1);
    }
  }
  // Problems known only by count move too: a list of 130 with 100 kept passes on 30 here.
  to.count(m_total - m_kept.size());
  clear();
}

std::vector<std::string> ProblemList::sentences() const {
  std::vector<std::string> all = m_kept;
  const std::uint64_t rest = m_total - m_kept.size();
  if (rest > 0) {
    all.push_back("and " + std::to_string(rest) + " more problem" + (rest == 1 ? "" : "s") +
                  " not listed");
  }
  return all;
}

void ProblemList::clear() {
  m_kept.clear();
  m_total = 0;
}

}  // namespace ISO8211
