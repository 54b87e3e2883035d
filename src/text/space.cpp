#include "text/space.h"

#include "core/format.h"
#include "text/unicode.h"

namespace inkfold::text {

namespace {

// The length of the white-space character at s[i], or 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  std::size_t len = 1;
  std::int32_t cp = core::decodeUtf8(s, i, len);
  return cp >= 0 && isUnicodeSpace(static_cast<char32_t>(cp)) ? len : 0;
}

// The length of the white-space character that ends s[..end), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len = spaceAt(s, start);
  return start + len == end ? len : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t b = 0;
  for (std::size_t len; b < s.size() && (len = spaceAt(s, b)) != 0;) b += len;
  std::size_t e = s.size();
  for (std::size_t len; e > b && (len = spaceBefore(s, e)) != 0;) e -= len;
  return s.substr(b, e - b);
}

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t len = spaceAt(s, i); len != 0) {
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

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace inkfold::text
