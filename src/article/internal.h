// Internal to the extract module: the comparison form of titles and headings,
// shared with its tests.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::article {

// text lower-cased (Unicode simple case mapping), with its words joined by
// single blanks.
std::string normalize(std::string_view text);

}  // namespace inkfold::article
