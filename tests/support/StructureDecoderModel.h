#pragma once
// The reference StructureDecoder is held to, shared by its tests and its fuzz target: what
// a host gets decoding a structure value by value (the repeat count first, then one Data
// call per value by the kind the structure's plan gives the subfield), recorded as events, against
// what the decoder delivers to the same recorder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "iso8211/datarecords/detail/StructureDecoder.h"
#include "iso8211/description/FieldStructure.h"
#include "iso8211/records/Field.h"
#include "iso8211/values/detail/Data.h"

namespace structure_model {

// One delivered value: subfield, how it came, the number or byte count, its bytes, and
// where it lay (offset in the field of `out`, or of the position an `other` call got).
struct Event {
  int k;
  char how;
  std::int64_t value;
  std::string bytes;
  std::ptrdiff_t at;
  bool operator==(const Event& o) const {
    return k == o.k && how == o.how && value == o.value && bytes == o.bytes && at == o.at;
  }
  bool operator!=(const Event& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{k " << e.k << " " << e.how << " " << e.value << " at " << e.at << "}";
}

// The Data call a host makes for an `other` value.
enum class Call { GetData, Real, Skip, Integer };

struct Recorder {
  const ISO8211::FieldStructure* structure;
  const std::uint8_t* base;
  const std::uint8_t* limit;  // the field's end
  Call call;
  std::vector<Event> events;
  bool deliveredThroughNothing = false;  // a count above 0 with no pointer to the bytes
  ISO8211::ValueBytes scratch;

  void inPlace(int k, char how, const std::uint8_t* out, int n) {
    if (n > 0 && out == nullptr) {
      deliveredThroughNothing = true;
      events.push_back({k, '!', n, "", -1});
      return;
    }
    // Nothing is read from `out` when n is 0; a value copied to the scratch storage (a cut
    // bit string) lies outside the field.
    const bool inField = n > 0 && out >= base && out < limit;
    events.push_back({k, how, n, n > 0 ? std::string(reinterpret_cast<const char*>(out), n) : "",
                      inField ? out - base : -1});
  }
  void integer(int k, std::int32_t v) { events.push_back({k, 'i', v, "", -1}); }
  void text(int k, const std::uint8_t* out, int n) { inPlace(k, 't', out, n); }
  void bytes(int k, const std::uint8_t* out, int n) { inPlace(k, 'b', out, n); }
  void other(int k, const ISO8211::ValuePlan& plan, ISO8211::ValueCursor& cursor) {
    using ISO8211::Data;
    const std::ptrdiff_t at = cursor.pData - base;
    switch (call) {
      case Call::GetData: {
        const std::uint8_t* out = nullptr;
        const int n = Data::GetData(plan, cursor, scratch, out, true);
        events.push_back(
            {k, 'o', n, n > 0 ? std::string(reinterpret_cast<const char*>(out), n) : "", at});
        break;
      }
      case Call::Real: {
        double v = 0;
        Data::GetTypedData(plan, cursor, v);
        std::int64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        events.push_back({k, 'r', bits, "", at});
        break;
      }
      case Call::Integer: {
        std::int32_t v = 0;
        Data::GetTypedData(plan, cursor, v);
        events.push_back({k, 'n', v, "", at});
        break;
      }
      case Call::Skip:
        Data::SkipData(plan, cursor);
        events.push_back({k, 's', 0, "", at});
        break;
    }
  }
};

struct Outcome {
  int count;
  std::ptrdiff_t end;  // offset of the position after the values
  std::vector<Event> events;
  bool deliveredThroughNothing;
};

inline Outcome valueByValue(const ISO8211::FieldStructure& fs, const ISO8211::Field& field,
                            const std::uint8_t* p, Call call) {
  using ISO8211::Data;
  using Kind = ISO8211::StructureDecoder::Kind;
  Recorder rec{&fs, field.getData(), field.getDataEnd(), call, {}, false, {}};
  ISO8211::ValueBytes scratch;
  const int count = fs.IsRepeating() ? fs.getRepeatCount(field, p) : 1;
  ISO8211::ValueCursor cursor{p, field.getDataEnd(), 0};
  for (int r = 0; r < count; ++r) {
    for (int k = 0; k < fs.getNumSubfields(); ++k) {
      const ISO8211::ValuePlan& plan = fs.getSubfield(k).getPlan();
      const std::uint8_t* out = nullptr;
      switch (fs.getPlan().getSteps()[k].kind) {
        case Kind::Integer: {
          std::int32_t v = 0;
          Data::GetTypedData(plan, cursor, v);
          rec.integer(k, v);
          break;
        }
        case Kind::Text: {
          // The count first: the call sets `out`, and arguments have no order.
          const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
          rec.text(k, out, n);
          break;
        }
        case Kind::Bytes: {
          const int n = Data::GetDataInPlace(plan, cursor, scratch, out);
          rec.bytes(k, out, n);
          break;
        }
        case Kind::Other:
          rec.other(k, plan, cursor);
          break;
      }
    }
  }
  return {count, cursor.pData - field.getData(), std::move(rec.events),
          rec.deliveredThroughNothing};
}

inline Outcome decoded(const ISO8211::FieldStructure& fs, const ISO8211::StructureDecoder& decoder,
                       const ISO8211::Field& field, const std::uint8_t* p, Call call) {
  Recorder rec{&fs, field.getData(), field.getDataEnd(), call, {}, false, {}};
  ISO8211::ValueBytes scratch;
  const int count = decoder.decode(field, p, scratch, rec);
  return {count, p - field.getData(), std::move(rec.events), rec.deliveredThroughNothing};
}

}  // namespace structure_model
