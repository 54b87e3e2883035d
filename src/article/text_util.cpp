/*
 * Counts code points by stepping a UTF-8 decoder across the bytes, and compares text with only A
 * to Z folded, so bytes outside ASCII must match exactly.
 */
#include "article/text_util.h"

#include "core/format.h"
#include "text/unicode.h"

namespace inkfold::article {
namespace {

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t countCodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    core::decodeUtf8(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  // The length test runs first, so substr yields exactly prefix.size() bytes; an empty prefix
  // matches.
  return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  }
  return true;
}

}  // namespace inkfold::article
