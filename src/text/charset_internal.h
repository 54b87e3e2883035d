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

}  // namespace inkfold::text::detail
