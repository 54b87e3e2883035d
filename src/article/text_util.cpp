#include "article/text_util.h"

#include "core/format.h"
#include "text/unicode.h"

namespace inkfold::article {
namespace {

// The length of the white-space character at s[i], or 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  std::size_t len = 1;
  std::int32_t cp = core::decodeUtf8(s, i, len);
  return cp >= 0 && text::isUnicodeSpace(static_cast<char32_t>(cp)) ? len : 0;
}

// The start of the white-space character that ends at s[end-1], or end when
// the text before end does not end in white space.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len = spaceAt(s, start);
  return len != 0 && start + len == end ? start : end;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len = spaceAt(s, b);
    if (len == 0) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t start = spaceBefore(s, e);
    if (start == e) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = spaceAt(s, i);
    if (len != 0) {
      pending = !out.empty();
      i += len;
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += s[i++];
  }
  return out;
}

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

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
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
