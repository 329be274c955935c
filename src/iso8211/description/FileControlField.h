#pragma once
// The file control field of a DDR, tag "0000": its field controls, its name and its tag
// pairs, each a (parent, child) pair of tags that gives the record hierarchy (S-101 cells
// lay their record structure out there). Layout:
//   field controls | name 0x1F | parent child parent child ... 0x1E
// Read from a DDR it keeps its bytes as stored and writes them back unchanged; defined for
// writing it is laid out from its parts.

#include <cstdint>
#include <string>
#include <vector>

namespace ISO8211 {

struct TagPair {
  std::string parent;
  std::string child;
  bool operator==(const TagPair& other) const {
    return parent == other.parent && child == other.child;
  }
};

class FileControlField {
 public:
  // ---- reading ----
  // The field's `length` bytes at `data`, with field controls of `fieldControlLength`
  // characters and tags of `sizeOfFieldTag` characters. A name without a unit terminator
  // runs to the end and leaves no tag pairs; characters after the last whole pair are kept
  // in the stored text only (hasPartialPair()).
  void parse(const std::uint8_t* data, std::int32_t length, int fieldControlLength,
             int sizeOfFieldTag);

  const std::string& getFieldControls() const { return m_fieldControls; }
  const std::string& getName() const { return m_name; }
  const std::vector<TagPair>& getTagPairs() const { return m_tagPairs; }
  bool hasPartialPair() const { return m_partialPair; }
  // The bytes that write lays down, its field terminator included: as read, or as
  // laid out by define.
  const std::string& getText() const { return m_text; }

  // ---- writing ----
  // The parts of a field to be written: its text is laid out from them.
  void define(std::string fieldControls, std::string name, std::vector<TagPair> tagPairs);

 private:
  std::string m_fieldControls;
  std::string m_name;
  std::vector<TagPair> m_tagPairs;
  bool m_partialPair = false;
  std::string m_text;
};

}  // namespace ISO8211
