#pragma once
// Bytes of a file shown in a message: printable ASCII as it is, every other byte (and the
// quote and backslash) as \xNN, between double quotes, so that a message never carries raw
// bytes of a hostile file, nor a line break.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ISO8211 {

// The n bytes at p, quoted. Past maxBytes the text is cut and "..." follows the quote, so
// that a message about a huge text stays short.
std::string quoteBytes(const std::uint8_t* p, std::size_t n, std::size_t maxBytes = SIZE_MAX);
inline std::string quoteText(std::string_view text, std::size_t maxBytes = SIZE_MAX) {
  return quoteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), maxBytes);
}
// A tag as a message names it: as it stands when it is printable ASCII, else quoted.
std::string tagText(std::string_view tag);

}  // namespace ISO8211
