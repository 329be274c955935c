// A DDR whose tags are all different answers lookups through a hash table of its tags. It
// must find what the cyclic search from the cursor finds and leave the cursor where that
// search leaves it, for every order of lookups, present tags and absent ones alike.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/records/DataDescriptiveFile.h"
#include "support/Fixtures.h"

namespace {

using fixtures::description;
using fixtures::FieldBytes;
using fixtures::record;

using fixtures::CyclicSearch;

// A DDR of 40 distinct tags, more than one table's worth of first guesses, so that probes
// collide; `image` keeps the bytes the DDR points into.
struct FortyTags {
  std::vector<std::string> tags;
  fixtures::TempFile file;
  ISO8211::DataDescriptiveFile ddf;
  ISO8211::DataDescriptiveRecord& ddr = ddf.getDataDescriptiveRecord();

  FortyTags() {
    std::vector<FieldBytes> fields;
    for (int i = 0; i < 40; ++i) {
      tags.push_back(std::string("T") + static_cast<char>('A' + i % 26) +
                     static_cast<char>('0' + i / 26) + "X");
      fields.push_back({tags.back(), description("1600;&   ", "F", "A", "(A)")});
    }
    file.write(record('L', fields, 2, 4));
    ddf.Open(file.path16());
  }
};

TEST(DdrTagTable, DistinctTagsAreFoundAsTheCyclicSearchFindsThem) {
  FortyTags forty;
  const std::vector<std::string>& tags = forty.tags;
  ISO8211::DataDescriptiveRecord& ddr = forty.ddr;
  ASSERT_EQ(ddr.getNumDescriptions(), 40);

  std::vector<std::string> asked = tags;
  for (const char* absent : {"NONE", "TA0", "TA0XY", "ta0x", ""})
    asked.push_back(absent);
  CyclicSearch model{tags};
  std::mt19937 random(8211);
  for (int i = 0; i < 20000; ++i) {
    const std::string& tag = asked[random() % asked.size()];
    const int expected = model.find(tag);
    const ISO8211::DataDescriptiveField* found = ddr.getDataDescriptiveField(tag.c_str());
    if (expected < 0) {
      ASSERT_EQ(found, nullptr) << "lookup " << i << " of " << tag;
    } else {
      ASSERT_EQ(found, &ddr.getDescription(expected)) << "lookup " << i << " of " << tag;
    }
    ASSERT_EQ(ddr.getCursor(), model.cursor) << "lookup " << i << " of " << tag;
  }
}

TEST(DdrTagTable, FieldLookupFindsWhatTheTagLookupFindsWithTheSameCursor) {
  FortyTags forty;
  const std::vector<std::string>& tags = forty.tags;
  ISO8211::DataDescriptiveRecord& ddr = forty.ddr;
  ASSERT_EQ(ddr.getNumDescriptions(), 40);

  std::vector<ISO8211::Field> asked;
  for (const std::string& tag : tags) {
    asked.emplace_back();
    asked.back().setTag(tag.c_str());
  }
  for (const char* absent : {"NONE", "TA0", "TA0XY", "TA0XYZW", "T", ""}) {
    asked.emplace_back();
    asked.back().setTag(absent);
  }
  CyclicSearch model{tags};
  std::mt19937 random(8212);
  // A reader's cursor, and the record's own, which makes the same lookups.
  std::size_t cursor = 0;
  for (int i = 0; i < 20000; ++i) {
    const ISO8211::Field& field = asked[random() % asked.size()];
    const int expected = model.find(field.getTag());
    const ISO8211::DataDescriptiveField* found = i % 2 == 0
                                                     ? ddr.findDescription(field, cursor)
                                                     : ddr.findDescription(field.getTag(), cursor);
    const ISO8211::DataDescriptiveField* own = ddr.getDataDescriptiveField(field.getTag());
    if (expected < 0) {
      ASSERT_EQ(found, nullptr) << "lookup " << i << " of " << field.getTag();
    } else {
      ASSERT_EQ(found, &ddr.getDescription(expected)) << "lookup " << i << " of " << field.getTag();
    }
    ASSERT_EQ(own, found) << "lookup " << i << " of " << field.getTag();
    ASSERT_EQ(cursor, model.cursor) << "lookup " << i << " of " << field.getTag();
    ASSERT_EQ(ddr.getCursor(), model.cursor) << "lookup " << i << " of " << field.getTag();
  }

  // No descriptions: nothing found, the cursor untouched.
  ISO8211::DataDescriptiveRecord empty;
  std::size_t none = 0;
  EXPECT_EQ(empty.findDescription(asked[0], none), nullptr);
  EXPECT_EQ(none, 0u);
}

}  // namespace
