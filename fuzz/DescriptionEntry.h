#pragma once
// Fuzz entry point of the description parsers. The input is
//   [field control length selector] [field description ... 0x1E] [field data ...]
// The description goes through DataDescriptiveField::parseDescription exactly as the DDR
// reader hands it over; its format-controls text and array descriptor also go through the
// format parser and the tokenizer directly. The field data is then decoded under the
// parsed structures the way the reader walks a field, every value through one of the
// decoder's operations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/FormatControls.h"
#include "iso8211/description/StringTokenizer.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/ValuePlan.h"
#include "iso8211/values/detail/Data.h"

namespace fuzzing {

// Field control lengths a DDR leader can give (two digits): mostly the usual 6 and 9 and
// their neighbours, sometimes anything up to 99.
inline int fieldControlLengthFrom(std::uint8_t selector) {
  return selector < 200 ? selector % 12 : selector - 200 + 12;
}

// Decodes one value with the decoder operation `op` picks, checking that the position
// stays within the field.
inline void decodeValue(const ISO8211::ValuePlan& plan, ISO8211::ValueCursor& cursor,
                        ISO8211::ValueBytes& scratch, const std::uint8_t* begin, unsigned op) {
  using ISO8211::Data;
  const std::uint8_t* const before = cursor.pData;
  const std::uint8_t* const end = cursor.pEnd;
  switch (op % 6) {
    case 0:
    case 1: {
      const std::uint8_t* out = nullptr;
      int n = Data::GetData(plan, cursor, scratch, out, op % 6 == 0);
      check(n >= 0, "GetData returned a negative length");
      if (n > 0) {
        check(out != nullptr, "GetData delivered bytes through a null pointer");
        volatile std::uint8_t sink = out[0] ^ out[n - 1];
        (void)sink;
      }
      break;
    }
    case 2:
      Data::SkipData(plan, cursor);
      break;
    case 3: {
      std::int32_t v = 0;
      Data::GetTypedData(plan, cursor, v);
      break;
    }
    case 4: {
      const std::uint8_t* out = nullptr;
      const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
      check(n >= 0, "GetDataInPlace returned a negative length");
      if (n > 0) {
        volatile std::uint8_t sink = out[0] ^ out[n - 1];
        (void)sink;
      }
      break;
    }
    default: {
      double v = 0.0;
      Data::GetTypedData(plan, cursor, v);
      break;
    }
  }
  const std::uint8_t* const p = cursor.pData;
  check(p >= before || p == end, "a decoder moved the read position backwards");
  check(p >= begin && p <= end, "a decoder left the field");
}

// Walks the field's bytes under the description, as the reader facade does.
inline void walkField(const ISO8211::DataDescriptiveField& ddf, const ISO8211::Field& field,
                      unsigned seed) {
  ISO8211::ValueBytes scratch;
  const std::uint8_t* begin = field.getData();
  const std::uint8_t* end = field.getDataEnd();
  ISO8211::ValueCursor cursor{begin, end, 0};
  unsigned counter = seed;
  if (ddf.getNumStructures() == 0) {
    for (const auto& plan : ddf.getElementaryPlans())
      decodeValue(plan, cursor, scratch, begin, counter++);
    return;
  }
  for (int s = 0; s < ddf.getNumStructures(); ++s) {
    const ISO8211::FieldStructure& fs = ddf.getFieldStructure(s);
    cursor.bitOffset = 0;
    int repeats = 1;
    if (fs.IsRepeating()) {
      repeats = fs.getRepeatCount(field, cursor.pData);
      check(repeats >= 0, "negative repeat count");
      check(repeats <= end - cursor.pData, "more repetitions than bytes left in the field");
    }
    for (int r = 0; r < repeats; ++r)
      for (int i = 0; i < fs.getNumSubfields(); ++i)
        decodeValue(fs.getSubfield(i).getPlan(), cursor, scratch, begin, counter++);
    if (fs.IsRepeating()) break;  // a repeating structure ends the field
  }
}

inline int fuzzDescription(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int fieldControlLength = fieldControlLengthFrom(data[0]);
  ++data;
  --size;
  const std::uint8_t* ft =
      static_cast<const std::uint8_t*>(std::memchr(data, ISO8211::kFieldTerminator, size));
  const std::size_t descriptionLength = ft ? static_cast<std::size_t>(ft - data) + 1 : size;

  // Exact-size heap copies, so that a read past either end trips AddressSanitizer.
  std::vector<std::uint8_t> description(data, data + descriptionLength);
  std::vector<std::uint8_t> fieldData(data + descriptionLength, data + size);

  ISO8211::DataDescriptiveField ddf;
  ddf.setTag("FUZZ");
  ddf.setData(description.empty() ? nullptr : description.data(),
              static_cast<std::int32_t>(description.size()));
  ISO8211::ProblemList problems;
  ddf.parseDescription(fieldControlLength, &problems);
  check(problems.kept().size() <= ISO8211::ProblemList::kMaxKept,
        "more problems kept than the bound");

  // What the reader asks of a description.
  std::size_t labels = 0;
  for (int s = 0; s < ddf.getNumStructures(); ++s) {
    const ISO8211::FieldStructure& fs = ddf.getFieldStructure(s);
    check(fs.getFieldControl() != nullptr, "a structure without field controls");
    for (int i = 0; i < fs.getNumSubfields(); ++i) {
      const ISO8211::Subfield& sf = fs.getSubfield(i);
      check(sf.getWidth() >= 0, "negative subfield width");
      std::string text = ISO8211::FormatControls::FormatToString(sf.getFormatControl());
      check(ddf.findSubfield(sf.getLabel().c_str()) != nullptr, "a label that findSubfield misses");
      ++labels;
      (void)text;
    }
  }
  check(labels <= descriptionLength, "more subfields than description bytes");

  // The same texts straight through the format parser and the tokenizer.
  ISO8211::FormatControls controls;
  controls.Parse(nullptr, ddf.getFormatText(), std::max<std::size_t>(descriptionLength, 1));
  const std::vector<ISO8211::FormatControl>& list = controls.getControls();
  check(list.size() <= std::max<std::size_t>(descriptionLength, 1), "ParseList passed its bound");
  for (const auto& fc : list)
    (void)ISO8211::FormatControls::FormatToString(fc);
  // The check parses as the reader does, counting what the bound cut off.
  const ISO8211::FormatReport report = ISO8211::FormatControls::CheckText(ddf.getFormatText());
  check(list.size() ==
            std::min<std::uint64_t>(report.controls, std::max<std::size_t>(descriptionLength, 1)),
        "the check counts other controls than the parse gives");
  for (const std::string& sentence : report.problems.kept())
    check(sentence.size() < 512, "a problem sentence of hostile length");
  ISO8211::StringTokenizer items(",", "({", ")}", "", ddf.getFormatText());
  const int count = items.Tokenize();
  check(count >= 0 && count <= ISO8211::StringTokenizer::kCapacity, "item count out of range");
  for (int i = 0; i < count; ++i) {
    const char* item = items.getToken(i);
    check(item != nullptr, "a counted item that getToken does not give");
    (void)ISO8211::FormatControls::ParseControl(item, &ddf.getFieldControl());
  }
  check(items.getToken(ISO8211::StringTokenizer::kCapacity) == nullptr, "getToken past capacity");
  ISO8211::StringTokenizer levels("*", "", nullptr, "", ddf.getArrayDescriptor());
  const int levelCount = levels.Tokenize();
  for (int i = 0; i < levelCount; ++i)
    check(levels.getToken(i) != nullptr, "missing level");

  ISO8211::Field field;
  field.setTag("FUZZ");
  field.setData(fieldData.empty() ? nullptr : fieldData.data(),
                static_cast<std::int32_t>(fieldData.size()));
  if (!fieldData.empty()) walkField(ddf, field, data[0]);
  return 0;
}

}  // namespace fuzzing
