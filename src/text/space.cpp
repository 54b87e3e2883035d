/*
 * Finds white space at either end of a UTF-8 view or inside it, working on bytes and decoding only
 * where a byte is not ASCII. One helper measures the space at a position, a second uses it to look
 * backwards, and the trimming and collapsing functions step by those lengths. The trimmed results
 * are views, so the caller's text must outlive them.
 */
#include "text/space.h"

#include "text/ascii.h"
#include "text/unicode.h"

namespace inkfold::text {

namespace {

// The length of the white-space character at s[i], or 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return isAsciiWhiteSpace(s[i]) ? 1 : 0;
  CodePoint c = codePointAt(s, i);
  return isUnicodeSpace(c.cp) ? c.size : 0;
}

// The length of the white-space character that ends s[..end), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  // Needs end > 0. It backs over at most three continuation bytes, as a UTF-8 character has at
  // most four bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len = spaceAt(s, start);
  // The space must reach exactly to end: in C2 A0 80 the no-break space covers two bytes of three,
  // so the stray 80 stays.
  return start + len == end ? len : 0;
}

}  // namespace

std::string_view trimLeadingSpace(std::string_view s) {
  std::size_t b = 0;
  for (std::size_t len; b < s.size() && (len = spaceAt(s, b)) != 0;) b += len;
  return s.substr(b);
}

std::string_view trimSpace(std::string_view s) {
  s = trimLeadingSpace(s);
  std::size_t e = s.size();
  for (std::size_t len; e > 0 && (len = spaceBefore(s, e)) != 0;) e -= len;
  return s.substr(0, e);
}

std::u32string_view trimSpace(std::u32string_view s) {
  while (!s.empty() && isUnicodeSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isUnicodeSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isBlank(std::string_view s) { return trimLeadingSpace(s).empty(); }

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t len = spaceAt(s, i); len != 0) {
      // A run at the start leaves no blank pending, and one at the end is never written out.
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

}  // namespace inkfold::text
