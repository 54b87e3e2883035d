// Helpers shared by the decoder and the HTML encoding sniffer; not part of the
// text module's contract.
#pragma once

#include <cstddef>
#include <string_view>

namespace inkfold::text::detail {

// One step of reading UTF-8 at s[i] (i < s.size()).
struct Utf8Step {
  std::size_t len;  // bytes of the well-formed sequence, or of the maximal bad subpart
  bool valid;       // s[i, i+len) is one well-formed character
  bool truncated;   // invalid only because s ends inside a well-formed prefix
};
Utf8Step utf8Step(std::string_view s, std::size_t i);

// ASCII white space as the web's text algorithms define it: TAB, LF, FF, CR, SPACE.
constexpr bool isAsciiSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

}  // namespace inkfold::text::detail
