/*
 * Folds case and trims one byte at a time, so multi-byte UTF-8 passes through intact; the prefix
 * and suffix tests reduce to equalNoCase on a slice, and both trims share trimBy.
 */
#include "text/ascii.h"

#include <algorithm>

namespace inkfold::text {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  // Passing both end iterators makes a length difference count as unequal, so "ab" against "abc"
  // is false.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  // The size test must run first: with a longer suffix the subtraction would wrap around and
  // substr would throw.
  return s.size() >= suffix.size() && equalNoCase(s.substr(s.size() - suffix.size()), suffix);
}

namespace {

template <class IsSpace>
std::string_view trimBy(std::string_view s, IsSpace isSpace) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view trimAsciiSpace(std::string_view s) { return trimBy(s, isAsciiSpace); }

std::string_view trimHttpSpace(std::string_view s) { return trimBy(s, isHttpSpace); }

}  // namespace inkfold::text
