// libFuzzer target: StructureDecoder against value-by-value decoding. The input chooses a
// field structure (formats from a table of chart-like and odd controls, or format texts of
// its own; stored once or repeating; narrow, UCS-2 or UTF-8 field controls), the position
// to start from and the field's bytes. The decoder must deliver exactly the values, the
// repetitions and the position after them that getRepeatCount and one Data call per value
// give; the first difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "iso8211/datarecords/detail/StructureDecoder.h"
#include "iso8211/description/FieldControl.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/records/Field.h"
#include "support/StructureDecoderModel.h"

namespace {

using ISO8211::FieldStructure;
using ISO8211::FormatControl;
using ISO8211::StructureDecoder;
using structure_model::Call;
using structure_model::decoded;
using structure_model::Event;
using structure_model::Outcome;
using structure_model::valueByValue;

const char* const kFormats[] = {
    // Chart-like.
    "b11", "b12", "b14", "b21", "b22", "b24", "B14", "B12", "B22", "B(40)", "B(64)", "A", "A(3)",
    "A(8)", "A(1)", "I", "I(5)", "R", "R(4)", "S", "S(6)", "b48", "b44",
    // Rarer and odd.
    "b13", "b23", "B13", "B24", "B11", "b58", "b34", "b32", "b31", "A(,)", "A(;)", "I(,)", "R(,)",
    "C", "C(3)", "X(1)", "X(2)", "B(4)", "B(1)", "B(12)", "B(8)", "B(16)", "B", "A(0)", "B(0)",
    "A(100000)", "b15", "b10", "b1", "b", "b18", "Z(3)", "", "A(-3)", "I(0)", "B(7)", "b28"};
constexpr std::size_t kNumFormats = sizeof kFormats / sizeof kFormats[0];

const ISO8211::FieldControl kControls[] = {
    ISO8211::FieldControl("1600;&   "), ISO8211::FieldControl("1600;&%/A"),
    ISO8211::FieldControl("1600;&%/G"), ISO8211::FieldControl("1600;&")};

struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::uint8_t byte() { return p < end ? *p++ : 0; }
};

}  // namespace

// Layout: flags (repeating, field control, no bytes at all, two dimensions), the subfield
// count, per subfield a format (an index into the table, or a text of its own), the start
// position, then the field's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, data + size};
  const std::uint8_t flags = in.byte();
  const bool repeating = (flags & 1) != 0;
  const ISO8211::FieldControl& controls = kControls[(flags >> 1) & 3];
  const bool noBytes = (flags & 16) != 0;
  const bool twoDimensions = (flags & 32) != 0;
  const int numSubfields = in.byte() % 20;

  FieldStructure fs(&controls);
  fs.setNumDimensions(repeating ? (twoDimensions ? 2 : 1) : 0);
  if (repeating) {
    fs.setExtent(0, "*");
    if (twoDimensions) fs.setExtent(1, "ROW!COL");
  }
  std::vector<std::string> formats;
  for (int k = 0; k < numSubfields; ++k) {
    const std::uint8_t choice = in.byte();
    if (choice < 4 * kNumFormats) {
      formats.emplace_back(kFormats[choice % kNumFormats]);
    } else {
      std::string text;
      const int n = in.byte() % 9;
      for (int i = 0; i < n; ++i) {
        const char c = static_cast<char>(in.byte());
        text += c == '\0' ? 'A' : c;
      }
      formats.push_back(text);
    }
  }
  char label[4] = "S00";
  for (int k = 0; k < numSubfields; ++k) {
    label[1] = static_cast<char>('0' + k / 10);
    label[2] = static_cast<char>('0' + k % 10);
    fs.addSubField(label, formats[static_cast<std::size_t>(k)].c_str());
  }
  const std::uint8_t startChoice = in.byte();

  const std::size_t length = static_cast<std::size_t>(in.end - in.p);
  // An exactly sized copy, so that the sanitizer sees any read past the field.
  std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(storage.get(), in.p, length);
  ISO8211::Field field;
  const std::uint8_t* start = nullptr;
  if (!(noBytes && length == 0)) {
    field.setData(storage.get(), static_cast<std::int32_t>(length));
    // Mostly the start of the field; else a position in it, its end included.
    start = field.getData() +
            (startChoice < 128 ? 0 : static_cast<std::size_t>(startChoice - 128) % (length + 1));
  }

  const StructureDecoder decoder(fs);
  if (decoder.IsRepeating() != fs.IsRepeating()) {
    fuzzing::fail("the decoder does not describe its structure");
  }
  for (Call call : {Call::GetData, Call::Real, Call::Skip, Call::Integer}) {
    const Outcome want = valueByValue(fs, field, start, call);
    const Outcome got = decoded(fs, decoder, field, start, call);
    const char* what = nullptr;
    if (got.deliveredThroughNothing || want.deliveredThroughNothing) {
      what = "a value delivered through no pointer";
    } else if (got.count != want.count) {
      what = "the repetitions";
    } else if (got.end != want.end) {
      what = "the position after the values";
    } else if (got.events != want.events) {
      what = "the values";
    }
    if (what != nullptr) {
      std::fprintf(stderr, "count %d/%d end %td/%td events %zu/%zu (decoder/Data)\n", got.count,
                   want.count, got.end, want.end, got.events.size(), want.events.size());
      for (std::size_t i = 0; i < got.events.size() && i < want.events.size(); ++i) {
        if (got.events[i] == want.events[i]) continue;
        const Event& g = got.events[i];
        const Event& w = want.events[i];
        std::fprintf(stderr,
                     "first differing value %zu: k %d %c %lld at %td / k %d %c %lld at %td\n", i,
                     g.k, g.how, static_cast<long long>(g.value), g.at, w.k, w.how,
                     static_cast<long long>(w.value), w.at);
        break;
      }
      std::fprintf(stderr, "StructureDecoder differs from value-by-value decoding: %s\n", what);
      fuzzing::fail("StructureDecoder differs from value-by-value decoding");
    }
  }
  return 0;
}
