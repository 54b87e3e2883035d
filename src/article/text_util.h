// Small text helpers shared by the extractor and the extract module: trimming
// and collapsing Unicode white space, counting code points, ASCII case folding.
// UTF-8 in and out; invalid bytes are kept as they are and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/space.h"

namespace inkfold::article {

using text::collapseSpace;
using text::lowerAscii;
using text::trimSpace;

// The number of code points in s; each invalid byte counts as one.
std::size_t countCodePoints(std::string_view s);

// True when s starts with prefix, comparing ASCII letters without regard to case.
bool startsWithNoCase(std::string_view s, std::string_view prefix);

// True when a and b are equal apart from the case of ASCII letters.
bool equalNoCase(std::string_view a, std::string_view b);

}  // namespace inkfold::article
