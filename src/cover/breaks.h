// Module-internal: where a text may be broken, from ICU's rules. Offsets are
// indices of characters (code points).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace inkfold::cover {

// The offsets after which a line may end, ascending, ending with the text's
// size (none for an empty text): the line-break opportunities of language (a BCP 47 tag; empty or
// unknown: the rules common to all languages), except that Korean ("ko")
// keeps its words whole, breaking only where a letter or digit does not meet
// another. Breaks after spaces only if ICU cannot make its breaker.
std::vector<std::size_t> lineBreaks(std::u32string_view text, std::string_view language);

// The boundaries between grapheme clusters (the characters a reader sees),
// from 0 to the text's size; every offset if ICU cannot make its breaker.
std::vector<std::size_t> graphemeBreaks(std::u32string_view text);

}  // namespace inkfold::cover
