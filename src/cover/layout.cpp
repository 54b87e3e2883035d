// Title fitting, wrapping and shortening, and the two ways of drawing text.
// White space is the Unicode White_Space set; widths are whole pixels and a
// text fits when its width is at most the maximum.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "cover/layout.h"

namespace inkfold::cover {

namespace {

constexpr char32_t kEllipsis = U'\u2026';

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case U'\u0085': case U'\u00A0': case U'\u1680': case U'\u2028': case U'\u2029':
    case U'\u202F': case U'\u205F': case U'\u3000':
      return true;
    default:
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

std::u32string_view trimmed(std::u32string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::u32string> fields(std::u32string_view s) {
  std::vector<std::u32string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

bool fits(const Face& face, std::u32string_view text, int maxWidth) { return textWidth(face, text) <= maxWidth; }

// The longest head of a too-wide word that fits (at least one character).
std::size_t breakPoint(const Face& face, std::u32string_view word, int maxWidth) {
  std::size_t n = std::max<std::size_t>(word.size() - 1, 1);
  while (n > 1 && !fits(face, word.substr(0, n), maxWidth)) --n;
  return n;
}

}  // namespace

std::u32string toChars(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    std::int32_t cp = core::decodeUtf8(text, i, len);
    out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    i += len;
  }
  return out;
}

std::string toUtf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) core::appendUtf8(out, c);
  return out;
}

std::string subtitle(std::string_view siteName, std::string_view date) {
  std::u32string site = toChars(siteName), when = toChars(date);
  std::u32string_view a = trimmed(site), b = trimmed(when);
  std::u32string out(a);
  if (!out.empty() && !b.empty()) out += U" \u00B7 ";
  out += b;
  return toUtf8(out);
}

// Fitting counts the same pitch that drawing steps: a smaller counted pitch
// would let a fitted title run below its space, into the subtitle or, through
// the rule and date that follow it, past the canvas's foot.
int linePitch(const Face& face) { return (face.ascent + face.descent) * 118 / 100; }

std::vector<std::string> wrap(const Face& face, std::string_view text, int maxWidth) {
  std::vector<std::string> lines;
  std::u32string line;
  for (std::u32string word : fields(toChars(text))) {
    while (!fits(face, word, maxWidth)) {
      std::size_t n = breakPoint(face, word, maxWidth);
      if (!line.empty()) {
        lines.push_back(toUtf8(line));
        line.clear();
      }
      lines.push_back(toUtf8(std::u32string_view(word).substr(0, n)));
      word.erase(0, n);
    }
    std::u32string candidate(trimmed(line + U" " + word));
    if (!line.empty() && !fits(face, candidate, maxWidth)) {
      lines.push_back(toUtf8(line));
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(toUtf8(line));
  return lines;
}

std::string truncate(const Font& font, std::string_view text, int maxWidth, int size) {
  Face face = faceFor(font, size);
  std::u32string chars = toChars(text);
  if (fits(face, chars, maxWidth)) return std::string(text);
  if (chars.size() >= 2 && chars.ends_with(U" \u2026")) chars.resize(chars.size() - 2);
  std::size_t n = chars.size();
  while (n > 1 && !fits(face, chars.substr(0, n) + kEllipsis, maxWidth)) --n;
  std::u32string out(trimmed(std::u32string_view(chars).substr(0, n)));
  out += kEllipsis;
  return toUtf8(out);
}

FittedTitle fitTitle(std::string_view title, int maxWidth, int maxHeight, int largest, int smallest) {
  std::string normal;
  for (const std::u32string& w : fields(toChars(title))) normal += (normal.empty() ? "" : " ") + toUtf8(w);
  if (normal.empty()) normal = "Untitled";
  int size = largest;
  Face face = faceFor(titleFont(), size);
  std::vector<std::string> lines = wrap(face, normal, maxWidth);
  while (static_cast<long>(lines.size()) * linePitch(face) > maxHeight && size - 4 >= smallest) {
    size -= 4;
    face = faceFor(titleFont(), size);
    lines = wrap(face, normal, maxWidth);
  }
  std::size_t allowed = static_cast<std::size_t>(std::max(1, maxHeight / linePitch(face)));
  if (lines.size() > allowed) {
    lines.resize(allowed);
    lines.back() = truncate(titleFont(), lines.back() + " \u2026", maxWidth, size);
  }
  return {face, lines};
}

int wrappedBottom(const Face& face, std::size_t n, int top) {
  return top + face.ascent + static_cast<int>(n > 0 ? n - 1 : 0) * linePitch(face) + face.descent;
}

int drawWrapped(assets::Gray& canvas, const Face& face, const std::vector<std::string>& lines, int left, int top) {
  int baseline = top + face.ascent;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) baseline += linePitch(face);
    drawText(canvas, face, toChars(lines[i]), left, baseline, kBlack);
  }
  return wrappedBottom(face, lines.size(), top);
}

int drawLines(assets::Gray& canvas, const Font& font, std::string_view text, int left, int y, std::uint8_t ink, int size,
              Anchor anchor) {
  Face face = faceFor(font, size);
  int baseline = anchor == Anchor::Bottom ? y - face.descent : y;
  drawText(canvas, face, toChars(text), left, baseline, ink);
  return face.ascent + face.descent;
}

}  // namespace inkfold::cover
