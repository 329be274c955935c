// The description's index of labels (DataDescriptiveField::findSubfield) against a plain
// search of every structure's labels in order, on descriptions parsed from a DDR, built
// for writing, and built further after they were prepared, as the writer does when a
// subfield is added after the DDR is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "description/DescriptionTestSupport.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "support/Fixtures.h"

namespace {

using description_tests::ParsedDescription;
using ISO8211::DataDescriptiveField;
using ISO8211::FieldControl;
using ISO8211::FieldStructure;
using ISO8211::Subfield;

using Labels = std::vector<std::vector<std::string>>;  // per structure, in storage order

// The first subfield, in structure order, whose label equals `label`, both read up to their
// first NUL; and its structure.
struct Found {
  const Subfield* subfield = nullptr;
  int structure = -1;
};
Found linearSearch(const DataDescriptiveField& ddf, const std::string& label) {
  const std::string wanted = label.substr(0, label.find('\0'));
  for (int s = 0; s < ddf.getNumStructures(); ++s) {
    const FieldStructure& fs = ddf.getFieldStructure(s);
    for (int k = 0; k < fs.getNumSubfields(); ++k) {
      if (std::strcmp(fs.getSubfield(k).getLabel().c_str(), wanted.c_str()) == 0)
        return {&fs.getSubfield(k), s};
    }
  }
  return {};
}

// The subfields in the order of a field's values: each structure's in turn, with the place
// of the value after each (a repeating structure starts over after its last subfield).
struct Placed {
  const Subfield* subfield;
  int structure;
  std::uint32_t next;
};
std::vector<Placed> valueOrder(const DataDescriptiveField& ddf) {
  std::vector<Placed> order;
  for (int s = 0; s < ddf.getNumStructures(); ++s) {
    const FieldStructure& fs = ddf.getFieldStructure(s);
    const auto first = static_cast<std::uint32_t>(order.size());
    for (int k = 0; k < fs.getNumSubfields(); ++k) {
      const bool last = k + 1 == fs.getNumSubfields();
      order.push_back(
          {&fs.getSubfield(k), s,
           last && fs.IsRepeating() ? first : static_cast<std::uint32_t>(order.size() + 1)});
    }
  }
  return order;
}

// What a lookup with a writer's cursor at `start` finds: the subfield there when it has the
// label, else the first with it; and where the cursor goes.
Found withCursor(const DataDescriptiveField& ddf, const std::vector<Placed>& order,
                 const std::string& label, std::uint32_t start, std::uint32_t& next) {
  const std::string wanted = label.substr(0, label.find('\0'));
  if (start < order.size() && order[start].subfield->getLabel().c_str() == wanted) {
    next = order[start].next;
    return {order[start].subfield, order[start].structure};
  }
  const Found first = linearSearch(ddf, label);
  for (const Placed& p : order) {
    if (p.subfield == first.subfield) next = p.next;
  }
  return first;
}

// A description whose structures hold these labels (the first stored once, the others
// repeating), each value A: parsed from its DDR bytes.
std::unique_ptr<ParsedDescription> parsed(const Labels& labels) {
  std::string descriptor;
  std::string controls = "(";
  for (std::size_t s = 0; s < labels.size(); ++s) {
    if (s > 0) descriptor += "\\\\";
    if (s > 0) descriptor += "*";
    for (std::size_t k = 0; k < labels[s].size(); ++k) {
      if (k > 0) descriptor += "!";
      descriptor += labels[s][k];
      controls += controls.size() > 1 ? ",A" : "A";
    }
  }
  controls += ")";
  return std::make_unique<ParsedDescription>(
      fixtures::description("3600;&   ", "F", descriptor, controls));
}

// The same built for writing; with `late`, the last structure's last subfield is added
// after the description was prepared, and the plans made again.
std::unique_ptr<DataDescriptiveField> built(const Labels& labels, bool late) {
  auto ddf = std::make_unique<DataDescriptiveField>();
  ddf->define("TEST", FieldControl("3600;&   "), "F", "", "");
  FieldStructure* last = nullptr;
  for (std::size_t s = 0; s < labels.size(); ++s) {
    last = &ddf->addStructure();
    last->setNumDimensions(s == 0 ? 0 : 1);
    if (s > 0) last->setExtent(0, "");
    for (std::size_t k = 0; k < labels[s].size(); ++k) {
      if (late && s + 1 == labels.size() && k + 1 == labels[s].size()) break;
      last->addSubField(labels[s][k].c_str(), "A");
    }
  }
  ddf->prepareDescription();
  if (late && last != nullptr && !labels.back().empty()) {
    last->addSubField(labels.back().back().c_str(), "A");
    ddf->makePlans();
  }
  return ddf;
}

// What is looked up in a description of these labels: each label, and near misses of it
// (longer, shorter, its last byte changed, cut at a NUL with bytes after it), and the empty
// label.
std::vector<std::string> probesOf(const Labels& labels) {
  std::vector<std::string> probes{"", std::string("\0X", 2)};
  for (const auto& structure : labels) {
    for (const std::string& label : structure) {
      probes.push_back(label);
      probes.push_back(label + "X");
      probes.push_back(label + std::string("\0junk", 5));
      if (!label.empty()) {
        probes.push_back(label.substr(0, label.size() - 1));
        std::string changed = label;
        changed.back() = static_cast<char>(changed.back() ^ 1);
        probes.push_back(changed);
      }
    }
  }
  return probes;
}

// Host forms of a label: each code unit as its byte; with high bits that do not count;
// and a unit whose low byte is 0 (a NUL) in place of a NUL.
std::vector<std::u16string> hostFormsOf(const std::string& label) {
  std::u16string plain;
  std::u16string high;
  for (char c : label) {
    const auto byte = static_cast<char16_t>(static_cast<unsigned char>(c));
    plain += byte;
    high += static_cast<char16_t>(byte | (c == '\0' ? 0x0300 : 0x4100));
  }
  return {plain, high};
}

// Where a writer's cursor may stand: at each of the first subfields in order, the last
// ones, just past them, and far past them.
std::vector<std::uint32_t> cursorsOf(const Labels& labels) {
  std::uint32_t total = 0;
  for (const auto& structure : labels)
    total += static_cast<std::uint32_t>(structure.size());
  std::vector<std::uint32_t> cursors{0, 1, 2, 3, 4, 5, ~std::uint32_t{0}};
  for (std::uint32_t k = total > 2 ? total - 2 : 0; k <= total + 1; ++k)
    cursors.push_back(k);
  return cursors;
}

struct Case {
  const char* what;
  Labels labels;
};

std::vector<Case> cases() {
  Labels many(3);
  for (int i = 0; i < 240; ++i) {
    const std::string prefix = i % 4 == 0 ? "LONGLABEL" : i % 4 == 1 ? "AB" : i % 4 == 2 ? "Q" : "";
    many[static_cast<std::size_t>(i % 3)].push_back(prefix + std::to_string(i));
  }
  many[2].push_back("AB1");  // again, in a later structure
  return {
      {"one label", {{"ATTL"}}},
      {"many labels", many},
      {"a label in two structures", {{"A", "KEY"}, {"KEY", "B"}}},
      {"a label twice in one structure", {{"X", "Y", "X", "Y"}}},
      {"labels alike in their first eight bytes",
       {{"ABCDEFGH", "ABCDEFGH1", "ABCDEFGH2", "ABCDEFGHIJKLMNOP"},
        {"ABCDEFGHIJKLMNOQ", "ABCDEFGH1"}}},
      {"eight-byte and four-byte labels", {{"YCOOXCOO", "YCOO", "XCOO", "YCO"}}},
      {"empty labels", {{"A", "", "B"}, {"", "C"}}},
      {"labels of high bytes", {{"\xE9T\xC9", "\xFF\xFF\xFF\xFF", "\x80"}, {"\xE9T\xC8"}}},
      {"a repeating structure only", {{}, {"YCOO", "XCOO"}}},
  };
}

// Every probe, every way to ask, against the plain search.
void expectSameAsSearch(const DataDescriptiveField& ddf, const Labels& labels) {
  const std::vector<Placed> order = valueOrder(ddf);
  for (const std::string& probe : probesOf(labels)) {
    SCOPED_TRACE("label \"" + probe + "\" (" + std::to_string(probe.size()) + " bytes)");
    const Found expected = linearSearch(ddf, probe);
    const int noStructure = expected.subfield == nullptr ? -7 : expected.structure;

    EXPECT_EQ(ddf.findSubfield(std::string_view(probe)), expected.subfield);
    int structure = -7;
    EXPECT_EQ(ddf.findSubfield(std::string_view(probe), &structure), expected.subfield);
    EXPECT_EQ(structure, noStructure);
    EXPECT_EQ(ddf.findSubfield(probe.c_str()), linearSearch(ddf, probe.c_str()).subfield);

    for (const std::u16string& host : hostFormsOf(probe)) {
      EXPECT_EQ(ddf.findSubfield(std::u16string_view(host)), expected.subfield);
      structure = -7;
      EXPECT_EQ(ddf.findSubfield(std::u16string_view(host), &structure), expected.subfield);
      EXPECT_EQ(structure, noStructure);
      // A writer's cursor finds the subfield it stands at when that has the label (another
      // than the first with it, for a label given twice), and otherwise what the search
      // finds: wherever it stands, a label that is not the one expected there included.
      for (const std::uint32_t start : cursorsOf(labels)) {
        std::uint32_t next = start;
        std::uint32_t expectedNext = start;
        const Found atCursor = withCursor(ddf, order, probe, start, expectedNext);
        structure = -7;
        EXPECT_EQ(ddf.findSubfield(std::u16string_view(host), &structure, next), atCursor.subfield)
            << "cursor " << start;
        EXPECT_EQ(structure, atCursor.subfield == nullptr ? -7 : atCursor.structure)
            << "cursor " << start;
        EXPECT_EQ(next, expectedNext) << "cursor " << start;
      }
    }
  }
  // The labels in the order a writer puts values (a repeating structure twice over), with
  // one cursor: the values of the first structures and of the first repeating one find
  // their own subfields.
  std::uint32_t next = 0;
  bool repeated = false;
  std::size_t base = 0;  // the place of the structure's first value
  for (std::size_t s = 0; s < labels.size(); base += labels[s].size(), ++s) {
    for (int round = 0; round < (s == 0 ? 1 : 2); ++round) {
      for (std::size_t k = 0; k < labels[s].size(); ++k) {
        const std::string& label = labels[s][k];
        std::uint32_t expectedNext = next;
        const Found expected = withCursor(ddf, order, label, next, expectedNext);
        const std::u16string host = hostFormsOf(label).front();
        int structure = -7;
        EXPECT_EQ(ddf.findSubfield(std::u16string_view(host), &structure, next), expected.subfield)
            << "in order: " << label;
        EXPECT_EQ(next, expectedNext) << "in order: " << label;
        if (!repeated && label.find('\0') == std::string::npos) {
          EXPECT_EQ(expected.subfield, order.at(base + k).subfield) << "in order: " << label;
        }
        if (expected.subfield != nullptr) {
          EXPECT_EQ(structure, expected.structure) << label;
        }
      }
    }
    repeated = repeated || s > 0;
  }
}

TEST(LabelIndex, ParsedDescriptionsFindWhatASearchOfTheirLabelsFinds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const auto p = parsed(c.labels);
    expectSameAsSearch(p->ddf, c.labels);
  }
}

TEST(LabelIndex, BuiltDescriptionsFindWhatASearchOfTheirLabelsFinds) {
  for (const bool late : {false, true}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.what) + (late ? ", last subfield added late" : ""));
      const auto ddf = built(c.labels, late);
      expectSameAsSearch(*ddf, c.labels);
    }
  }
}

TEST(LabelIndex, ALabelAskedForWithANulIsReadUpToItsNul) {
  // As C strings compare: "AB\0X" asks for "AB", and a code unit whose low byte is 0 is a
  // NUL too. (A description's own labels end at the first NUL of its text.)
  const Labels labels{{"ABC", "AB", "A"}};
  const auto p = parsed(labels);
  const Subfield* ab = &p->ddf.getFieldStructure(0).getSubfield(1);
  EXPECT_EQ(p->ddf.findSubfield(std::string_view("AB\0X", 4)), ab);
  EXPECT_EQ(p->ddf.findSubfield(std::string_view("AB\0C", 4)), ab);
  EXPECT_EQ(p->ddf.findSubfield(std::u16string_view(u"AB\u0100C", 4)), ab);
  EXPECT_EQ(p->ddf.findSubfield(std::u16string_view(u"AB\u4243", 3)),
            &p->ddf.getFieldStructure(0).getSubfield(0));
  EXPECT_EQ(p->ddf.findSubfield(std::string_view("\0ABC", 4)), nullptr);
}

TEST(LabelIndex, ADescriptionWithoutStructuresFindsNothing) {
  ParsedDescription p(fixtures::description("0000;&   ", "F", "", ""));
  EXPECT_EQ(p.ddf.findSubfield(""), nullptr);
  EXPECT_EQ(p.ddf.findSubfield(std::u16string_view(u"A")), nullptr);
  DataDescriptiveField empty;
  int structure = -7;
  EXPECT_EQ(empty.findSubfield("A", &structure), nullptr);
  EXPECT_EQ(structure, -7);
}

}  // namespace
