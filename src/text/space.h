// White-space helpers over UTF-8 text, shared by the stages that compare and
// tidy page text. White space is Unicode's White_Space property; invalid bytes
// are kept as they are and are never white space. ASCII-only white space and
// case folding are in ascii.h.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::text {

// s without the white space at both ends (a view into s).
std::string_view trimSpace(std::string_view s);
// s without the white space at its start (a view into s).
std::string_view trimLeadingSpace(std::string_view s);
// The same for text already decoded to code points.
std::u32string_view trimSpace(std::u32string_view s);

// True when s holds nothing but white space (or nothing at all).
bool isBlank(std::string_view s);

// The words of s (split at runs of white space) joined by single blanks, with
// no blank at either end.
std::string collapseSpace(std::string_view s);

}  // namespace inkfold::text
