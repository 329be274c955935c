#pragma once
// The JSON that iso8211dump --json writes, read back: one value per line. Numbers keep
// their text, so that no digit is lost on the way to a file.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iso8211load {

struct Json {
  enum Type { Null, Boolean, Number, String, Array, Object };
  Type type = Null;
  bool boolean = false;
  std::string number;   // Number: its text as written
  std::u16string text;  // String
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // The member of that name of an object; null when there is none (or this is no object).
  const Json* get(std::string_view name) const {
    for (const auto& m : members)
      if (m.first == name) return &m.second;
    return nullptr;
  }
};

// What is wrong with a text that is no JSON value: where and why.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The one value of `text` (white space around it allowed). JsonError when it is no JSON
// value, has anything after it, is nested deeper than 64 levels, or holds text that is no
// UTF-8.
Json parseJson(std::string_view text);

}  // namespace iso8211load
